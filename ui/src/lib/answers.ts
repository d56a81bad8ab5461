// The answer details: rows, filters, history and term highlighting.

import type { Json } from "../api/types";
import { fixedEven } from "./format";

export interface AnswerRow {
  snapshotId: string;
  provider: string;
  question: string;
  sample: number;
  content: string;
  /** Stored as written (lib/lenient's readStoredCitations). */
  citations: Json;
  mentioned: boolean;
  rank: number | null;
  sentiment: string;
  /** The stored judgement's details, null when it does not parse (readStoredJudgement). */
  details: Json;
  /** The stored correction, null without one (readStoredOverride). */
  manualOverride: Json;
  createdAt: number;
}

export const DETAIL_PAGE = 300;

/**
 * Appends a page to the rows already shown. Rows already shown (same snapshot
 * id) are dropped: while a probe writes, offsets shift and a page may repeat
 * rows of the one before.
 */
export function appendPage(
  shown: readonly AnswerRow[],
  page: readonly AnswerRow[],
): AnswerRow[] {
  const seen = new Set(shown.map((r) => r.snapshotId));
  const out = [...shown];
  for (const r of page) {
    if (seen.has(r.snapshotId)) continue;
    seen.add(r.snapshotId);
    out.push(r);
  }
  return out;
}

export type TimeFilter = "all" | "today" | "7d" | "30d";

export interface DetailFilters {
  provider: string;
  sentiment: string;
  mentioned: "" | "yes" | "no";
  time: TimeFilter;
  query: string;
}

export const NO_FILTERS: DetailFilters = {
  provider: "",
  sentiment: "",
  mentioned: "",
  time: "all",
  query: "",
};

/** The earliest time (Unix seconds) the time filter admits, or null. */
export function sinceOf(time: TimeFilter, now: Date): number | null {
  if (time === "all") return null;
  if (time === "today") {
    const midnight = new Date(now);
    midnight.setHours(0, 0, 0, 0);
    return midnight.getTime() / 1000;
  }
  // Seconds with their milliseconds, as the CSV export compares them.
  const days = time === "7d" ? 7 : 30;
  return now.getTime() / 1000 - days * 86400;
}

export function filterRows(
  rows: readonly AnswerRow[],
  f: DetailFilters,
  now: Date,
): AnswerRow[] {
  const since = sinceOf(f.time, now);
  const q = f.query.trim().toLowerCase();
  return rows.filter(
    (r) =>
      (!f.provider || r.provider === f.provider) &&
      (!f.sentiment || r.sentiment === f.sentiment) &&
      (f.mentioned === "" || r.mentioned === (f.mentioned === "yes")) &&
      (since === null || r.createdAt >= since) &&
      (!q || r.question.toLowerCase().includes(q)),
  );
}

export interface QuestionHistory {
  rows: AnswerRow[];
  probes: number;
  mentions: number;
  pct: number;
  /** The best (lowest) rank among the mentioned answers, or null. */
  bestRank: number | null;
}

export function questionHistory(
  rows: readonly AnswerRow[],
  question: string,
): QuestionHistory {
  const mine = rows
    .filter((r) => r.question === question)
    .sort((a, b) => b.createdAt - a.createdAt);
  const mentions = mine.filter((r) => r.mentioned).length;
  let bestRank: number | null = null;
  for (const r of mine) {
    if (!r.mentioned || r.rank === null || r.rank < 1) continue;
    if (bestRank === null || r.rank < bestRank) bestRank = r.rank;
  }
  return {
    rows: mine,
    probes: mine.length,
    mentions,
    pct: mine.length ? Number(fixedEven((mentions / mine.length) * 100, 0)) : 0,
    bestRank,
  };
}

/** Brand terms: name, aliases, and the first three characters of a long name. */
export function brandTerms(
  brandName: string,
  aliases: readonly string[],
): string[] {
  const terms = [brandName, ...aliases].map((t) => t.trim()).filter(Boolean);
  const chars = [...brandName.trim()];
  if (chars.length >= 4) terms.push(chars.slice(0, 3).join(""));
  return [...new Set(terms)];
}

/** Competitor labels, merging those of which one contains another. */
export function competitorTerms(
  configured: readonly string[],
  found: readonly string[],
): string[] {
  const all = [
    ...new Set([...configured, ...found].map((t) => t.trim()).filter(Boolean)),
  ];
  all.sort((a, b) => b.length - a.length);
  const kept: string[] = [];
  for (const t of all) {
    const lower = t.toLowerCase();
    if (kept.some((k) => k.toLowerCase().includes(lower))) continue;
    kept.push(t);
  }
  return kept;
}

export interface Segment {
  text: string;
  kind: "plain" | "brand" | "competitor";
  /** The match's index among all matches (for navigation), or -1. */
  index: number;
}

/**
 * Splits the answer into plain text and term matches: case-insensitive,
 * longest term first, at most 50 matches.
 */
export function highlight(
  content: string,
  brand: readonly string[],
  competitors: readonly string[],
): Segment[] {
  const terms = [
    ...brand.map((t) => ({ t, kind: "brand" as const })),
    ...competitors.map((t) => ({ t, kind: "competitor" as const })),
  ]
    .filter((x) => x.t.length > 0)
    .sort((a, b) => b.t.length - a.t.length);
  const lower = content.toLowerCase();
  const out: Segment[] = [];
  let pos = 0;
  let matches = 0;
  while (pos < content.length && matches < 50) {
    let best: { at: number; len: number; kind: "brand" | "competitor" } | null =
      null;
    for (const { t, kind } of terms) {
      const at = lower.indexOf(t.toLowerCase(), pos);
      if (at < 0) continue;
      if (!best || at < best.at || (at === best.at && t.length > best.len))
        best = { at, len: t.length, kind };
    }
    if (!best) break;
    if (best.at > pos)
      out.push({ text: content.slice(pos, best.at), kind: "plain", index: -1 });
    out.push({
      text: content.slice(best.at, best.at + best.len),
      kind: best.kind,
      index: matches,
    });
    matches += 1;
    pos = best.at + best.len;
  }
  if (pos < content.length)
    out.push({ text: content.slice(pos), kind: "plain", index: -1 });
  return out;
}

/** How many brand-term matches an answer holds (at most 50). */
export function brandMatchCount(
  content: string,
  brand: readonly string[],
): number {
  return highlight(content, brand, []).filter((s) => s.kind === "brand").length;
}

/** Month-day hour:minute in local time. */
export function shortTime(seconds: number): string {
  const d = new Date(seconds * 1000);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

export const SENTIMENT_LABELS: Readonly<Record<string, string>> = {
  positive: "正面",
  neutral: "中性",
  negative: "负面",
};
