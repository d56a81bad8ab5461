import { describe, expect, it } from "vitest";
import { failureMessage, isCancelled } from "./messages";

describe("messages", () => {
  it.each([
    ["已取消探测", true],
    [new Error("任务已取消"), true],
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
