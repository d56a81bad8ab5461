import { describe, expect, it } from "vitest";
import type { Json } from "../api";
import {
  readModelAuthority,
  readModelDiscrepancies,
  readModelInsights,
  readModelReview,
  readStoredAspects,
  readStoredCitations,
  readStoredJudgement,
  readStoredOverride,
  storedOverride,
} from "./lenient";

// What a model wrote or an older version stored may be anything: each
// reader gives its typed view, with what is missing or mistyped as empty.
describe("a model's reply", () => {
  it.each<[string, Json]>([
    ["null", null],
    ["a text", "72 分"],
    ["a list", [72]],
    ["mistyped members", { score: "72", strengths: "数据具体", fixes: [1] }],
  ])("a review of %s reads as empty", (_, reply) => {
    expect(readModelReview(reply)).toEqual({
      score: 0,
      facts: 0,
      faq: 0,
      quotable: 0,
      brand: 0,
      strengths: [],
      fixes: [],
    });
  });

  it("keeps the texts of a list and drops what is not one", () => {
    expect(
      readModelReview({ score: 72, fixes: ["补充数据来源", 3, null] }).fixes,
    ).toEqual(["补充数据来源"]);
  });

  it("reads a portrait whose entries lack members", () => {
    expect(
      readModelInsights({
        tags: [{ dimension: "价格", verdict: "负面" }, "偏贵"],
        misconceptions: [{ claim: "已停产", platform: "Kimi" }],
      }),
    ).toEqual({
      tags: [
        { dimension: "价格", verdict: "负面", quote: "", platform: "" },
        { dimension: "", verdict: "", quote: "", platform: "" },
      ],
      comparisons: [],
      misconceptions: [{ claim: "已停产", quote: "", platform: "Kimi" }],
    });
  });

  it.each<[string, Json, number]>([
    ["no list", null, 0],
    ["an object", { discrepancies: [] }, 0],
    ["a list", [{ platform: "qwen", claim: "成立于 2010 年" }], 1],
  ])("a fact check's judge wrote %s", (_, reply, count) => {
    expect(readModelDiscrepancies(reply)).toHaveLength(count);
  });

  it("reads a stored authority rating, none for a project never rated", () => {
    expect(readModelAuthority(null)).toEqual([]);
    expect(
      readModelAuthority({
        scores: [{ domain: "zhihu.com", authority: "high" }, 3],
      }),
    ).toEqual([
      { domain: "zhihu.com", authority: "high", reason: "" },
      { domain: "", authority: "", reason: "" },
    ]);
  });
});

describe("what we stored", () => {
  it("reads the competitors of a judgement as names, objects of older rows too", () => {
    expect(
      readStoredJudgement({
        competitors: ["Rival", { name: "Other" }, { id: 3 }, 5],
        evidence: "推荐 Brand",
      }),
    ).toEqual({ competitors: ["Rival", "Other"], evidence: "推荐 Brand" });
    expect(readStoredJudgement(null)).toEqual({
      competitors: [],
      evidence: "",
    });
  });

  it("reads a correction back as set_manual_override stores it", () => {
    const correction = {
      mentioned: false,
      rank: null,
      sentiment: "negative",
      note: "人工确认",
    };
    expect(readStoredOverride(storedOverride(correction))).toEqual(correction);
    expect(
      readStoredOverride({
        brand_mentioned: true,
        mention_rank: 2,
        note: "人工确认",
        sentiment: "negative",
      }),
    ).toEqual({
      mentioned: true,
      rank: 2,
      sentiment: "negative",
      note: "人工确认",
    });
  });

  it.each<[string, Json]>([
    ["null", null],
    ["a list", []],
    ["a text", "人工确认"],
  ])("a correction stored as %s is none", (_, stored) => {
    expect(readStoredOverride(stored)).toBeNull();
  });

  it("keeps the addresses of a citation list and the texts of the aspects", () => {
    expect(readStoredCitations(["https://a.example/", 3, null])).toEqual([
      "https://a.example/",
    ]);
    expect(readStoredCitations({ url: "https://a.example/" })).toEqual([]);
    expect(readStoredAspects({ price: "positive", quality: 1 })).toEqual({
      price: "positive",
    });
  });
});
