import type { ProbePlatformResult } from "../api";
import { failure, success, type Message } from "./messages";
import { platformName } from "./tables";

/** Samples per question of a probe started from the dashboard. */
export const PROBE_SAMPLES = 3;

/** Yuan with three decimals, as "¥0.042"; an unknown cost is "¥—". */
export function yuan3(cost: number | null | undefined): string {
  return typeof cost === "number" && Number.isFinite(cost)
    ? `¥${cost.toFixed(3)}`
    : "¥—";
}

/**
 * The expected wall time of a run: every call waits 6 to 12 s on average
 * and the platforms run side by side, so only one platform's calls count.
 */
export function durationRange(questionCount: number): [number, number] {
  const calls = questionCount * PROBE_SAMPLES;
  const a = Math.max(1, Math.round((calls * 6) / 60));
  const b = Math.max(a, Math.round((calls * 12) / 60));
  return [a, b];
}

export function durationText(questionCount: number): string {
  const [a, b] = durationRange(questionCount);
  return `约 ${a}–${b} 分钟`;
}

const STATUS_TEXT: Readonly<Record<string, string>> = {
  completed: "完成",
  paused_429: "限流暂停",
};

/** The dashboard banner after a probe has run to its end. */
export function probeResultMessage(results: ProbePlatformResult[]): Message {
  // An empty list means every platform task failed: saying "finished"
  // with nothing after it would pass a failure off as a success.
  if (results.length === 0) return failure("探测结束：没有平台完成探测");
  const items = results.map((r) => {
    // A platform that answered no call did not finish anything and charged
    // nothing: neither "完成" nor a cost.
    if (r.ok_calls === 0 && r.failed_calls > 0)
      return `${platformName(r.platform_id)}（全部失败 · 失败 ${r.failed_calls} 次）`;
    const status = Object.hasOwn(STATUS_TEXT, r.status)
      ? STATUS_TEXT[r.status]
      : r.status;
    return `${platformName(r.platform_id)}（${status} · ${r.ok_calls} 次 · ${yuan3(r.est_cost)}）`;
  });
  const paused = results.some((r) => r.status === "paused_429");
  const text = `探测结束：${items.join("，")}${paused ? "。限流平台可在进度弹窗点「重新探测」补跑" : ""}`;
  // Not one call succeeded: the same line, but as the failure it is (it
  // stays until dismissed instead of clearing itself).
  const noneSucceeded =
    results.every((r) => r.ok_calls === 0) &&
    results.some((r) => r.failed_calls > 0);
  return noneSucceeded ? failure(text) : success(text);
}
