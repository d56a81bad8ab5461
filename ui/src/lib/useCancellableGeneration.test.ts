import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useToastStore } from "../stores/toast";
import { deferred, mockBackend } from "../test/backend";
import { failure } from "./messages";
import { useCancellableGeneration } from "./useCancellableGeneration";

describe("useCancellableGeneration", () => {
  it("gives the work a task id, cancels that id once and settles with the work", async () => {
    const backend = mockBackend();
    backend.handle("ai_generate_cancel", () => null);
    const { result } = renderHook(() => useCancellableGeneration());
    const work = deferred<string>();
    let seenId = "";
    let outcome: Promise<unknown> = Promise.resolve();
    act(() => {
      // The rejection is read at the end; it is caught at once so it never goes unhandled.
      outcome = result.current
        .run((taskId) => {
          seenId = taskId;
          return work.promise;
        })
        .catch((err: unknown) => ({ rejected: err }));
    });
    expect(result.current.running).toEqual({
      taskId: seenId,
      cancelling: false,
      elapsed: 0,
    });

    act(() => result.current.cancel());
    act(() => result.current.cancel());
    expect(result.current.running?.cancelling).toBe(true);
    expect(backend.callsOf("ai_generate_cancel")).toEqual([{ taskId: seenId }]);

    await act(async () => work.reject("已取消生成"));
    expect(await outcome).toEqual({ rejected: "已取消生成" });
    expect(result.current.running).toBeNull();
  });

  it("gives each run its own id and nothing to cancel between runs", async () => {
    const backend = mockBackend();
    backend.handle("ai_generate_cancel", () => null);
    const { result } = renderHook(() => useCancellableGeneration());
    const ids: string[] = [];
    for (let i = 0; i < 2; i++) {
      await act(async () => {
        await result.current.run(async (taskId) => {
          ids.push(taskId);
          return i;
        });
      });
    }
    expect(new Set(ids).size).toBe(2);
    act(() => result.current.cancel());
    expect(backend.callsOf("ai_generate_cancel")).toEqual([]);
  });

  it("tells a refused cancel and offers the button again; the work goes on", async () => {
    const backend = mockBackend();
    backend.handle("ai_generate_cancel", () => {
      throw "任务不存在或已结束";
    });
    useToastStore.setState({ msg: null });
    const { result } = renderHook(() => useCancellableGeneration());
    const work = deferred<string>();
    let outcome: Promise<unknown> = Promise.resolve();
    act(() => {
      outcome = result.current.run(() => work.promise);
    });
    act(() => result.current.cancel());
    await waitFor(() =>
      expect(useToastStore.getState().msg).toEqual(
        failure("任务不存在或已结束"),
      ),
    );
    await waitFor(() => expect(result.current.running?.cancelling).toBe(false));
    await act(async () => work.resolve("草稿"));
    expect(await outcome).toBe("草稿");
    expect(result.current.running).toBeNull();
  });
});
