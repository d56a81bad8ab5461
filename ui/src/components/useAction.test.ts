import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { ActionResult } from "../lib/action";
import { failure, success, type Message } from "../lib/messages";
import { deferred } from "../test/backend";
import { useAction } from "./useAction";

function setup() {
  const told: Message[] = [];
  const hook = renderHook(() => useAction((m) => told.push(m)));
  return { told, hook };
}

describe("useAction", () => {
  it.each([
    {
      name: "a success is handed back and nothing is told",
      work: async () => 7,
      describe: undefined,
      outcome: { ok: true, value: 7 },
      told: [],
    },
    {
      name: "a rejection with the back end's text is told as an error",
      work: async () => {
        throw "问题不存在";
      },
      describe: undefined,
      outcome: { ok: false, error: "问题不存在" },
      told: [failure("问题不存在")],
    },
    {
      name: "an exception of the page's own code is told too",
      work: async () => {
        throw new Error("boom");
      },
      describe: undefined,
      outcome: { ok: false, error: new Error("boom") },
      told: [failure("boom")],
    },
    {
      name: "the caller words the failure",
      work: async () => {
        throw "已取消";
      },
      describe: () => success("已取消探测"),
      outcome: { ok: false, error: "已取消" },
      told: [success("已取消探测")],
    },
  ])("$name", async ({ work, describe: words, outcome, told: expected }) => {
    const { told, hook } = setup();
    let result: ActionResult<unknown> | undefined;
    await act(async () => {
      result = await hook.result.current.run(work, words);
    });
    expect(result).toEqual(outcome);
    expect(told).toEqual(expected);
    expect(hook.result.current.pending).toBe(false);
  });

  it("is pending until the last of two overlapping runs settles", async () => {
    const { told, hook } = setup();
    const first = deferred<void>();
    const second = deferred<void>();
    let runs: Promise<unknown>[] = [];
    act(() => {
      runs = [
        hook.result.current.run(() => first.promise),
        hook.result.current.run(() => second.promise),
      ];
    });
    expect(hook.result.current.pending).toBe(true);
    await act(async () => first.reject("网络错误"));
    await waitFor(() => expect(told).toEqual([failure("网络错误")]));
    expect(hook.result.current.pending).toBe(true);
    await act(async () => second.resolve());
    await waitFor(() => expect(hook.result.current.pending).toBe(false));
    // Neither run rejects: a failure is told, never thrown on.
    await expect(Promise.all(runs)).resolves.toHaveLength(2);
  });

  it("tells through the report of the latest render", async () => {
    const seen: string[] = [];
    const work = deferred<void>();
    const hook = renderHook(
      ({ tag }) => useAction((m) => seen.push(`${tag}:${m.text}`)),
      { initialProps: { tag: "old" } },
    );
    let run: Promise<unknown> = Promise.resolve();
    act(() => {
      run = hook.result.current.run(() => work.promise);
    });
    hook.rerender({ tag: "new" });
    await act(async () => {
      work.reject("失败");
      await run;
    });
    expect(seen).toEqual(["new:失败"]);
  });
});
