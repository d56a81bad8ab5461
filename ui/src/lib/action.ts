import { failureMessage, type Message } from "./messages";

export type ActionResult<T> =
  { ok: true; value: T } | { ok: false; error: unknown };

export interface ActionReport {
  /** Where a failure is told: the page's message line, a dialog's, the toast. */
  report: (msg: Message) => void;
  /** The message of a failure; the back end's text as an error by default. */
  describe?: (err: unknown) => Message;
}

/**
 * Runs a write (a command or a chain of them) and turns its failure into a
 * message for the user. It never rejects and never drops a failure: the
 * outcome comes back for the caller to go on from, and a failure has always
 * been reported by then.
 */
export async function runAction<T>(
  work: () => Promise<T>,
  { report, describe = failureMessage }: ActionReport,
): Promise<ActionResult<T>> {
  try {
    return { ok: true, value: await work() };
  } catch (error) {
    report(describe(error));
    return { ok: false, error };
  }
}
