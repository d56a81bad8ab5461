import { describe, expect, it } from "vitest";
import { RANK_RANGE, readWholeNumber, type WholeRange } from "./wholeNumber";

const SMALL: WholeRange = { min: -5, max: 15 };

describe("readWholeNumber", () => {
  it.each([
    ["", RANK_RANGE, { kind: "empty" }],
    [" \u3000 ", RANK_RANGE, { kind: "empty" }],
    ["3", RANK_RANGE, { kind: "number", value: 3 }],
    [" 12 ", RANK_RANGE, { kind: "number", value: 12 }],
    ["００７", RANK_RANGE, { kind: "number", value: 7 }],
    ["１２３", RANK_RANGE, { kind: "number", value: 123 }],
    ["0", RANK_RANGE, { kind: "number", value: 0 }],
    ["9007199254740991", RANK_RANGE, { kind: "number", value: 2 ** 53 - 1 }],
    ["9007199254740992", RANK_RANGE, { kind: "outOfRange" }],
    ["99999999999999999999", RANK_RANGE, { kind: "outOfRange" }],
    [
      "９９９９９９９９９９９９９９９９９９９９",
      RANK_RANGE,
      { kind: "outOfRange" },
    ],
    ["-1", RANK_RANGE, { kind: "outOfRange" }],
    ["1e20", RANK_RANGE, { kind: "invalid" }],
    ["2.5", RANK_RANGE, { kind: "invalid" }],
    ["三", RANK_RANGE, { kind: "invalid" }],
    ["0x10", RANK_RANGE, { kind: "invalid" }],
    ["1 2", RANK_RANGE, { kind: "invalid" }],
    ["－５", SMALL, { kind: "number", value: -5 }],
    ["+15", SMALL, { kind: "number", value: 15 }],
    ["16", SMALL, { kind: "outOfRange" }],
    ["-6", SMALL, { kind: "outOfRange" }],
  ] as const)("%j in %j → %j", (text, range, read) => {
    expect(readWholeNumber(text, range)).toEqual(read);
  });
});
