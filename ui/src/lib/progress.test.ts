import { describe, expect, it } from "vitest";
import type { ProbeProgress } from "../api";
import { recordedEvents } from "../api/events.contract";
import {
  callCountText,
  reduceProgress,
  type ProgressEntry,
  type ProgressMap,
} from "./progress";

const start: ProbeProgress = {
  event: "platform_start",
  platform: "qwen",
  questions: 2,
  samples: 3,
  totalCalls: 6,
};
const call = (
  over: Partial<Extract<ProbeProgress, { event: "call_done" }>> = {},
): ProbeProgress => ({
  event: "call_done",
  platform: "qwen",
  okCalls: 2,
  failedCalls: 1,
  totalCalls: 6,
  questionIndex: 1,
  questionTotal: 2,
  sample: 3,
  samples: 3,
  question: "哪款咖啡机适合家用",
  ...over,
});

const fold = (events: ProbeProgress[], from: ProgressMap = {}) =>
  events.reduce(reduceProgress, from);

const done = (
  over: Partial<Extract<ProbeProgress, { event: "platform_done" }>> = {},
): ProbeProgress => ({
  event: "platform_done",
  platform: "qwen",
  status: "completed",
  okCalls: 5,
  failedCalls: 1,
  ...over,
});

const cases: {
  name: string;
  events: ProbeProgress[];
  expected: Partial<ProgressEntry>;
}[] = [
  {
    name: "platform_start opens a running entry with the planned calls",
    events: [start],
    expected: {
      status: "running",
      ok: 0,
      failed: 0,
      total: 6,
      qIndex: 0,
      qTotal: 2,
      samples: 3,
    },
  },
  {
    name: "call_done takes the counters and the position",
    events: [start, call()],
    expected: {
      status: "running",
      ok: 2,
      failed: 1,
      total: 6,
      qIndex: 1,
      qTotal: 2,
      sample: 3,
      question: "哪款咖啡机适合家用",
    },
  },
  {
    name: "platform_done completed marks the entry done with the final counters",
    events: [start, call(), done()],
    expected: { status: "done", ok: 5, failed: 1 },
  },
  {
    name: "platform_done paused_429 marks the pause",
    events: [start, call(), done({ status: "paused_429", okCalls: 2 })],
    expected: { status: "paused_429", ok: 2, failed: 1 },
  },
  {
    name: "a second platform_start resets the entry",
    events: [start, call(), start],
    expected: { ok: 0, failed: 0, qIndex: 0 },
  },
];

describe("reduceProgress", () => {
  it.each(cases)("$name", ({ events, expected }) => {
    expect(fold(events).qwen).toMatchObject(expected);
  });

  it("folds the back end's recorded run of one platform", () => {
    expect(fold([...recordedEvents.onProbeProgress])).toEqual({
      // The first call refused, the second answered.
      deepseek: {
        platform: "deepseek",
        status: "done",
        ok: 1,
        failed: 1,
        total: 2,
        qIndex: 1,
        qTotal: 1,
        sample: 2,
        samples: 2,
        question: "哪款扫地机器人好用？",
        error: "auth failed: Incorrect API key provided",
      },
    });
  });

  it("keeps the first error of a platform's refused calls, counted as done", () => {
    const map = fold([
      start,
      call({
        okCalls: 0,
        failedCalls: 1,
        error: "auth failed: Incorrect API key",
      }),
      call({ okCalls: 0, failedCalls: 2, error: "network: 请求超时" }),
      call({ okCalls: 1, failedCalls: 2 }),
    ]);
    expect(map.qwen).toMatchObject({
      failed: 2,
      ok: 1,
      error: "auth failed: Incorrect API key",
    });
    expect(callCountText(map.qwen)).toBe("3/6 次");
  });

  it("keeps platforms apart", () => {
    const map = fold([
      start,
      { ...start, platform: "kimi" },
      call(),
      done({ platform: "kimi", status: "paused_429", okCalls: 0 }),
    ]);
    expect(map.qwen).toMatchObject({ status: "running", ok: 2 });
    expect(map.kimi).toMatchObject({ status: "paused_429", ok: 0 });
  });

  it("ignores objects of an unknown event and leaves the map untouched", () => {
    const map = fold([start]);
    // A kind a newer back end might send, which the payload type does not name.
    const other = { event: "other", platform: "qwen" } as const;
    // @ts-expect-error an event kind outside the union
    const next = reduceProgress(map, other);
    expect(next).toBe(map);
  });
});
