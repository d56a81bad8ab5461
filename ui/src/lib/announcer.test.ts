import { describe, expect, it } from "vitest";
import {
  announce,
  announced,
  announceMessage,
  attachLiveRegions,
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
    // The same elements take the text: a region made with its text is
    // what few screen readers read.
    expect(layer.querySelector("[data-live-region='polite']")).toBe(regions[0]);
    expect(regions[0].textContent).toBe("探测进行中");
  });

  it("reads errors at once and the rest politely", () => {
    announceMessage(failure("预算需为非负数字"));
    announceMessage(success("预算已保存"));
    expect(announced("assertive")).toBe("预算需为非负数字");
    expect(announced("polite")).toBe("预算已保存");
  });

  it("changes the region's text for the same message twice, so it is read twice", () => {
    announce("已删除该问题");
    const region = document.querySelector("[data-live-region='polite']")!;
    const first = region.textContent;
    announce("已删除该问题");
    expect(region.textContent).not.toBe(first);
    expect(announced()).toBe("已删除该问题");
  });
});
