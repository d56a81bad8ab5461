import { create } from "zustand";
import type { PageId } from "../lib/tables";

export type SourceTab =
  "registry" | "topcited" | "registration" | "calibration";

export interface SourceRequest {
  tab: SourceTab;
  startCalibration: boolean;
}

interface NavRequestState {
  pendingPage: PageId | null;
  pendingSourceTab: SourceTab | null;
  startCalibration: boolean;
  /** Asks the shell to open the sources page on a tab, optionally starting a calibration. */
  requestSourceTab(tab: SourceTab, startCalibration: boolean): void;
  /** The shell takes the requested page once. */
  takePendingPage(): PageId | null;
  /** The pending request of the sources page, without taking it. */
  peekSourceRequest(): SourceRequest | null;
  /** The sources page takes its request once. */
  takeSourceRequest(): SourceRequest | null;
}

export const useNavRequestStore = create<NavRequestState>()((set, get) => ({
  pendingPage: null,
  pendingSourceTab: null,
  startCalibration: false,
  requestSourceTab: (tab, startCalibration) =>
    set({ pendingPage: "source", pendingSourceTab: tab, startCalibration }),
  takePendingPage: () => {
    const page = get().pendingPage;
    if (page) set({ pendingPage: null });
    return page;
  },
  peekSourceRequest: () => {
    const { pendingSourceTab, startCalibration } = get();
    return pendingSourceTab
      ? { tab: pendingSourceTab, startCalibration }
      : null;
  },
  takeSourceRequest: () => {
    const request = get().peekSourceRequest();
    if (request) set({ pendingSourceTab: null, startCalibration: false });
    return request;
  },
}));
