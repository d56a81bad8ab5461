export type Tone = "error" | "success" | "warning" | "info";

export interface ClassifiedMessage {
  tone: Tone;
  text: string;
}

// A mark may carry the emoji variation selector; it goes with the mark.
const LEADING_MARK = /^(?:✗|✕|✓|⚠)\uFE0F?\s*/u;

/**
 * A message's first character chooses its style; the mark itself is not
 * shown, the style says it.
 */
export function classifyMessage(msg: string): ClassifiedMessage {
  const first = msg.charAt(0);
  let tone: Tone = "info";
  if (first === "✗" || first === "✕") tone = "error";
  else if (first === "✓") tone = "success";
  else if (first === "⚠" || msg.includes("；⚠")) tone = "warning";
  return { tone, text: msg.replace(LEADING_MARK, "") };
}

/** Success messages clear themselves after this long. */
export const SUCCESS_CLEAR_MS = 4000;

export function isSuccessMessage(msg: string): boolean {
  return msg.startsWith("✓");
}

/** The text of a rejection: the bridges reject with the back end's error text. */
export function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

/** How a failed command is shown to the user. */
export function failureMessage(err: unknown): string {
  return `✗ ${errorText(err)}`;
}

/** A cancelled job fails with a text that says so. */
export function isCancelled(err: unknown): boolean {
  return errorText(err).includes("已取消");
}
