// The dashboard's own arithmetic over the metrics object: the page only
// aggregates across platforms; every per-platform figure comes from the back end.

import type { CalibrationRun, Json } from "../api/types";
import { formatPercent, formatRank } from "./format";
import { readStoredAspects } from "./lenient";

export type MetricKey =
  "mentionRate" | "firstRate" | "top3Rate" | "avgRank" | "positiveRate";

export interface RateRow {
  provider: string;
  mentionRate: number | null;
  avgRank: number | null;
  sentiment: number | null;
  firstRate: number | null;
  top3Rate: number | null;
  positiveRate: number | null;
  samples: number;
}

export interface ProviderScore extends RateRow {
  score: number | null;
}

export interface RoundScore {
  overall: number | null;
  samples: number;
  byProvider: ProviderScore[];
}

export interface DayRow extends RateRow {
  date: string;
}

export interface TypeRow extends RateRow {
  questionType: string;
}

export interface StabilityRow {
  provider: string;
  questions: number;
  agreed: number;
  pct: number | null;
}

export interface CalibreCard {
  id: string;
  name: string;
  tier: string;
  calibrated: boolean;
  mentionAgreementPct: number | null;
  calibreNote: string;
  webVariant: string;
  defaultModel: string;
}

export interface Metrics {
  score: RoundScore;
  previousScore: RoundScore;
  firstProbeAt: number | null;
  byDay: DayRow[];
  latest: RateRow[];
  byType: TypeRow[];
  previousByType: TypeRow[];
  sentimentDist: {
    positive: number;
    neutral: number;
    negative: number;
    perProvider: {
      provider: string;
      positive: number;
      neutral: number;
      negative: number;
    }[];
  };
  stability: StabilityRow[];
  calibrations: CalibrationRun[];
  /** The latest round's judgements' "aspects" objects, as stored (tallyAspects counts them). */
  sentimentAspects: Json[];
  /** The aspect verdicts of the round before the latest, counted. */
  previousSentimentAspects: AspectTally;
  domains: { provider: string; domain: string; count: number }[];
  calibre: CalibreCard[];
}

export const METRIC_CARDS: readonly { key: MetricKey; label: string }[] = [
  { key: "mentionRate", label: "提及率" },
  { key: "firstRate", label: "首提率" },
  { key: "top3Rate", label: "Top3 占位" },
  { key: "avgRank", label: "平均名次" },
  { key: "positiveRate", label: "正面率" },
];

const finite = (v: number | null): v is number =>
  v !== null && Number.isFinite(v);

/**
 * The sample-weighted mean of one metric over platforms. The average rank is
 * weighted by samples × mention rate over the platforms that rank the brand.
 */
export function weightedMetric(
  rows: readonly RateRow[],
  key: MetricKey,
): number | null {
  let sum = 0;
  let weight = 0;
  for (const r of rows) {
    const v = r[key];
    if (!finite(v)) continue;
    let w = r.samples;
    if (key === "avgRank") {
      if (!finite(r.mentionRate) || r.mentionRate <= 0) continue;
      w = r.samples * r.mentionRate;
    }
    if (!(w > 0)) continue;
    sum += v * w;
    weight += w;
  }
  return weight > 0 ? sum / weight : null;
}

/** A metric's value as shown: whole per cent, or one decimal for the rank. */
export function formatMetric(key: MetricKey, v: number | null): string {
  return key === "avgRank" ? formatRank(v) : formatPercent(v);
}

export interface MetricDelta {
  up: boolean;
  /** Whether the change goes the good way (a falling rank is good). */
  good: boolean;
  text: string;
}

/** The change against the previous round; none unless it exceeds 0.0005. */
export function metricDelta(
  key: MetricKey,
  now: number | null,
  prev: number | null,
): MetricDelta | null {
  if (now === null || prev === null) return null;
  const diff = now - prev;
  if (!(Math.abs(diff) > 0.0005)) return null;
  const up = diff > 0;
  const magnitude = formatMetric(key, Math.abs(diff));
  return { up, good: key === "avgRank" ? !up : up, text: magnitude };
}

/** The "deltaText" of a card's explanation request. */
export function deltaTextFor(key: MetricKey, d: MetricDelta | null): string {
  if (!d) return "（无上轮对比）";
  const word =
    key === "avgRank"
      ? d.up
        ? "名次变差"
        : "名次变好"
      : d.up
        ? "上升"
        : "下降";
  return `${d.up ? "↑" : "↓"}${d.text}（${word}）`;
}

/** Colour of the score ring. */
export function scoreColor(score: number): string {
  if (score >= 80) return "#10b981";
  if (score >= 50) return "#f59e0b";
  return "#f43f5e";
}

/** Days monitored since the first probe, at least one. */
export function monitoredDays(
  firstProbeAt: number,
  nowSeconds: number,
): number {
  return Math.max(1, Math.ceil((nowSeconds - firstProbeAt) / 86400));
}

export const ASPECTS: readonly { key: string; label: string }[] = [
  { key: "price", label: "价格" },
  { key: "quality", label: "质量" },
  { key: "service", label: "服务" },
  { key: "reputation", label: "口碑" },
];

/**
 * How often each aspect got each verdict: `judgements` counts the judgements
 * that rated aspects at all, `verdicts` the aspect → verdict text → count.
 * The back end counts the round before the latest so; tallyAspects counts the
 * latest round's list by the same rule.
 */
export interface AspectTally {
  judgements: number;
  verdicts: Record<string, Record<string, number>>;
}

export const NO_ASPECTS: AspectTally = { judgements: 0, verdicts: {} };

/**
 * The stored "aspects" objects counted: each object is one judgement, and a
 * verdict that is not text counts for no aspect.
 */
