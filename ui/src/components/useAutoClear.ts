import { useEffect } from "react";
import { SUCCESS_CLEAR_MS, isSuccessMessage } from "../lib/messages";

/** A success message goes away by itself; others stay until replaced or dismissed. */
export function useAutoClear(msg: string, clear: () => void): void {
  useEffect(() => {
    if (!isSuccessMessage(msg)) return;
    const t = setTimeout(clear, SUCCESS_CLEAR_MS);
    return () => clearTimeout(t);
  }, [msg, clear]);
}
