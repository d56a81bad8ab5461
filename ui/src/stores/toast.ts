import { create } from "zustand";

interface ToastState {
  msg: string;
  show(msg: string): void;
  clear(): void;
}

/** The one global toast; pages have banners of their own. */
export const useToastStore = create<ToastState>()((set) => ({
  msg: "",
  show: (msg) => set({ msg }),
  clear: () => set({ msg: "" }),
}));
