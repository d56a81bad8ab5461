import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { failure } from "../lib/messages";
import { useToastStore } from "../stores/toast";
import { deferred, mockBackend } from "../test/backend";
import { AgreementGate } from "./AgreementGate";

const CHECKBOX = "我已阅读并同意《用户协议》与《隐私声明》";

describe("AgreementGate", () => {
  it("enables the button only while the box is ticked", async () => {
    mockBackend();
    render(<AgreementGate onAccepted={() => {}} />);
    const button = screen.getByRole("button", { name: "同意并进入" });
    expect(button).toBeDisabled();
    await userEvent.click(screen.getByRole("checkbox", { name: CHECKBOX }));
    expect(button).toBeEnabled();
    await userEvent.click(screen.getByRole("checkbox", { name: CHECKBOX }));
    expect(button).toBeDisabled();
  });

  it.each([
    { name: "stored", fail: null, toast: null },
    // The user has agreed: a failure to store it is told, not held against
    // them; the gate asks again at the next start.
    { name: "not stored", fail: "磁盘已满", toast: failure("磁盘已满") },
  ])(
    "lets the user in once the acceptance is sent ($name)",
    async ({ fail, toast }) => {
      useToastStore.setState({ msg: null });
      const backend = mockBackend();
      const answer = deferred();
      backend.handle("accept_eula", async () => {
        await answer.promise;
        if (fail) throw fail;
        return null;
      });
      const onAccepted = vi.fn();
      render(<AgreementGate onAccepted={onAccepted} />);
      await userEvent.click(screen.getByRole("checkbox", { name: CHECKBOX }));
      await userEvent.click(screen.getByRole("button", { name: "同意并进入" }));
      // No second press while the answer is awaited.
      expect(
        screen.getByRole("button", { name: "同意并进入" }),
      ).toHaveAttribute("aria-disabled", "true");
      expect(onAccepted).not.toHaveBeenCalled();
      await act(async () => answer.resolve(null));
      expect(backend.callsOf("accept_eula")).toHaveLength(1);
      expect(onAccepted).toHaveBeenCalledTimes(1);
      expect(useToastStore.getState().msg).toEqual(toast);
    },
  );
});
