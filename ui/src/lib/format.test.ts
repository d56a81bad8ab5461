import { describe, expect, it } from "vitest";
import {
  formatCount,
  formatPercent,
  formatPlace,
  formatRank,
  formatRankPlace,
  formatScore,
} from "./format";

describe("number formats shared by cards, tables and charts", () => {
  it.each([
    // The raw values the charts used to print, as the cards round them.
    [formatPercent, 0.5833333333333334, "58%"],
    [formatPercent, 7 / 12, "58%"],
    [formatPercent, 0.005, "1%"],
    [formatPercent, 0.0049, "0%"],
    [formatPercent, 1, "100%"],
    [formatPercent, 0, "0%"],
    [formatPercent, -0.001, "0%"],
    [formatRank, 2.3333333333333335, "2.3"],
    [formatRank, 2.25, "2.3"],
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
  ] as const)("%o(%o) → %s", (format, value, shown) => {
    expect(format(value)).toBe(shown);
  });
});
