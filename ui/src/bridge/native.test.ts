import { describe, expect, it } from "vitest";
import { createNativeTransport } from "./native";
import { stub } from "../test/stub";

/** A window with the WebKit message handler, recording what the page posts. */
function fakeWindow() {
  const posted: { id: number; cmd: string; args: unknown }[] = [];
  const win = stub<Window>({
    webkit: {
      messageHandlers: {
        kelvarine: { postMessage: (m: string) => posted.push(JSON.parse(m)) },
      },
    },
  });
  return { win, posted };
}

describe("native transport", () => {
  it("installs the page hooks before the first call and posts id, command and arguments", () => {
    const { win, posted } = fakeWindow();
    const t = createNativeTransport(win);
    expect(typeof win.__KELVARINE__?.answer).toBe("function");
    expect(typeof win.__KELVARINE__?.event).toBe("function");
    void t.invoke("get_project", { projectId: "default" });
    void t.invoke("ping", {});
    expect(posted).toEqual([
      { id: 1, cmd: "get_project", args: { projectId: "default" } },
      { id: 2, cmd: "ping", args: {} },
    ]);
  });

  it("settles each call by its id, in whatever order the answers come", async () => {
    const { win } = fakeWindow();
    const t = createNativeTransport(win);
    const first = t.invoke("a", {});
    const second = t.invoke("b", {});
    win.__KELVARINE__!.answer(2, false, "第二个失败");
    win.__KELVARINE__!.answer(1, true, { ok: 1 });
    await expect(first).resolves.toEqual({ ok: 1 });
    await expect(second).rejects.toBe("第二个失败");
  });

  it("ignores answers to unknown or already answered ids", async () => {
    const { win } = fakeWindow();
    const t = createNativeTransport(win);
    const call = t.invoke("a", {});
    win.__KELVARINE__!.answer(99, true, "stray");
    win.__KELVARINE__!.answer(1, true, "first");
    win.__KELVARINE__!.answer(1, true, "again");
    await expect(call).resolves.toBe("first");
  });

  it("delivers events by name to current listeners only", async () => {
    const { win } = fakeWindow();
    const t = createNativeTransport(win);
    const got: unknown[] = [];
    const off = await t.listen("probe-progress", (e) => got.push(e));
    win.__KELVARINE__!.event("probe-progress", { platform: "ark" });
    win.__KELVARINE__!.event("other", { x: 1 });
    off();
    win.__KELVARINE__!.event("probe-progress", { platform: "qwen" });
    expect(got).toEqual([
      { event: "probe-progress", payload: { platform: "ark" } },
    ]);
  });

  it("keeps delivering when one listener throws", async () => {
    const { win } = fakeWindow();
    const t = createNativeTransport(win);
    const got: string[] = [];
    await t.listen("e", () => {
      throw new Error("listener bug");
    });
    await t.listen("e", () => got.push("second"));
    const originalError = console.error;
    console.error = () => {};
    try {
      win.__KELVARINE__!.event("e", null);
    } finally {
      console.error = originalError;
    }
    expect(got).toEqual(["second"]);
  });
});
