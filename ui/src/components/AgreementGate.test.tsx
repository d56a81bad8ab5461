import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { mockBackend } from "../test/backend";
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
    {
      name: "stored: the gate lets the user in",
      fail: null,
      accepted: true,
      shown: null,
    },
    {
      name: "not stored: the gate stays and says why",
      fail: "磁盘已满",
      accepted: false,
      shown: "磁盘已满",
    },
  ])("acceptance $name", async ({ fail, accepted, shown }) => {
    const backend = mockBackend();
    backend.handle("accept_eula", () => {
      if (fail) throw fail;
      return null;
    });
    const onAccepted = vi.fn();
    render(<AgreementGate onAccepted={onAccepted} />);
    await userEvent.click(screen.getByRole("checkbox", { name: CHECKBOX }));
    await userEvent.click(screen.getByRole("button", { name: "同意并进入" }));
    expect(backend.callsOf("accept_eula")).toHaveLength(1);
    expect(onAccepted).toHaveBeenCalledTimes(accepted ? 1 : 0);
    if (shown) {
      expect(await screen.findByRole("alert")).toHaveTextContent(shown);
      expect(screen.getByRole("button", { name: "同意并进入" })).toBeEnabled();
    } else {
      expect(screen.queryByRole("alert")).toBeNull();
    }
  });
});
