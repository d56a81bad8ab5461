import { useEffect } from "react";
import { SUCCESS_CLEAR_MS, type Message } from "../lib/messages";

/** A success message goes away by itself; others stay until replaced or dismissed. */
export function useAutoClear(
  msg: Message | null,
  clear: () => void,
  clearMs: number = SUCCESS_CLEAR_MS,
): void {
  useEffect(() => {
    if (msg?.tone !== "success") return;
    const t = setTimeout(clear, clearMs);
    return () => clearTimeout(t);
  }, [msg, clear, clearMs]);
}
