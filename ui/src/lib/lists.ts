/**
 * Splits a typed list on full-width or ASCII commas; items are trimmed
 * (String#trim covers the ideographic space) and empty ones dropped.
 */
export function splitList(text: string): string[] {
  return text
    .split(/[,，]/)
    .map((s) => s.trim())
    .filter((s) => s !== "");
}

/** How a list is shown in a text field. */
export function joinList(items: readonly string[]): string {
  return items.join("，");
}
