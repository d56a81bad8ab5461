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
