import { useEffect } from "react";
import { announce } from "../lib/announcer";
import { endedRowText, runSummary } from "../lib/progress";
import { platformName } from "../lib/tables";
import { useProbeStore } from "../stores/probe";

/**
 * Reads a probe out as it goes: at its start, as each platform stops, and
 * at its end, whether the dialog is open or collapsed. Not at every call:
 * the counts are in each platform's progress bar for whoever looks.
 */
export function useProbeAnnouncements(): void {
  useEffect(
    () =>
      useProbeStore.subscribe((s, prev) => {
        if (s.platforms === prev.platforms && s.running === prev.running)
          return;
        const parts: string[] = [];
        if (s.running && !prev.running) parts.push("探测进行中");
        for (const e of Object.values(s.platforms)) {
          const before = prev.platforms[e.platform];
          if (
            e.status !== "running" &&
            (!before || before.status === "running")
          )
            parts.push(`${platformName(e.platform)}：${endedRowText(e)}`);
        }
        const entries = Object.values(s.platforms);
        const was = runSummary(
          Object.values(prev.platforms),
          prev.running,
          prev.analyzing,
        );
        const now = runSummary(entries, s.running, s.analyzing);
        if (was.inProgress && !now.inProgress && entries.length > 0)
          parts.push(`${now.title}。${now.text}`);
        if (parts.length > 0)
          announce(parts.join("；"), now.allFailed ? "assertive" : "polite");
      }),
    [],
  );
}
