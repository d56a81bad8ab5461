import { describe, expect, it, vi } from "vitest";
import {
  announce,
  announced,
  announceMessage,
  attachLiveRegions,
  placeLiveRegions,
} from "./announcer";
import { failure, success } from "./messages";

describe("announcer", () => {
  it("makes both regions where it is told, empty, before any text", () => {
    const layer = document.body.appendChild(document.createElement("div"));
    attachLiveRegions(() => layer);
    const regions = [...layer.querySelectorAll("[data-live-region]")];
    expect(
      regions.map((r) => [
        r.getAttribute("role"),
        r.getAttribute("aria-live"),
        r.textContent,
      ]),
    ).toEqual([
      ["status", "polite", ""],
      ["alert", "assertive", ""],
    ]);
    announce("探测进行中");
    // The same regions take the text: a region made with its text is what
    // few screen readers read.
    expect(layer.querySelector("[data-live-region='polite']")).toBe(regions[0]);
    expect(regions[0].textContent).toBe("探测进行中");
  });

  it("reads errors at once and the rest politely", () => {
    announceMessage(failure("预算需为非负数字"));
    announceMessage(success("预算已保存"));
    expect(announced("assertive")).toBe("预算需为非负数字");
    expect(announced("polite")).toBe("预算已保存");
  });

  it("puts each message into its region as a new element, the last one taken out", () => {
    announce("已删除该问题");
    const region = document.querySelector("[data-live-region='polite']")!;
    const first = region.firstElementChild;
    announce("已删除该问题");
    // The same text again is a new element: WebKitGTK tells of an added
    // element every time, of a changed text only sometimes.
    expect(region.children).toHaveLength(1);
    expect(region.firstElementChild).not.toBe(first);
    expect(announced()).toBe("已删除该问题");
  });

  it("moves the regions where they are heard, leaving the old message behind", () => {
    const layer = document.body.appendChild(document.createElement("div"));
    const dialog = layer.appendChild(document.createElement("div"));
    let open = false;
    attachLiveRegions(() => (open ? dialog : layer));
    vi.useFakeTimers();
    try {
      // The message that comes with a dialog is said again inside it.
      announce("探测进行中");
      open = true;
      placeLiveRegions();
      const host = dialog.querySelector("#kv-live-regions");
      expect(host?.parentElement).toBe(dialog);
      expect(announced()).toBe("探测进行中");
      announce("品牌名不能为空", "assertive");
      expect(dialog.textContent).toContain("品牌名不能为空");
      // One of a while ago is no news where the regions go next.
      vi.advanceTimersByTime(10_000);
      open = false;
      placeLiveRegions();
      expect(host?.parentElement).toBe(layer);
      expect(announced("assertive")).toBe("");
      expect(announced()).toBe("");
    } finally {
      vi.useRealTimers();
    }
  });
});
