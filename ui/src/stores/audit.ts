import { create } from "zustand";
import { api } from "../api";
import { runAction } from "../lib/action";
import { announce } from "../lib/announcer";
import type { AuditRecord } from "../lib/audit";
import type { Message } from "../lib/messages";
import { useToastStore } from "./toast";

/** An audit of a project's site on its way, as its page shows it. */
export interface AuditRun {
  url: string;
  /** The stage the last "site-audit-progress" named. */
  stage: string;
}

interface AuditState {
  /** By project: an audit outlives the page that started it. */
  runs: Readonly<Record<string, AuditRun>>;
  /** By project: the last audit run here that ended, with its order. */
  finished: Readonly<Record<string, { audit: AuditRecord; seq: number }>>;
}

export const useAuditStore = create<AuditState>()(() => ({
  runs: {},
  finished: {},
}));

let seq = 0;

/** A number that grows with every audit shown, to tell which came last. */
export function nextAuditSeq(): number {
  seq += 1;
  return seq;
}

function setRun(projectId: string, run: AuditRun | null) {
  useAuditStore.setState((s) => {
    const runs = { ...s.runs };
    if (run) runs[projectId] = run;
    else delete runs[projectId];
    return { runs };
  });
}

/**
 * Audits the project's site once. The run is kept here, not in the page, so
 * that a page left and entered again shows it running and then its result.
 * `report` tells a failure while its page is there (the toast otherwise).
 * Resolves to the stored audit, or null when it failed or one was running.
 */
export async function startAudit(
  projectId: string,
  url: string,
  report: () => ((msg: Message) => void) | null,
): Promise<AuditRecord | null> {
  if (useAuditStore.getState().runs[projectId]) return null;
  setRun(projectId, { url, stage: "准备抓取…" });
  const stop = api.onSiteAuditProgress((p) => {
    const run = useAuditStore.getState().runs[projectId];
    if (run) setRun(projectId, { ...run, stage: p.stage });
  });
  const done = await runAction(() => api.runSiteAudit(projectId, url), {
    report: (msg) => (report() ?? useToastStore.getState().show)(msg),
  });
  stop();
  setRun(projectId, null);
  if (!done.ok) return null;
  const audit = done.value;
  announce(
    `官网 GEO 体检总分 ${audit.score === null ? "—" : audit.score.toFixed(1)} / 100`,
  );
  useAuditStore.setState((s) => ({
    finished: { ...s.finished, [projectId]: { audit, seq: nextAuditSeq() } },
  }));
  return audit;
}
