import { create } from "zustand";
import type { Message } from "../lib/messages";

interface ToastState {
  msg: Message | null;
  show(msg: Message): void;
  clear(): void;
}

/** The one global toast; pages have banners of their own. */
export const useToastStore = create<ToastState>()((set) => ({
  msg: null,
  show: (msg) => set({ msg }),
  clear: () => set({ msg: null }),
}));
