import { describe, expect, it } from "vitest";
import {
  brandHitsText,
  filterRegistry,
  isAnswered,
  ownerLabel,
  type RegistryRow,
} from "./registry";

const row = (p: Partial<RegistryRow>): RegistryRow => ({
  url: "https://a.com/x",
  domain: "a.com",
  category: "其他",
  owner: "third",
  competitorName: null,
  count: 1,
  providers: [],
  firstSeen: 0,
  lastSeen: 0,
  brandHits: {},
  ...p,
});

describe("registry", () => {
  const rows = [
    row({
      url: "https://news.Example.com/a",
      domain: "example.com",
      owner: "own",
      brandHits: { own: 2 },
    }),
    row({
      url: "https://zhihu.com/q",
      domain: "zhihu.com",
      category: "UGC 与社媒",
      brandHits: { 乙: 1 },
    }),
  ];
  it.each([
    [{ search: "example" }, ["example.com"]],
    [{ search: "EXAMPLE.COM/A" }, ["example.com"]],
    [{ owner: "own" }, ["example.com"]],
    [{ category: "UGC 与社媒" }, ["zhihu.com"]],
    [{ brand: "乙" }, ["zhihu.com"]],
    [{}, ["example.com", "zhihu.com"]],
  ])("%j", (f, want) => {
    expect(
      filterRegistry(rows, {
        owner: "",
        category: "",
        brand: "",
        search: "",
        ...f,
      }).map((r) => r.domain),
    ).toEqual(want);
  });
  it("labels owners and brand hits", () => {
    expect(ownerLabel(row({ owner: "competitor", competitorName: "乙" }))).toBe(
      "竞品·乙",
    );
    expect(brandHitsText({ own: 1, 乙: 3, 丙: 0 })).toEqual([
      "乙 ×3",
      "我方品牌 ×1",
    ]);
  });
  it("needs four characters for an answer", () => {
    expect(["abc", "  abcd ", "一二三", "一二三四"].map(isAnswered)).toEqual([
      false,
      true,
      false,
      true,
    ]);
  });
});
