import { waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { failure } from "../lib/messages";
import { flush, mockBackend } from "../test/backend";
import { useProbeStore } from "./probe";
import { useToastStore } from "./toast";

beforeEach(() => {
  useProbeStore.getState().finish();
  useToastStore.setState({ msg: null });
});

describe("probe store", () => {
  it("start opens the dialog with fresh entries", () => {
    const s = useProbeStore.getState();
    s.start("t1", "default");
    s.applyProgress({
      event: "platform_start",
      platform: "ark",
      questions: 1,
      samples: 3,
      totalCalls: 3,
    });
    s.start("t2", "default");
    expect(useProbeStore.getState()).toMatchObject({
      running: true,
      modalOpen: true,
      taskId: "t2",
      platforms: {},
    });
  });

  it.each([
    { ended: "t1", running: false },
    { ended: "an-older-run", running: true },
  ])(
    "endRun($ended) of run t1 leaves running=$running and keeps the entries",
    ({ ended, running }) => {
      const s = useProbeStore.getState();
      s.start("t1", "default");
      s.applyProgress({
        event: "platform_start",
        platform: "ark",
        questions: 1,
        samples: 3,
        totalCalls: 3,
      });
      s.endRun(ended);
      expect(useProbeStore.getState().running).toBe(running);
      expect(Object.keys(useProbeStore.getState().platforms)).toEqual(["ark"]);
    },
  );

  it.each([
    { taskId: "t1", answer: null, sent: [{ taskId: "t1" }], toast: null },
    // A refused cancel leaves the run going: the user is told so.
    {
      taskId: "t1",
      answer: "任务不存在或已结束",
      sent: [{ taskId: "t1" }],
      toast: failure("任务不存在或已结束"),
    },
    { taskId: "", answer: null, sent: [], toast: null },
  ])(
    "cancel with task id $taskId sends $sent and tells $toast.text",
    async ({ taskId, answer, sent, toast }) => {
      const backend = mockBackend();
      backend.handle("cancel_probe_run", () => {
        if (answer) throw answer;
        return null;
      });
      if (taskId) useProbeStore.getState().start(taskId, "default");
      useProbeStore.getState().cancel();
      await waitFor(() =>
        expect(backend.callsOf("cancel_probe_run")).toEqual(sent),
      );
      await flush();
      await waitFor(() => expect(useToastStore.getState().msg).toEqual(toast));
      // The run is not taken for ended.
      expect(useProbeStore.getState().running).toBe(taskId !== "");
    },
  );

  it("a second press of 取消探测 sends nothing more", async () => {
    const backend = mockBackend();
    let calls = 0;
    backend.handle("cancel_probe_run", () => {
      calls += 1;
      if (calls > 1) throw "任务不存在或已结束";
      return null;
    });
    useProbeStore.getState().start("t1", "default");
    useProbeStore.getState().cancel();
    useProbeStore.getState().cancel();
    await flush();
    expect(backend.callsOf("cancel_probe_run")).toEqual([{ taskId: "t1" }]);
    expect(useToastStore.getState().msg).toBeNull();
  });
});
