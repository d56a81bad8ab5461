import { describe, expect, it } from "vitest";
import {
  fixedEven,
  formatCount,
  formatPercent,
  formatPercent1,
  formatPlace,
  formatRank,
  formatRankPlace,
  formatScore,
  formatSentiment,
} from "./format";

describe("number formats shared by cards, tables and charts", () => {
  it.each([
    // The raw values the charts used to print, as the cards round them.
    [formatPercent, 0.5833333333333334, "58%"],
    [formatPercent, 7 / 12, "58%"],
    [formatPercent, 0.005, "0%"],
    [formatPercent, 0.0049, "0%"],
    [formatPercent, 1, "100%"],
    // As the reports write them: a card and its report never disagree.
    [formatPercent, 0.125, "12%"],
    [formatPercent, 0.135, "14%"],
    [formatRank, 1.45, "1.4"],
    [formatRankPlace, 1.45, "第1.4名"],
    [formatScore, 62.25, "62.2"],
    [formatSentiment, 0.615, "0.61"],
    [formatSentiment, -0.125, "-0.12"],
    [formatSentiment, -0.001, "0.00"],
    [formatPercent1, 0.0125, "1.2%"],
    [formatPercent, 0, "0%"],
    [formatPercent, -0.001, "0%"],
    [formatRank, 2.3333333333333335, "2.3"],
    [formatRank, 2.25, "2.2"],
    [formatRank, 2, "2.0"],
    [formatRankPlace, 2.3333333333333335, "第2.3名"],
    [formatRankPlace, 3, "第3.0名"],
    [formatPlace, 2, "第2名"],
    [formatScore, 58.333333333333336, "58.3"],
    [formatScore, 100, "100.0"],
    [formatCount, 12, "12"],
    [formatCount, 2.6, "3"],
    // Large numbers keep their digits: no exponent, no separators.
    [formatCount, 1e21, "1000000000000000000000"],
    [formatRank, 1e20, "100000000000000000000.0"],
    [formatPercent, 1e19, "1000000000000000000000%"],
    [formatScore, 123456789.04, "123456789.0"],
    // No value is a dash, never "NaN", "null" or "undefined".
    [formatPercent, null, "—"],
    [formatPercent, undefined, "—"],
    [formatPercent, Number.NaN, "—"],
    [formatRank, null, "—"],
    [formatRank, Number.POSITIVE_INFINITY, "—"],
    [formatRankPlace, undefined, "—"],
    [formatPlace, null, "—"],
    [formatScore, undefined, "—"],
    [formatCount, Number.NaN, "—"],
    [formatSentiment, null, "—"],
    [formatPercent1, Number.NaN, "—"],
  ] as const)("%o(%o) → %s", (format, value, shown) => {
    expect(format(value)).toBe(shown);
  });
});

describe("rounding as the reports' printf does", () => {
  // Expected texts are what C's printf("%.*f") prints for the same double.
  it.each([
    [0.125 * 100, 0, "12"],
    [0.135 * 100, 0, "14"],
    [0.145 * 100, 0, "14"],
    [0.005 * 100, 0, "0"],
    [0.015 * 100, 0, "2"],
    [(7 / 12) * 100, 0, "58"],
    [0.285 * 100, 0, "28"],
    [0.575 * 100, 0, "57"],
    [62.5, 0, "62"],
    [63.5, 0, "64"],
    [0.5, 0, "0"],
    [1.5, 0, "2"],
    [2.5, 0, "2"],
    [1.45, 1, "1.4"],
    [2.25, 1, "2.2"],
    [2.35, 1, "2.4"],
    [0.25, 1, "0.2"],
    [0.35, 1, "0.3"],
    [1.05, 1, "1.1"],
    [2.75, 1, "2.8"],
    [58.25, 1, "58.2"],
    [99.95, 1, "100.0"],
    [9.95, 1, "9.9"],
    [0.615, 2, "0.61"],
    [0.125, 2, "0.12"],
    [0.375, 2, "0.38"],
    [-0.125, 2, "-0.12"],
    [1.005, 2, "1.00"],
    [0.0125 * 100, 1, "1.2"],
    [0.3 * 100, 1, "30.0"],
    [1e21, 0, "1000000000000000000000"],
    [2 ** 53 + 2, 1, "9007199254740994.0"],
    [5e-324, 1, "0.0"],
    [123456789.05, 1, "123456789.0"],
    // printf writes "-0" here; the reports drop the sign of a zero.
    [-0.001 * 100, 0, "0"],
    [-0, 1, "0.0"],
  ])("%d to %d places → %s", (value, places, shown) => {
    expect(fixedEven(value, places)).toBe(shown);
  });
});
