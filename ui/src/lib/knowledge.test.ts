import { describe, expect, it } from "vitest";
import { parseKnowledgeLines } from "./knowledge";

describe("parseKnowledgeLines", () => {
  it.each([
    {
      name: "a known category with title and content",
      text: "产品参数 | 型号 A | 1.5 升",
      out: [{ category: "产品参数", title: "型号 A", content: "1.5 升" }],
    },
    {
      name: "further bars stay in the content",
      text: "FAQ|保修多久？|两年|人为损坏除外",
      out: [
        { category: "FAQ", title: "保修多久？", content: "两年|人为损坏除外" },
      ],
    },
    {
      name: "three parts with an unknown category add nothing",
      text: "杂项|标题|内容",
      out: [],
    },
    {
      name: "two parts are a brand fact with a title",
      text: "成立时间|2015 年",
      out: [{ category: "品牌事实", title: "成立时间", content: "2015 年" }],
    },
    {
      name: "one part is a brand fact without a title",
      text: "  总部位于杭州  ",
      out: [{ category: "品牌事实", title: "", content: "总部位于杭州" }],
    },
    {
      name: "blank lines and carriage returns are dropped",
      text: "\r\n甲|乙\r\n   \n丙\r\n",
      out: [
        { category: "品牌事实", title: "甲", content: "乙" },
        { category: "品牌事实", title: "", content: "丙" },
      ],
    },
  ])("$name", ({ text, out }) => {
    expect(parseKnowledgeLines(text)).toEqual(out);
  });
});
