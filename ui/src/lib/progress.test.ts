import { describe, expect, it } from "vitest";
import type { ProbeProgress } from "../api";
import { reduceProgress, type ProgressMap } from "./progress";
import { stub } from "../test/stub";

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

describe("reduceProgress", () => {
  it.each([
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
      name: "call_done without failedCalls counts none, without totalCalls keeps the total",
      events: [start, call({ failedCalls: undefined, totalCalls: undefined })],
      expected: { failed: 0, total: 6 },
    },
    {
      name: "platform_done completed marks the entry done with the final counters",
      events: [
        start,
        call(),
        {
          event: "platform_done",
          platform: "qwen",
          status: "completed",
          okCalls: 5,
          failedCalls: 1,
        },
      ],
      expected: { status: "done", ok: 5, failed: 1 },
    },
    {
      name: "platform_done paused_429 marks the pause",
      events: [
        start,
        call(),
        {
          event: "platform_done",
          platform: "qwen",
          status: "paused_429",
          okCalls: 2,
          failedCalls: 1,
        },
      ],
      expected: { status: "paused_429", ok: 2 },
    },
    {
      name: "platform_done without counts keeps those of the last call_done",
      events: [
        start,
        call(),
        { event: "platform_done", platform: "qwen", status: "completed" },
      ],
      expected: { status: "done", ok: 2, failed: 1 },
    },
    {
      name: "an unknown status counts as done",
      events: [
        start,
        { event: "platform_done", platform: "qwen", status: "weird" },
      ],
      expected: { status: "done" },
    },
    {
      name: "a second platform_start resets the entry",
      events: [start, call(), start],
      expected: { ok: 0, failed: 0, qIndex: 0 },
    },
  ] as const)("$name", ({ events, expected }) => {
    expect(fold([...events]).qwen).toMatchObject(expected);
  });

  it("keeps platforms apart", () => {
    const map = fold([
      start,
      { ...start, platform: "kimi" },
      call(),
      {
        event: "platform_done",
        platform: "kimi",
        status: "paused_429",
        okCalls: 0,
      },
    ]);
    expect(map.qwen).toMatchObject({ status: "running", ok: 2 });
    expect(map.kimi).toMatchObject({ status: "paused_429", ok: 0 });
  });

  it("ignores objects of an unknown event and leaves the map untouched", () => {
    const map = fold([start]);
    const next = reduceProgress(
      map,
      stub<ProbeProgress>({ event: "other", platform: "qwen" }),
    );
    expect(next).toBe(map);
  });
});
