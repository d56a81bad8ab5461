import { describe, expect, it } from "vitest";
import { joinList, splitList } from "./lists";

describe("splitList", () => {
  it.each([
    ["", []],
    ["咖啡机", ["咖啡机"]],
    ["甲,乙", ["甲", "乙"]],
    ["甲，乙", ["甲", "乙"]],
    ["甲, 乙，丙 ,丁", ["甲", "乙", "丙", "丁"]],
    [" 甲 ，，, 乙 ,", ["甲", "乙"]],
    ["\u3000全角空格\u3000，B", ["全角空格", "B"]],
    ["Nespresso, De'Longhi", ["Nespresso", "De'Longhi"]],
    ["、不是分隔符、", ["、不是分隔符、"]],
  ])("%j → %j", (text, items) => {
    expect(splitList(text)).toEqual(items);
  });

  it("shows a list joined with full-width commas", () => {
    expect(joinList(["甲", "乙"])).toBe("甲，乙");
    expect(splitList(joinList(["甲", "乙"]))).toEqual(["甲", "乙"]);
  });
});
