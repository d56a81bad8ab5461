/** A byte count in megabytes with one decimal, as "12.3 MB". */
export function formatMegabytes(bytes: number): string {
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

// The numbers the pages show — metric cards, tables and chart tooltips alike —
// go through these, so that a chart never prints more digits than its card.

/** What a figure that does not exist shows. */
export const NO_VALUE = "—";

const usable = (v: unknown): v is number =>
  typeof v === "number" && Number.isFinite(v);

/**
 * `v` to `decimals` places as C's printf writes it, which is how the reports
 * write their figures: from the exact binary value of the double (1.45 is
 * stored just below 1.45, so "1.4"), an exact tie going to the even digit
 * (12.5 → "12"), plain digits at any size, and no "-0".
 */
export function fixedEven(v: number, decimals: number): string {
  const bits = new DataView(new ArrayBuffer(8));
  bits.setFloat64(0, Math.abs(v));
  const word = bits.getBigUint64(0);
  const biased = Number(word >> 52n);
  const fraction = word & ((1n << 52n) - 1n);
  // |v| = mantissa × 2^exponent, exactly.
  const mantissa = biased === 0 ? fraction : fraction | (1n << 52n);
  const exponent = (biased === 0 ? 1 : biased) - 1075;
  const scaled = mantissa * 10n ** BigInt(decimals);
  let units: bigint;
  if (exponent >= 0) {
    units = scaled << BigInt(exponent);
  } else {
    const divisor = 1n << BigInt(-exponent);
    units = scaled / divisor;
    const twice = (scaled % divisor) * 2n;
    if (twice > divisor || (twice === divisor && units % 2n === 1n)) units++;
  }
  const digits = units.toString().padStart(decimals + 1, "0");
  const text =
    decimals === 0
      ? digits
      : `${digits.slice(0, -decimals)}.${digits.slice(-decimals)}`;
  return v < 0 && units !== 0n ? `-${text}` : text;
}

/** A fraction as whole per cent, as the rate cards show it: 0.583 → "58%". */
export function formatPercent(fraction: number | null | undefined): string {
  return usable(fraction) ? `${fixedEven(fraction * 100, 0)}%` : NO_VALUE;
}

/** An average rank with one decimal, as the 平均名次 card shows it. */
export function formatRank(rank: number | null | undefined): string {
  return usable(rank) ? fixedEven(rank, 1) : NO_VALUE;
}

/** An average rank as a place: "第2.3名" (one decimal, as its card). */
export function formatRankPlace(rank: number | null | undefined): string {
  return usable(rank) ? `第${fixedEven(rank, 1)}名` : NO_VALUE;
}

/** One answer's place, a whole number: "第2名". */
export function formatPlace(place: number | null | undefined): string {
  return usable(place) ? `第${fixedEven(place, 0)}名` : NO_VALUE;
}

/** A score out of 100 with one decimal, as the score card and the audit show it. */
export function formatScore(score: number | null | undefined): string {
  return usable(score) ? fixedEven(score, 1) : NO_VALUE;
}

/** A sentiment score from -1 to 1 with two decimals, as the reports write it. */
export function formatSentiment(score: number | null | undefined): string {
  return usable(score) ? fixedEven(score, 2) : NO_VALUE;
}

/** A share as per cent with one decimal, as the reports write it: "12.5%". */
export function formatPercent1(fraction: number | null | undefined): string {
  return usable(fraction) ? `${fixedEven(fraction * 100, 1)}%` : NO_VALUE;
}

/** A count as a whole number. */
export function formatCount(count: number | null | undefined): string {
  return usable(count) ? fixedEven(count, 0) : NO_VALUE;
}
