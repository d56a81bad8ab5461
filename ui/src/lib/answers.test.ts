import { describe, expect, it } from "vitest";
import {
  appendPage,
  brandTerms,
  competitorTerms,
  filterRows,
  highlight,
  NO_FILTERS,
  questionHistory,
  type AnswerRow,
} from "./answers";

const answer = (p: Partial<AnswerRow>): AnswerRow => ({
  snapshotId: "s",
  provider: "ark",
  question: "q",
  sample: 0,
  content: "",
  citations: [],
  mentioned: false,
  rank: null,
  sentiment: "neutral",
  details: null,
  manualOverride: null,
  createdAt: 0,
  ...p,
});

describe("appendPage", () => {
  it("drops rows already shown, so keys stay unique while a probe writes", () => {
    const shown = [answer({ snapshotId: "a" }), answer({ snapshotId: "b" })];
    const page = [answer({ snapshotId: "b" }), answer({ snapshotId: "c" })];
    expect(appendPage(shown, page).map((r) => r.snapshotId)).toEqual([
      "a",
      "b",
      "c",
    ]);
  });
});

describe("questionHistory", () => {
  it("reports the best (lowest) rank among mentioned answers, newest first", () => {
    const h = questionHistory(
      [
        answer({ snapshotId: "1", createdAt: 3, mentioned: true, rank: 4 }),
        answer({ snapshotId: "2", createdAt: 2, mentioned: true, rank: 2 }),
        answer({ snapshotId: "3", createdAt: 1, mentioned: false, rank: 1 }),
        answer({
          snapshotId: "4",
          createdAt: 9,
          question: "other",
          mentioned: true,
          rank: 1,
        }),
      ],
      "q",
    );
    expect(h.rows.map((r) => r.snapshotId)).toEqual(["1", "2", "3"]);
    expect(h).toMatchObject({ probes: 3, mentions: 2, pct: 67, bestRank: 2 });
  });

  it.each([
    // 1 of 8 is 12.5 %: an exact tie, to the even digit as the reports write it.
    [8, 1, 12],
    [8, 3, 38],
    [6, 1, 17],
  ])("of %i answers with %i mentions gives %i per cent", (n, m, pct) => {
    const rows = Array.from({ length: n }, (_, i) =>
      answer({ snapshotId: String(i), createdAt: i, mentioned: i < m }),
    );
    expect(questionHistory(rows, "q").pct).toBe(pct);
  });
});

describe("filters", () => {
  const now = new Date(2026, 11, 16, 12, 0, 0);
  const t = Math.floor(now.getTime() / 1000);
  const rows = [
    answer({
      snapshotId: "old",
      createdAt: t - 10 * 86400,
      sentiment: "negative",
      mentioned: true,
    }),
    answer({
      snapshotId: "new",
      createdAt: t - 60,
      provider: "qwen",
      question: "扫地机器人推荐",
    }),
  ];
  it.each([
    [{ sentiment: "negative" }, ["old"]],
    [{ mentioned: "no" as const }, ["new"]],
    [{ time: "7d" as const }, ["new"]],
    [{ time: "today" as const }, ["new"]],
    [{ provider: "qwen" }, ["new"]],
    [{ query: "机器人" }, ["new"]],
    [{}, ["old", "new"]],
  ])("%j", (f, want) => {
    expect(
      filterRows(rows, { ...NO_FILTERS, ...f }, now).map((r) => r.snapshotId),
    ).toEqual(want);
  });
});

describe("terms and highlighting", () => {
  it("adds the first three characters of a long brand name", () => {
    expect(brandTerms("石头科技", ["Roborock"])).toEqual([
      "石头科技",
      "Roborock",
      "石头科",
    ]);
    expect(brandTerms("小米", [])).toEqual(["小米"]);
  });
  it("merges competitor labels of which one contains another", () => {
    expect(competitorTerms(["科沃斯"], ["科沃斯机器人", "追觅"])).toEqual([
      "科沃斯机器人",
      "追觅",
    ]);
  });
  it("matches case-insensitively, longest term first", () => {
    const segs = highlight(
      "推荐 roborock 与 Robo 和追觅",
      ["Roborock", "Robo"],
      ["追觅"],
    );
    expect(
      segs.filter((s) => s.kind !== "plain").map((s) => [s.text, s.kind]),
    ).toEqual([
      ["roborock", "brand"],
      ["Robo", "brand"],
      ["追觅", "competitor"],
    ]);
    expect(segs.map((s) => s.text).join("")).toBe(
      "推荐 roborock 与 Robo 和追觅",
    );
  });
  it("stops at 50 matches", () => {
    const segs = highlight("a".repeat(80), ["a"], []);
    expect(segs.filter((s) => s.kind === "brand")).toHaveLength(50);
  });
});
