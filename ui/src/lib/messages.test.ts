import { describe, expect, it } from "vitest";
import { failureMessage, isCancelled } from "./messages";

describe("messages", () => {
  it.each([
    ["已取消探测", true],
    [new Error("已取消生成"), true],
    ["读取文档已取消", true],
    // Only the back end's own cancellation texts count.
    ["已取消的任务不能再取消", false],
    ["网络错误", false],
  ])("%j is a cancellation: %s", (err, expected) => {
    expect(isCancelled(err)).toBe(expected);
  });

  it.each([
    ["问题不存在", "问题不存在"],
    [new Error("boom"), "boom"],
    // A back-end text that happens to start with a mark stays as it is.
    ["✓ 已处理？", "✓ 已处理？"],
  ])("a failed command %j is an error reading %j", (err, text) => {
    expect(failureMessage(err)).toEqual({ tone: "error", text });
  });
});
