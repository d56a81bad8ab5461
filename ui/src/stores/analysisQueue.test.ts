import { beforeEach, describe, expect, it } from "vitest";
import { deferred, flush, mockBackend } from "../test/backend";
import { ANALYSIS_BATCH_LIMIT, enqueueAnalysis } from "./analysisQueue";
import { useProbeStore } from "./probe";
import { failure } from "../lib/messages";
import { useToastStore } from "./toast";

beforeEach(() => {
  useProbeStore.setState({
    analyzing: false,
    dataVersion: 0,
    analysisError: "",
  });
  useToastStore.setState({ msg: null });
});

/** Answers analyze_pending with the given outcomes in turn (a string rejects). */
function scriptBatches(outcomes: (number | string)[]) {
  const backend = mockBackend();
  let i = 0;
  backend.handle("analyze_pending", () => {
    const next = outcomes[Math.min(i++, outcomes.length - 1)];
    if (typeof next === "string") throw next;
    return next;
  });
  return backend;
}

describe("analysis queue", () => {
  it.each([
    { name: "one short batch", outcomes: [3], calls: 1, bumped: 1, toast: "" },
    // Nothing judged (a run whose every call failed) is no new data.
    { name: "an empty batch", outcomes: [0], calls: 1, bumped: 0, toast: "" },
    {
      name: "full batches are followed until one comes back short",
      outcomes: [500, 500, 12],
      calls: 3,
      bumped: 1,
      toast: "",
    },
    {
      name: "a last full batch is followed by an empty one",
      outcomes: [500, 0],
      calls: 2,
      bumped: 1,
      toast: "",
    },
    {
      name: "a failure is reported, not taken for success",
      outcomes: ["数据库已锁定"],
      calls: 1,
      bumped: 0,
      toast: "数据库已锁定",
    },
    {
      name: "a failure after a full batch stops the draining",
      outcomes: [500, "解析模型不可用"],
      calls: 2,
      bumped: 0,
      toast: "解析模型不可用",
    },
  ])("$name", async ({ outcomes, calls, bumped, toast }) => {
    const backend = scriptBatches(outcomes);
    await enqueueAnalysis();
    const sent = backend.callsOf("analyze_pending");
    expect(sent).toHaveLength(calls);
    expect(sent.every((a) => a.batchLimit === ANALYSIS_BATCH_LIMIT)).toBe(true);
    expect(useProbeStore.getState().dataVersion).toBe(bumped);
    expect(useProbeStore.getState().analyzing).toBe(false);
    expect(useToastStore.getState().msg).toEqual(
      toast === "" ? null : failure(toast),
    );
    expect(useProbeStore.getState().analysisError).toBe(toast);
  });

  it("runs the analyses one after another", async () => {
    const backend = mockBackend();
    const answers = [deferred<number>(), deferred<number>()];
    let inFlight = 0;
    let maxInFlight = 0;
    let call = 0;
    backend.handle("analyze_pending", async () => {
      const d = answers[call++];
      inFlight++;
      maxInFlight = Math.max(maxInFlight, inFlight);
      try {
        return await d.promise;
      } finally {
        inFlight--;
      }
    });

    const first = enqueueAnalysis();
    const second = enqueueAnalysis();
    await flush();
    expect(backend.callsOf("analyze_pending")).toHaveLength(1);
    expect(useProbeStore.getState().analyzing).toBe(true);

    answers[0].resolve(1);
    await first;
    await flush();
    expect(backend.callsOf("analyze_pending")).toHaveLength(2);
    answers[1].resolve(1);
    await second;

    expect(maxInFlight).toBe(1);
    expect(useProbeStore.getState().dataVersion).toBe(2);
  });

  it("keeps serving after a failed step", async () => {
    scriptBatches(["锁"]);
    await enqueueAnalysis();
    scriptBatches([1]);
    await enqueueAnalysis();
    expect(useProbeStore.getState().dataVersion).toBe(1);
  });
});
