/**
 * Accessible names for controls that carry user text (a question, a task's
 * name): a screen reader reads the whole name before anything else, so it
 * is kept short; the full text stays on the page (the row's body, the
 * dialog's title, a description).
 */

/** How many characters of user text a name keeps. */
export const NAME_CHARS = 40;

/**
 * `text` with its white space runs made one space and cut to `max`
 * characters (code points, so a character outside the basic plane is never
 * split) with "…" when longer.
 */
export function boundedName(text: string, max: number = NAME_CHARS): string {
  const flat = text.replace(/\s+/gu, " ").trim();
  const chars = [...flat];
  return chars.length > max ? `${chars.slice(0, max).join("")}…` : flat;
}

/** A row control's name: what it does, then the row's text, bounded. */
export function rowName(action: string, rowText: string): string {
  return `${action}：${boundedName(rowText)}`;
}
