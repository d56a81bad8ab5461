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

// Plain digits at any size: `toFixed` and `String` turn 1e21 and up into
// exponent notation, which no page should show.
const DIGITS = [0, 1].map(
  (d) =>
    new Intl.NumberFormat("en-US", {
      useGrouping: false,
      minimumFractionDigits: d,
      maximumFractionDigits: d,
    }),
);

/** `v` rounded half up to `decimals` (0 or 1) places, with no "-0". */
function fixed(v: number, decimals: 0 | 1): string {
  const scale = decimals === 0 ? 1 : 10;
  // At this size a double has no fraction left to round.
  const rounded = Math.abs(v) >= 2 ** 52 ? v : Math.round(v * scale) / scale;
  return DIGITS[decimals].format(rounded === 0 ? 0 : rounded);
}

/** A fraction as whole per cent, as the rate cards show it: 0.583 → "58%". */
export function formatPercent(fraction: number | null | undefined): string {
  return usable(fraction) ? `${fixed(fraction * 100, 0)}%` : NO_VALUE;
}

/** An average rank with one decimal, as the 平均名次 card shows it. */
export function formatRank(rank: number | null | undefined): string {
  return usable(rank) ? fixed(rank, 1) : NO_VALUE;
}

/** An average rank as a place: "第2.3名" (one decimal, as its card). */
export function formatRankPlace(rank: number | null | undefined): string {
  return usable(rank) ? `第${fixed(rank, 1)}名` : NO_VALUE;
}

/** One answer's place, a whole number: "第2名". */
export function formatPlace(place: number | null | undefined): string {
  return usable(place) ? `第${fixed(place, 0)}名` : NO_VALUE;
}

/** A score out of 100 with one decimal, as the score card and the audit show it. */
export function formatScore(score: number | null | undefined): string {
  return usable(score) ? fixed(score, 1) : NO_VALUE;
}

/** A count as a whole number. */
export function formatCount(count: number | null | undefined): string {
  return usable(count) ? fixed(count, 0) : NO_VALUE;
}