export function tallyAspects(stored: readonly Json[]): AspectTally {
  const verdicts = new Map<string, Map<string, number>>();
  let judgements = 0;
  for (const aspects of stored) {
    if (aspects === null || typeof aspects !== "object") continue;
    if (Array.isArray(aspects)) continue;
    judgements += 1;
    for (const [aspect, verdict] of Object.entries(
      readStoredAspects(aspects),
    )) {
      const counts = verdicts.get(aspect) ?? new Map<string, number>();
      counts.set(verdict, (counts.get(verdict) ?? 0) + 1);
      verdicts.set(aspect, counts);
    }
  }
  return {
    judgements,
    verdicts: Object.fromEntries(
      [...verdicts].map(([aspect, counts]) => [
        aspect,
        Object.fromEntries(counts),
      ]),
    ),
  };
}

export interface AspectScore {
  key: string;
  label: string;
  count: number;
  positive: number;
  negative: number;
  unknown: number;
  /** 0–100, or null when the aspect has no verdicts. */
  score: number | null;
}

/** Positive share plus half the "unknown" share, per aspect. */
export function aspectScores(tally: AspectTally): AspectScore[] {
  return ASPECTS.map(({ key, label }) => {
    const counts = Object.hasOwn(tally.verdicts, key)
      ? tally.verdicts[key]
      : {};
    const of = (verdict: string) =>
      Object.hasOwn(counts, verdict) ? counts[verdict] : 0;
    const count = Object.values(counts).reduce((sum, n) => sum + n, 0);
    const positive = of("positive");
    const negative = of("negative");
    const unknown = of("unknown");
    const score =
      count > 0 ? Math.round(((positive + 0.5 * unknown) / count) * 100) : null;
    return { key, label, count, positive, negative, unknown, score };
  });
}

/** Band of a matrix cell's mention rate. */
export function matrixBand(rate: number): string {
  if (rate <= 0) return "失守";
  if (rate < 0.34) return "偏弱";
  if (rate < 0.67) return "中等";
  return "强势";
}

/** One line per day of a metric: per platform and the sample-weighted overall. */
export function trendSeries(
  byDay: readonly DayRow[],
  key: MetricKey,
): {
  days: string[];
  providers: string[];
  values: Map<string, (number | null)[]>;
  overall: (number | null)[];
} {
  const days = [...new Set(byDay.map((r) => r.date))].sort();
  const providers = [...new Set(byDay.map((r) => r.provider))];
  const values = new Map<string, (number | null)[]>();
  for (const p of providers)
    values.set(
      p,
      days.map(() => null),
    );
  const overall = days.map((day) =>
    weightedMetric(
      byDay.filter((r) => r.date === day),
      key,
    ),
  );
  for (const r of byDay) {
    const v = r[key];
    values.get(r.provider)![days.indexOf(r.date)] = finite(v) ? v : null;
  }
  return { days, providers, values, overall };
}

/** Whether a cited host belongs to the project's own site. */
export function isOwnHost(host: string, siteDomain: string): boolean {
  const h = host.toLowerCase();
  const d = siteDomain.toLowerCase();
  if (!d) return false;
  return h === d || h.endsWith(`.${d}`);
}

/** Whether two hosts name the same site (equal, or one a sub-domain of the other). */
export function hostsMatch(a: string, b: string): boolean {
  const x = a.toLowerCase();
  const y = b.toLowerCase();
  return x === y || x.endsWith(`.${y}`) || y.endsWith(`.${x}`);
}

/** The host of a web address without "www.", lower case; "" when it has none. */
export function hostOf(url: string): string {
  try {
    const h = new URL(url).hostname.toLowerCase();
    return h.startsWith("www.") ? h.slice(4) : h;
  } catch {
    return "";
  }
}

/** The figures the overview shows, and whether they wait for judgements. */
export interface ShownRound {
  metrics: Metrics;
  /** The latest round has answers that no judgement has reached yet. */
  judging: boolean;
  /** The figures are the round before the latest one (JUDGING_NOTE says so). */
  previous: boolean;
}

const NO_ROUND: RoundScore = { overall: null, samples: 0, byProvider: [] };

/**
 * While a probe's answers are still being judged, its round is the latest
 * one and has no judged answer: the figures of the round before it stand in
 * (without a comparison, as nothing older is at hand), so the page never
 * reads as empty while judged rounds exist. A run in which no call got an
 * answer is no round (the back end leaves it out), so it never holds the
 * page in this state.
 */
export function shownRound(m: Metrics): ShownRound {
  if (m.score.samples > 0)
    return { metrics: m, judging: false, previous: false };
  if (m.previousScore.samples > 0) {
    return {
      metrics: {
        ...m,
        score: m.previousScore,
        latest: m.previousScore.byProvider,
        byType: m.previousByType,
        previousScore: NO_ROUND,
        previousByType: [],
        sentimentAspects: [],
        previousSentimentAspects: NO_ASPECTS,
      },
      judging: true,
      previous: true,
    };
  }
  // A round exists only with answers: none of them is judged yet.
  return { metrics: m, judging: m.firstProbeAt !== null, previous: false };
}

/**
 * The aspect verdicts of the round shownRound shows, counted: the latest
 * round's list counted here, or the back end's counts of the round before.
 */
export function shownAspects(m: Metrics, shown: ShownRound): AspectTally {
  return shown.previous
    ? m.previousSentimentAspects
    : tallyAspects(m.sentimentAspects);
}

/** What a part without figures says while answers wait for their judgements. */
export const JUDGING_TEXT = "数据解析中，完成后自动刷新";

/** What the overview says while the latest round waits for its judgements. */
export const JUDGING_NOTE =
  "最新一轮回答解析中——暂显示上一轮已解析的数据，解析完成后自动刷新";
