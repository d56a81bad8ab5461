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
  start: (taskId, projectId) =>
    set({
      running: true,
      modalOpen: true,
      taskId,
      projectId,
      platforms: {},
      analysisError: "",
    }),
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
    // A refused cancel leaves the run going: the user must know it did not stop.
    if (taskId)
      void runAction(() => api.cancelProbeRun(taskId), {
        report: useToastStore.getState().show,
      });
  },
  applyProgress: (p) => set({ platforms: reduceProgress(get().platforms, p) }),
  setAnalyzing: (analyzing) => set({ analyzing, analysisProgress: null }),
  bumpDataVersion: () => set({ dataVersion: get().dataVersion + 1 }),
  setAnalysisError: (analysisError) => set({ analysisError }),
  setAnalysisProgress: (analysisProgress) => set({ analysisProgress }),
}));
