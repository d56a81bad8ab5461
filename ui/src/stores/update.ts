import { create } from "zustand";
import type { UpdateCheckResult } from "../api";

interface UpdateState {
  available: UpdateCheckResult | null;
  show(info: UpdateCheckResult): void;
  dismiss(): void;
}

/** The update that the pop-up offers, if any. */
export const useUpdateStore = create<UpdateState>()((set) => ({
  available: null,
  show: (available) => set({ available }),
  dismiss: () => set({ available: null }),
}));
