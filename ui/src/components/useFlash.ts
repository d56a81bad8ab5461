import { useCallback, useState } from "react";
import { SUCCESS_CLEAR_MS, type Message } from "../lib/messages";

export interface Flash {
  msg: Message | null;
  clearMs: number;
  show(msg: Message, clearMs?: number): void;
  clear(): void;
}

/**
 * A message slot for a page or a section. `show` and `clear` keep their
 * identity across renders, so a success message's timer is not restarted
 * by unrelated re-renders and the message really goes away.
 */
export function useFlash(): Flash {
  const [state, setState] = useState<{ msg: Message | null; clearMs: number }>({
    msg: null,
    clearMs: SUCCESS_CLEAR_MS,
  });
  const show = useCallback(
    (msg: Message, clearMs: number = SUCCESS_CLEAR_MS) =>
      setState({ msg, clearMs }),
    [],
  );
  const clear = useCallback(
    () => setState((s) => ({ msg: null, clearMs: s.clearMs })),
    [],
  );
  return { msg: state.msg, clearMs: state.clearMs, show, clear };
}
