import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import type { PageId } from "../lib/tables";

export const NAV_ORDER_KEY = "ov-nav-order";

interface NavOrderState {
  order: PageId[];
  setOrder(order: PageId[]): void;
}

export const useNavOrderStore = create<NavOrderState>()(
  persist(
    (set) => ({
      order: [],
      setOrder: (order) => set({ order }),
    }),
    {
      name: NAV_ORDER_KEY,
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ order: s.order }),
    },
  ),
);
