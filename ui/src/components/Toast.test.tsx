import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { announced } from "../lib/announcer";
import { failure, success, warning } from "../lib/messages";
import { useToastStore } from "../stores/toast";
import { Toast } from "./Toast";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  useToastStore.setState({ msg: null });
});

describe("Toast", () => {
  it.each([
    { msg: success("项目已删除"), role: "status", gone: true },
    { msg: failure("删除失败"), role: "alert", gone: false },
    { msg: warning("注意"), role: "status", gone: false },
    // The tone alone decides: a mark in the text is only text.
    { msg: success("✗ 以叉号开头的成功"), role: "status", gone: true },
    { msg: failure("✓ 以勾号开头的失败"), role: "alert", gone: false },
  ])(
    "$msg.text shows as $msg.tone; clears itself: $gone",
    ({ msg, role, gone }) => {
      render(<Toast />);
      act(() => useToastStore.getState().show(msg));
      const line = document.querySelector("[data-tone]") as HTMLElement;
      expect(line.dataset.tone).toBe(msg.tone);
      expect(announced(role === "alert" ? "assertive" : "polite")).toBe(
        msg.text,
      );
      expect(line.textContent).toBe(msg.text);
      act(() => vi.advanceTimersByTime(4000));
      expect(useToastStore.getState().msg === null).toBe(gone);
    },
  );

  it("a newer success message gets its own four seconds", () => {
    render(<Toast />);
    act(() => useToastStore.getState().show(success("第一条")));
    act(() => vi.advanceTimersByTime(3000));
    act(() => useToastStore.getState().show(success("第二条")));
    act(() => vi.advanceTimersByTime(3000));
    expect(screen.getByText("第二条")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1000));
    expect(useToastStore.getState().msg).toBeNull();
  });
});
