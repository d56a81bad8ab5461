import type { ProbeProgress } from "../api";

export type PlatformStatus = "running" | "done" | "paused_429";

export interface ProgressEntry {
  platform: string;
  status: PlatformStatus;
  ok: number;
  failed: number;
  total: number;
  qIndex: number;
  qTotal: number;
  sample: number;
  samples: number;
  question: string;
  /** Why the platform's first failed call failed; "" while none has. */
  error: string;
}

export type ProgressMap = Readonly<Record<string, ProgressEntry>>;

function blank(platform: string): ProgressEntry {
  return {
    platform,
    status: "running",
    ok: 0,
    failed: 0,
    total: 0,
    qIndex: 0,
    qTotal: 0,
    sample: 0,
    samples: 0,
    question: "",
    error: "",
  };
}

/** Folds one "probe-progress" object into the per-platform entries. */
export function reduceProgress(
  map: ProgressMap,
  p: ProbeProgress,
): ProgressMap {
  const prev = map[p.platform] ?? blank(p.platform);
  let next: ProgressEntry;
  switch (p.event) {
    case "platform_start":
      next = {
        ...blank(p.platform),
        total: p.totalCalls,
        qTotal: p.questions,
        samples: p.samples,
      };
      break;
    case "call_done":
      next = {
        ...prev,
        status: "running",
        ok: p.okCalls,
        failed: p.failedCalls,
        total: p.totalCalls,
        qIndex: p.questionIndex,
        qTotal: p.questionTotal,
        sample: p.sample,
        samples: p.samples,
        question: p.question,
        // The first reason is kept: a platform refusing every call says why
        // once, as it happens, not only at the end.
        error: prev.error || (p.error ?? ""),
      };
      break;
    case "platform_done":
      next = {
        ...prev,
        status: p.status === "paused_429" ? "paused_429" : "done",
        ok: p.okCalls,
        failed: p.failedCalls,
      };
      break;
    default:
      // An event kind a newer back end may add: not ours to show.
      return map;
  }
  return { ...map, [p.platform]: next };
}

/** How a probe run stands, as its progress dialog titles and tells it. */
export interface RunSummary {
  inProgress: boolean;
  /** Every platform is through and not one call succeeded. */
  allFailed: boolean;
  title: string;
  text: string;
}

export function runSummary(
  entries: readonly ProgressEntry[],
  running: boolean,
  analyzing: boolean,
): RunSummary {
  // Before the first platform reports, a started run is still in progress.
  const inProgress =
    entries.some((e) => e.status === "running") ||
    (running && entries.length === 0);
  const anyPaused = entries.some((e) => e.status === "paused_429");
  // "Finished" over a run whose every call failed would pass a failure off
  // as a success; a pause keeps its own title, with 重新探测 as the way on.
  const allFailed =
    !inProgress &&
    !anyPaused &&
    entries.length > 0 &&
    entries.every((e) => e.ok === 0) &&
    entries.some((e) => e.failed > 0);
  const title = inProgress
    ? "探测进行中"
    : anyPaused
      ? "探测结束（有平台限流暂停）"
      : allFailed
        ? "探测结束（全部失败）"
        : "探测完成";
  const text = inProgress
    ? "所有已配 Key 的平台并行探测，逐题平稳进行。可收起做其他事，完成后会在页面提示。"
    : allFailed
      ? "没有一次调用成功，看板没有新数据。请检查 API Key、网络或平台状态后重试。"
      : analyzing
        ? "全部平台已处理——新数据解析中，完成后看板指标与图表自动刷新（无需切换项目）。"
        : "全部平台已处理，数据已入看板并刷新完成。";
  return { inProgress, allFailed, title, text };
}

/** A platform's row once it has stopped; "" while it works. */
export function endedRowText(e: ProgressEntry): string {
  if (e.status === "running") return "";
  if (e.status === "paused_429") return `⏸ 连续限流暂停（已完成 ${e.ok} 次）`;
  if (e.ok === 0 && e.failed > 0) return `✗ 全部失败（失败 ${e.failed}）`;
  return `✓ 完成（${e.ok} 次调用${e.failed > 0 ? `，失败 ${e.failed}` : ""}）`;
}

/** The counts of a working platform, as its row and its bar give them. */
export function callCountText(e: ProgressEntry): string {
  return `${e.ok + e.failed}/${e.total} 次`;
}
