import { failureIs } from "../api/errors";

export type Tone = "error" | "success" | "warning" | "info";

/**
 * A message for the user: the text as shown, and its tone, which chooses the
 * style (and whether it clears itself). The tone is decided where the
 * message is made; nothing reads it back out of the text.
 */
export interface Message {
  readonly tone: Tone;
  readonly text: string;
}

export function success(text: string): Message {
  return { tone: "success", text };
}

export function failure(text: string): Message {
  return { tone: "error", text };
}

export function warning(text: string): Message {
  return { tone: "warning", text };
}

export function info(text: string): Message {
  return { tone: "info", text };
}

/** Success messages clear themselves after this long. */
export const SUCCESS_CLEAR_MS = 4000;

/** The text of a rejection: the bridges reject with the back end's error text. */
export function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

/** How a failed command is shown to the user. */
export function failureMessage(err: unknown): Message {
  return failure(errorText(err));
}

/** A cancelled job fails with one of the back end's cancellation texts. */
export function isCancelled(err: unknown): boolean {
  return failureIs(errorText(err), "cancelled");
}
