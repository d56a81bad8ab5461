import { describe, expect, it } from "vitest";
import type { ProbePlatformResult } from "../api";
import { failure, success } from "./messages";
import { durationText, probeResultMessage } from "./probePlan";

describe("durationText", () => {
  it.each([
    [1, "约 1–1 分钟"],
    [2, "约 1–1 分钟"],
    [4, "约 1–2 分钟"],
    [10, "约 3–6 分钟"],
    [25, "约 8–15 分钟"],
    [0, "约 1–1 分钟"],
  ])("%d questions: %s", (n, text) => {
    expect(durationText(n)).toBe(text);
  });
});

const result = (
  platform_id: string,
  status: string,
  ok_calls: number,
  est_cost: number | null,
): ProbePlatformResult => ({
  platform_id,
  status,
  ok_calls,
  est_cost,
  failed_calls: 0,
  prompt_tokens: 0,
  completion_tokens: 0,
  run_id: "r",
});

describe("probeResultMessage", () => {
  it.each([
    {
      name: "completed platforms",
      results: [
        result("ark", "completed", 6, 0.08429),
        result("qwen", "completed", 5, 0.0147),
      ],
      msg: success(
        "探测结束：豆包（完成 · 6 次 · ¥0.084），通义（完成 · 5 次 · ¥0.015）",
      ),
    },
    {
      name: "a paused platform adds the re-probe hint",
      results: [result("kimi", "paused_429", 2, 0.5)],
      msg: success(
        "探测结束：Kimi（限流暂停 · 2 次 · ¥0.500）。限流平台可在进度弹窗点「重新探测」补跑",
      ),
    },
    {
      name: "an unknown status and cost are shown as they are",
      results: [result("other", "odd", 0, null)],
      msg: success("探测结束：other（odd · 0 次 · ¥—）"),
    },
    {
      name: "not one successful call is a failure, not a success",
      results: [
        { ...result("qwen", "completed", 0, 0.051), failed_calls: 21 },
        { ...result("ark", "completed", 0, 0), failed_calls: 3 },
      ],
      // Neither "完成" nor a cost for a platform that answered nothing.
      msg: failure(
        "探测结束：通义（全部失败 · 失败 21 次），豆包（全部失败 · 失败 3 次）",
      ),
    },
    {
      name: "one platform's success keeps the run a success",
      results: [
        { ...result("qwen", "completed", 0, 0), failed_calls: 21 },
        result("ark", "completed", 1, 0),
      ],
      msg: success(
        "探测结束：通义（全部失败 · 失败 21 次），豆包（完成 · 1 次 · ¥0.000）",
      ),
    },
    {
      name: "no platform result is no success",
      results: [],
      msg: failure("探测结束：没有平台完成探测"),
    },
  ])("$name", ({ results, msg }) => {
    expect(probeResultMessage(results)).toEqual(msg);
  });
});
