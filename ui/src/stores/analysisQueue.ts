import { api } from "../api";
import { runAction } from "../lib/action";
import { errorText } from "../lib/messages";
import { useProbeStore } from "./probe";
import { useToastStore } from "./toast";

export const ANALYSIS_BATCH_LIMIT = 500;

let chain: Promise<void> = Promise.resolve();

async function analyzeAll(): Promise<void> {
  const probe = useProbeStore.getState();
  probe.setAnalyzing(true);
  // The batches' counts add up: the page shows one count for the whole run.
  let before = { done: 0, total: 0 };
  let batch = before;
  const stopProgress = api.onAnalysisProgress((p) => {
    batch = { done: p.done, total: p.total };
    useProbeStore.getState().setAnalysisProgress({
      done: before.done + p.done,
      total: before.total + p.total,
    });
  });
  let judged = 0;
  const done = await runAction(
    async () => {
      // A full batch means more answers may be waiting: keep going until a
      // batch comes back short, so the pages reload on complete data.
      for (;;) {
        batch = { done: 0, total: 0 };
        const stored = await api.analyzePending(ANALYSIS_BATCH_LIMIT);
        judged += Number(stored) || 0;
        before = {
          done: before.done + batch.done,
          total: before.total + batch.total,
        };
        if (!(Number(stored) >= ANALYSIS_BATCH_LIMIT)) break;
      }
    },
    { report: useToastStore.getState().show },
  );
  stopProgress();
  if (done.ok) {
    useProbeStore.getState().setAnalysisError("");
    // Nothing judged (a run in which every call failed) is no new data: the
    // pages keep what they show and say nothing was taken in.
    if (judged > 0) useProbeStore.getState().bumpDataVersion();
  } else {
    // Not a success: the pages keep their data and the progress dialog
    // says why, as the toast does.
    useProbeStore.getState().setAnalysisError(errorText(done.error));
  }
  useProbeStore.getState().setAnalyzing(false);
}

/**
 * Appends an analysis of the pending answers to the single chain, so that
 * two probes finishing close together are analysed one after the other.
 * Resolves when this step has run; it never rejects.
 */
export function enqueueAnalysis(): Promise<void> {
  const step = chain.then(analyzeAll);
  chain = step;
  return step;
}
