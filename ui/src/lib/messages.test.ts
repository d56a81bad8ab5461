import { describe, expect, it } from "vitest";
import {
  classifyMessage,
  failureMessage,
  isCancelled,
  isSuccessMessage,
} from "./messages";

describe("classifyMessage", () => {
  it.each([
    ["✗ 尚未配置平台 key", "error", "尚未配置平台 key"],
    ["✕ 导出失败", "error", "导出失败"],
    ["✓ 预算已保存", "success", "预算已保存"],
    ["✓已记录", "success", "已记录"],
    ["⚠ 该平台尚未配置 key", "warning", "该平台尚未配置 key"],
    ["⚠️ 带变体选择符", "warning", "带变体选择符"],
    ["已保存 3 条；⚠ 1 条重复", "warning", "已保存 3 条；⚠ 1 条重复"],
    ["数据解析中", "info", "数据解析中"],
    ["结果 ✗ 不在开头", "info", "结果 ✗ 不在开头"],
    ["", "info", ""],
  ])("%j is %s", (msg, tone, text) => {
    expect(classifyMessage(msg)).toEqual({ tone, text });
  });

  it.each([
    ["✓ 完成", true],
    ["✗ 失败", false],
    ["完成 ✓", false],
  ])("%j clears itself: %s", (msg, expected) => {
    expect(isSuccessMessage(msg)).toBe(expected);
  });

  it.each([
    ["已取消探测", true],
    [new Error("任务已取消"), true],
    ["网络错误", false],
  ])("%j is a cancellation: %s", (err, expected) => {
    expect(isCancelled(err)).toBe(expected);
  });

  it("shows a failed command as the mark and the back end's text", () => {
    expect(failureMessage("问题不存在")).toBe("✗ 问题不存在");
    expect(failureMessage(new Error("boom"))).toBe("✗ boom");
  });
});
