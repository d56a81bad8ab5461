import { describe, expect, it } from "vitest";
import type { Question } from "../api";
import { clampCount, filterQuestions, type PoolFilter } from "./questions";

const q = (
  id: string,
  questionType: Question["questionType"],
  group: string,
  enabled = true,
): Question => ({ id, question: id, questionType, group, enabled });

const pool = [
  q("a", "category", "general"),
  q("b", "brand", "售后"),
  q("c", "brand", "general", false),
  q("d", "competitor", "售后", false),
];

describe("filterQuestions", () => {
  it.each<[Partial<PoolFilter>, string[]]>([
    [{}, ["a", "b", "c", "d"]],
    [{ type: "brand" }, ["b", "c"]],
    [{ group: "none" }, ["a", "c"]],
    [{ group: "售后" }, ["b", "d"]],
    [{ pausedOnly: true }, ["c", "d"]],
    [{ type: "brand", group: "售后", pausedOnly: true }, []],
    [{ type: "competitor", pausedOnly: true }, ["d"]],
  ])("%j → %j", (f, ids) => {
    const filter: PoolFilter = {
      type: "all",
      group: "all",
      pausedOnly: false,
      ...f,
    };
    expect(filterQuestions(pool, filter).map((x) => x.id)).toEqual(ids);
  });
});

describe("clampCount", () => {
  it.each([
    ["8", 8],
    ["0", 0],
    ["16", 15],
    ["-3", 0],
    ["", 0],
    ["abc", 0],
    ["4.7", 4],
    [15, 15],
  ] as const)("%j → %d", (input, out) => {
    expect(clampCount(input)).toBe(out);
  });
});
