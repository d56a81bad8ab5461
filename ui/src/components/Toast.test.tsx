import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useToastStore } from "../stores/toast";
import { Toast } from "./Toast";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  useToastStore.setState({ msg: "" });
});

describe("Toast", () => {
  it.each([
    { msg: "✓ 项目已删除", tone: "success", shown: "项目已删除", gone: true },
    { msg: "✗ 删除失败", tone: "error", shown: "删除失败", gone: false },
    { msg: "⚠ 注意", tone: "warning", shown: "注意", gone: false },
  ])(
    "$msg shows as $tone without its mark; clears itself: $gone",
    ({ msg, tone, shown, gone }) => {
      render(<Toast />);
      act(() => useToastStore.getState().show(msg));
      const line = document.querySelector("[data-tone]") as HTMLElement;
      expect(line.dataset.tone).toBe(tone);
      expect(line).toHaveTextContent(shown);
      expect(line.textContent).not.toContain(msg.charAt(0));
      act(() => vi.advanceTimersByTime(4000));
      expect(useToastStore.getState().msg === "").toBe(gone);
    },
  );

  it("a newer success message gets its own four seconds", () => {
    render(<Toast />);
    act(() => useToastStore.getState().show("✓ 第一条"));
    act(() => vi.advanceTimersByTime(3000));
    act(() => useToastStore.getState().show("✓ 第二条"));
    act(() => vi.advanceTimersByTime(3000));
    expect(screen.getByText("第二条")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1000));
    expect(useToastStore.getState().msg).toBe("");
  });
});
