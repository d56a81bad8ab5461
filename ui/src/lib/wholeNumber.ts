/**
 * Whole numbers typed into a field, read the same way everywhere: blanks
 * around them ignored, full-width digits and signs (as a Chinese input
 * method types them) read as ASCII, and the value checked against the range
 * that the command receiving it can hold before anything is sent.
 */

export interface WholeRange {
  /** Both ends are safe integers: JSON carries them exactly. */
  readonly min: number;
  readonly max: number;
}

export type WholeNumber =
  | { readonly kind: "empty" }
  | { readonly kind: "number"; readonly value: number }
  /** Not a whole number at all: letters, a fraction, an exponent. */
  | { readonly kind: "invalid" }
  | { readonly kind: "outOfRange" };

/** Full-width digits, plus and minus as their ASCII forms. */
export function asciiDigits(text: string): string {
  return text.replace(/[\uff10-\uff19\uff0b\uff0d]/g, (c) =>
    String.fromCharCode(c.charCodeAt(0) - 0xfee0),
  );
}

export function readWholeNumber(text: string, range: WholeRange): WholeNumber {
  const t = asciiDigits(text).trim();
  if (t === "") return { kind: "empty" };
  if (!/^[+-]?\d+$/.test(t)) return { kind: "invalid" };
  // Compared before conversion: twenty nines must not round into a float.
  const v = BigInt(t);
  if (v < BigInt(range.min) || v > BigInt(range.max))
    return { kind: "outOfRange" };
  return { kind: "number", value: Number(v) };
}

/**
 * A manual correction's rank: digits only, so from 0 up to the largest
 * whole number that reaches the back end's 64-bit field unchanged.
 */
export const RANK_RANGE: WholeRange = { min: 0, max: Number.MAX_SAFE_INTEGER };
