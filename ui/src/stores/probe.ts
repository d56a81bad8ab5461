import { create } from "zustand";
import { api, type AnalysisProgress, type ProbeProgress } from "../api";
import { runAction } from "../lib/action";
import { reduceProgress, type ProgressMap } from "../lib/progress";
import { useToastStore } from "./toast";

interface ProbeState {
  running: boolean;
  analyzing: boolean;
  modalOpen: boolean;
  taskId: string;
  /** The project the run probes: another project's pages do not show it. */
  projectId: string;
  platforms: ProgressMap;
  /** Grows by one whenever freshly analysed probe data is in the database. */
  dataVersion: number;
  /** The failure text of the last analysis, "" when it succeeded. */
  analysisError: string;
  /** How far the running analysis is; null until its first batch tells. */
  analysisProgress: AnalysisProgress | null;
  start(taskId: string, projectId: string): void;
  endRun(taskId: string): void;
  finish(): void;
  setModalOpen(open: boolean): void;
  cancel(): void;
  applyProgress(p: ProbeProgress): void;
  setAnalyzing(analyzing: boolean): void;
  bumpDataVersion(): void;
  setAnalysisError(error: string): void;
  setAnalysisProgress(progress: AnalysisProgress | null): void;
}

/** The run a cancel was sent for. */
let cancelSent = "";

export const useProbeStore = create<ProbeState>()((set, get) => ({
  running: false,
  analyzing: false,
  modalOpen: false,
  taskId: "",
  projectId: "",
  platforms: {},
  dataVersion: 0,
  analysisError: "",
  analysisProgress: null,
  start: (taskId, projectId) => {
    cancelSent = "";
    set({
      running: true,
      modalOpen: true,
      taskId,
      projectId,
      platforms: {},
      analysisError: "",
    });
  },
  endRun: (taskId) => {
    // A run that was already finished (or replaced) must not stop the current one.
    if (get().taskId === taskId) set({ running: false });
  },
  finish: () =>
    set({
      running: false,
      modalOpen: false,
      taskId: "",
      projectId: "",
      platforms: {},
    }),
  setModalOpen: (modalOpen) => set({ modalOpen }),
  cancel: () => {
    const { taskId } = get();
    // One cancel per run: a second press would find the run already gone
    // and report 「任务不存在或已结束」 beside 「已取消探测」.
    if (!taskId || cancelSent === taskId) return;
    cancelSent = taskId;
    // A refused cancel leaves the run going: the user must know it did not stop.
    void runAction(() => api.cancelProbeRun(taskId), {
      report: (msg) => {
        cancelSent = "";
        useToastStore.getState().show(msg);
      },
    });
  },
  applyProgress: (p) => set({ platforms: reduceProgress(get().platforms, p) }),
  setAnalyzing: (analyzing) => set({ analyzing, analysisProgress: null }),
  bumpDataVersion: () => set({ dataVersion: get().dataVersion + 1 }),
  setAnalysisError: (analysisError) => set({ analysisError }),
  setAnalysisProgress: (analysisProgress) => set({ analysisProgress }),
}));

/**
 * Whether figures of the project are on their way: its probe runs, or
 * answers are being judged. Pages then say so instead of "no data yet".
 */
export const useProjectWork = (projectId: string): boolean =>
  useProbeStore((s) => (s.running && s.projectId === projectId) || s.analyzing);
