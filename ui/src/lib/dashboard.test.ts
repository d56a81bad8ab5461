import { describe, expect, it } from "vitest";
import twoRounds from "../../../tests/golden/metrics/dashboard_aspects_two_rounds.json";
import { EMPTY_METRICS } from "../test/metrics";
import {
  aspectScores,
  deltaTextFor,
  formatMetric,
  isOwnHost,
  matrixBand,
  metricDelta,
  monitoredDays,
  shownAspects,
  shownRound,
  tallyAspects,
  trendSeries,
  weightedMetric,
  type DayRow,
  type Metrics,
  type RateRow,
} from "./dashboard";

const row = (p: Partial<RateRow>): RateRow => ({
  provider: "ark",
  mentionRate: 0,
  avgRank: null,
  sentiment: 0,
  firstRate: 0,
  top3Rate: 0,
  positiveRate: 0,
  samples: 0,
  ...p,
});

describe("weightedMetric", () => {
  it.each([
    {
      name: "rates weigh by samples",
      rows: [
        row({ mentionRate: 1, samples: 3 }),
        row({ mentionRate: 0, samples: 1 }),
      ],
      key: "mentionRate" as const,
      want: 0.75,
    },
    {
      name: "rank weighs by samples × mention rate, skipping unmentioned platforms",
      rows: [
        row({ avgRank: 1, mentionRate: 1, samples: 2 }),
        row({ avgRank: 4, mentionRate: 0.5, samples: 4 }),
        row({ avgRank: 9, mentionRate: 0, samples: 100 }),
      ],
      key: "avgRank" as const,
      want: 2.5,
    },
    {
      name: "no platform ranks the brand",
      rows: [row({ avgRank: null, mentionRate: 0, samples: 5 })],
      key: "avgRank" as const,
      want: null,
    },
    { name: "no rows", rows: [], key: "firstRate" as const, want: null },
  ])("$name", ({ rows, key, want }) => {
    expect(weightedMetric(rows, key)).toBe(want);
  });
});

describe("metricDelta", () => {
  it.each([
    {
      name: "exactly 0.0005 is not shown",
      key: "mentionRate" as const,
      now: 0.5005,
      prev: 0.5,
      want: null,
    },
    {
      name: "a rise in per cent",
      key: "mentionRate" as const,
      now: 0.6,
      prev: 0.5,
      want: "↑10%（上升）",
    },
    {
      name: "a falling rank is good",
      key: "avgRank" as const,
      now: 2,
      prev: 3.5,
      want: "↓1.5（名次变好）",
    },
    {
      name: "a rising rank is worse",
      key: "avgRank" as const,
      now: 3,
      prev: 2,
      want: "↑1.0（名次变差）",
    },
    {
      name: "no previous value",
      key: "top3Rate" as const,
      now: 0.3,
      prev: null,
      want: "（无上轮对比）",
    },
  ])("$name", ({ key, now, prev, want }) => {
    const d = metricDelta(key, now, prev);
    if (want === null) expect(d).toBeNull();
    else expect(deltaTextFor(key, d)).toBe(want);
  });

  it("marks the good direction", () => {
    expect(metricDelta("avgRank", 2, 3)?.good).toBe(true);
    expect(metricDelta("mentionRate", 0.2, 0.3)?.good).toBe(false);
  });
});

describe("small rules", () => {
  it("formats metrics", () => {
    expect(formatMetric("mentionRate", 0.334)).toBe("33%");
    // 2.25 is an exact tie: to the even digit, as the report writes it.
    expect(formatMetric("avgRank", 2.25)).toBe("2.2");
    expect(formatMetric("avgRank", null)).toBe("—");
  });
  it("bands matrix cells", () => {
    expect([0, 0.2, 0.34, 0.66, 0.67, 1].map(matrixBand)).toEqual([
      "失守",
      "偏弱",
      "中等",
      "中等",
      "强势",
      "强势",
    ]);
  });
  it("counts monitored days from one", () => {
    expect(monitoredDays(1000, 1000)).toBe(1);
    expect(monitoredDays(0, 86400 + 1)).toBe(2);
  });
  it.each([
    ["brand.com", "brand.com", true],
    ["shop.brand.com", "brand.com", true],
    ["notbrand.com", "brand.com", false],
    ["brand.com.evil.cn", "brand.com", false],
    ["anything.com", "", false],
  ])("own host %s of %s: %s", (host, domain, want) => {
    expect(isOwnHost(host, domain)).toBe(want);
  });
});

