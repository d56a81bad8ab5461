import { useCallback, useEffect, useRef, useState } from "react";
import { runAction, type ActionResult } from "../lib/action";
import type { Message } from "../lib/messages";

export interface Action {
  /** True while at least one run of this action is in flight. */
  pending: boolean;
  /**
   * Runs `work`; its failure goes to the action's report, as `describe`
   * words it (the failure text by default). Never rejects.
   */
  run<T>(
    work: () => Promise<T>,
    describe?: (err: unknown) => Message,
  ): Promise<ActionResult<T>>;
}

/**
 * The write-side twin of `useCommand`: runs what a button starts, tracks
 * that it is pending, and tells every failure through `report` (the page's
 * message line, a dialog's, the toast).
 */
export function useAction(report: (msg: Message) => void): Action {
  const [count, setCount] = useState(0);
  const reporter = useRef(report);
  useEffect(() => {
    reporter.current = report;
  });
  const run = useCallback(
    async <T>(
      work: () => Promise<T>,
      describe?: (err: unknown) => Message,
    ): Promise<ActionResult<T>> => {
      setCount((c) => c + 1);
      try {
        return await runAction(work, {
          report: (msg) => reporter.current(msg),
          describe,
        });
      } finally {
        setCount((c) => c - 1);
      }
    },
    [],
  );
  return { pending: count > 0, run };
}
