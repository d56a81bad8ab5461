import { describe, expect, it } from "vitest";
import { boundedName, rowName } from "./names";

describe("boundedName", () => {
  it.each([
    {
      name: "a short text as it is",
      text: "飞鹤奶粉怎么样？",
      out: "飞鹤奶粉怎么样？",
    },
    {
      name: "exactly 40 characters uncut",
      text: "好".repeat(40),
      out: "好".repeat(40),
    },
    {
      name: "41 characters cut with …",
      text: "好".repeat(41),
      out: `${"好".repeat(40)}…`,
    },
    {
      name: "10,000 characters",
      text: "问".repeat(10_000),
      out: `${"问".repeat(40)}…`,
    },
    {
      name: "line breaks and runs of space made one space",
      text: "  第一行\n\n第二行\t 第三行 ",
      out: "第一行 第二行 第三行",
    },
    {
      name: "a character outside the basic plane is never split",
      text: `${"好".repeat(39)}𠀀𠀀`,
      out: `${"好".repeat(39)}𠀀…`,
    },
  ])("$name", ({ text, out }) => {
    expect(boundedName(text)).toBe(out);
  });

  it("names a row control by its action and its bounded text", () => {
    expect(rowName("删除", "问".repeat(10_000))).toBe(
      `删除：${"问".repeat(40)}…`,
    );
  });
});