describe("aspectScores", () => {
  // Positive plus half unknown over the aspect's count, whether the round
  // came as the latest round's stored objects or as the counts of the round
  // before it.
  it.each([
    {
      name: "the latest round's stored objects",
      tally: tallyAspects([
        { price: "positive", quality: "unknown" },
        { price: "negative", quality: "unknown" },
        { price: "unknown" },
        { price: 3 },
      ]),
      price: { count: 3, score: 50 },
    },
    {
      name: "the counts of the round before the latest",
      tally: {
        judgements: 4,
        verdicts: {
          price: { positive: 1, negative: 1, unknown: 1, neutral: 1 },
          quality: { unknown: 2 },
        },
      },
      price: { count: 4, score: 38 },
    },
  ])("scores $name", ({ tally, price }) => {
    const byKey = Object.fromEntries(
      aspectScores(tally).map((s) => [s.key, s]),
    );
    expect(byKey.price).toMatchObject({
      ...price,
      positive: 1,
      negative: 1,
      unknown: 1,
    });
    expect(byKey.quality.score).toBe(50);
    expect(byKey.service).toMatchObject({ count: 0, score: null });
  });
});

describe("tallyAspects", () => {
  // The back end's answer over two rounds of the same judgements (text,
  // number, null, object and true verdicts, an empty object, an aspect the
  // radar does not show): the latest round listed, the one before counted.
  it("counts the listed round as the back end counts the round before", () => {
    expect(twoRounds.sentimentAspects.length).toBeGreaterThan(0);
    expect(tallyAspects(twoRounds.sentimentAspects)).toEqual(
      twoRounds.previousSentimentAspects,
    );
  });

  it("counts an empty object as a judgement without verdicts", () => {
    expect(tallyAspects([{}, { price: null }])).toEqual({
      judgements: 2,
      verdicts: {},
    });
    expect(tallyAspects([])).toEqual({ judgements: 0, verdicts: {} });
  });
});

describe("shownAspects", () => {
  const round = (samples: number) => ({
    overall: samples > 0 ? 50 : null,
    samples,
    byProvider: [],
  });
  const metrics = (latest: number, previous: number): Metrics => ({
    ...EMPTY_METRICS,
    score: round(latest),
    previousScore: round(previous),
    firstProbeAt: 1_700_000_000,
    sentimentAspects: latest > 0 ? [{ price: "positive" }] : [],
    previousSentimentAspects: {
      judgements: 2,
      verdicts: { price: { negative: 2 } },
    },
  });

  it.each([
    {
      name: "the latest round's list, counted",
      m: metrics(3, 6),
      want: { judgements: 1, verdicts: { price: { positive: 1 } } },
    },
    {
      name: "the round before's counts while the latest is judged",
      m: metrics(0, 6),
      want: { judgements: 2, verdicts: { price: { negative: 2 } } },
    },
    {
      name: "nothing while the first round is judged",
      m: metrics(0, 0),
      want: { judgements: 0, verdicts: {} },
    },
  ])("$name", ({ m, want }) => {
    expect(shownAspects(m, shownRound(m))).toEqual(want);
  });
});

describe("trendSeries", () => {
  it("orders days and weighs the overall line by samples", () => {
    const d = (
      date: string,
      provider: string,
      mentionRate: number,
      samples: number,
    ): DayRow => ({
      ...row({ provider, mentionRate, samples }),
      date,
    });
    const t = trendSeries(
      [
        d("2026-12-02", "ark", 1, 1),
        d("2026-12-01", "ark", 0.5, 2),
        d("2026-12-01", "qwen", 0, 2),
      ],
      "mentionRate",
    );
    expect(t.days).toEqual(["2026-12-01", "2026-12-02"]);
    expect(t.overall).toEqual([0.25, 1]);
    expect(t.values.get("qwen")).toEqual([0, null]);
  });
});
