import { useEffect } from "react";
import { api } from "../api";
import { app } from "../bridge";
import { runAction } from "../lib/action";
import { startUpdateChecks } from "../lib/updateChecks";
import { useProbeStore } from "../stores/probe";
import { useProjectsStore } from "../stores/projects";
import { useToastStore } from "../stores/toast";
import type { VersionState } from "./Sidebar";

/**
 * What the shell does once at start, in order: projects, version, the
 * agreement state, the update checks; plus the one application-wide
 * subscription to probe progress. Background failures here never block the
 * user: an unreadable agreement state counts as accepted; projects that
 * cannot be read are told in the toast (the pages would look empty else).
 */
export function useShellStartup({
  onVersion,
  onAgreementNeeded,
}: {
  onVersion: (v: VersionState) => void;
  onAgreementNeeded: () => void;
}): void {
  useEffect(() => {
    let alive = true;
    void runAction(() => useProjectsStore.getState().load(), {
      report: useToastStore.getState().show,
    });
    app.version().then(
      (version) => alive && onVersion({ status: "known", version }),
      () => alive && onVersion({ status: "failed" }),
    );
    api.getEulaAccepted().then(
      (acceptedAt) => {
        if (alive && acceptedAt === null) onAgreementNeeded();
      },
      // Deliberately quiet: asking again at every start is worse than not
      // asking once when the stored answer cannot be read.
      () => {},
    );
    const stopChecks = startUpdateChecks();
    const stopProgress = api.onProbeProgress((p) =>
      useProbeStore.getState().applyProgress(p),
    );
    return () => {
      alive = false;
      stopChecks();
      stopProgress();
    };
    // Runs once; the callbacks are state setters of the shell.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
