import { describe, expect, it } from "vitest";
import {
  connectionLine,
  parsePort,
  shortPlatformName,
  tierLabel,
} from "./platforms";
import { failure, success, warning } from "./messages";

describe("platform texts", () => {
  it.each([
    ["豆包（火山方舟）", "豆包"],
    ["智谱 GLM（bigmodel）", "智谱 GLM"],
    ["Kimi", "Kimi"],
    ["Kimi(月之暗面)", "Kimi(月之暗面)"],
  ])("short name of %s is %j", (name, short) => {
    expect(shortPlatformName(name)).toBe(short);
  });

  it.each([
    ["T1", "T1 主力监测"],
    ["T2", "T2"],
    ["Parser", "解析模型"],
    ["Experimental", "V1 待实测"],
    ["T9", "T9"],
  ])("tier %s is shown as %s", (tier, label) => {
    expect(tierLabel(tier)).toBe(label);
  });

  it.each([
    [
      { ok: true, message: "✓ 连接正常", latencyMs: 321 },
      success("连接正常（321ms）"),
    ],
    [
      { ok: true, message: "✓ 连接正常：m 响应 321ms", latencyMs: 321 },
      success("连接正常：m 响应 321ms"),
    ],
    [{ ok: true, message: "✓ 连接正常", latencyMs: 0 }, success("连接正常")],
    [
      { ok: false, message: "✗ Key 无效或无权限（HTTP 401）", latencyMs: 80 },
      failure("Key 无效或无权限（HTTP 401）"),
    ],
    // A reached service that answers oddly, or a rate limit: not a failure.
    [
      {
        ok: false,
        message: "⚠ Key 有效但触发限速（429），稍后重试",
        latencyMs: 40,
      },
      warning("Key 有效但触发限速（429），稍后重试"),
    ],
    // A reply without a grade takes its tone from the outcome.
    [{ ok: false, message: "连接超时", latencyMs: 0 }, failure("连接超时")],
    [
      { ok: true, message: "连接正常", latencyMs: 5 },
      success("连接正常（5ms）"),
    ],
  ])("connection line of %j", (r, line) => {
    expect(connectionLine(r)).toEqual(line);
  });

  it.each([
    ["465", 465],
    [" 587 ", 587],
    ["1", 1],
    ["65535", 65535],
    ["0", null],
    ["65536", null],
    ["70000", null],
    ["-1", null],
    ["46.5", null],
    ["", null],
    ["abc", null],
  ])("port %j reads as %j", (text, port) => {
    expect(parsePort(text)).toBe(port);
  });
});
