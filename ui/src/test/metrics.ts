import type { Metrics } from "../lib/dashboard";

/** A round without answers, as `get_metrics` gives it. */
export const EMPTY_ROUND = { overall: 0, samples: 0, byProvider: [] };

/**
 * `get_metrics` of a project without any round; a test spreads over it what
 * its case holds.
 */
export const EMPTY_METRICS: Metrics = {
  score: EMPTY_ROUND,
  previousScore: EMPTY_ROUND,
  firstProbeAt: null,
  byDay: [],
  latest: [],
  byType: [],
  previousByType: [],
  sentimentDist: { positive: 0, neutral: 0, negative: 0, perProvider: [] },
  stability: [],
  calibrations: [],
  sentimentAspects: [],
  previousSentimentAspects: { judgements: 0, verdicts: {} },
  domains: [],
  calibre: [],
};
