import { useCallback, useState } from "react";
import { SUCCESS_CLEAR_MS } from "../lib/messages";

export interface Flash {
  msg: string;
  clearMs: number;
  show(msg: string, clearMs?: number): void;
  clear(): void;
}

/**
 * A message slot for a page or a section. `show` and `clear` keep their
 * identity across renders, so a success message's timer is not restarted
 * by unrelated re-renders and the message really goes away.
 */
export function useFlash(): Flash {
  const [state, setState] = useState({ msg: "", clearMs: SUCCESS_CLEAR_MS });
  const show = useCallback(
    (msg: string, clearMs: number = SUCCESS_CLEAR_MS) =>
      setState({ msg, clearMs }),
    [],
  );
  const clear = useCallback(
    () => setState((s) => ({ msg: "", clearMs: s.clearMs })),
    [],
  );
  return { msg: state.msg, clearMs: state.clearMs, show, clear };
}
