import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { Modal } from "./Modal";

/** A button that opens a dialog; the dialog may open one of its own. */
function Opener({
  label,
  closable = true,
  nested = false,
  field = false,
}: {
  label: string;
  closable?: boolean;
  nested?: boolean;
  field?: boolean;
}) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>{label}</button>
      {open && (
        <Modal
          title={`${label} 对话框`}
          onClose={closable ? () => setOpen(false) : undefined}
        >
          {field && <input aria-label="名称" autoFocus />}
          {nested && <Opener label="内层" />}
        </Modal>
      )}
    </>
  );
}

const escape = () => userEvent.keyboard("{Escape}");

describe("Modal", () => {
  it.each([
    { name: "plain", field: false },
    { name: "with a field that takes the focus", field: true },
  ])(
    "closes on Escape and gives the focus back to its opener ($name)",
    async ({ field }) => {
      render(<Opener label="打开" field={field} />);
      const opener = screen.getByRole("button", { name: "打开" });
      await userEvent.click(opener);
      const dialog = screen.getByRole("dialog", { name: "打开 对话框" });
      expect(dialog).toContainElement(document.activeElement as HTMLElement);
      await escape();
      expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
      expect(opener).toHaveFocus();
    },
  );

  it("closes only the dialog on top, one Escape at a time", async () => {
    render(<Opener label="外层" nested />);
    const outerOpener = screen.getByRole("button", { name: "外层" });
    await userEvent.click(outerOpener);
    const innerOpener = screen.getByRole("button", { name: "内层" });
    await userEvent.click(innerOpener);
    expect(screen.getAllByRole("dialog")).toHaveLength(2);

    await escape();
    expect(screen.getAllByRole("dialog")).toHaveLength(1);
    expect(innerOpener).toHaveFocus();

    await escape();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(outerOpener).toHaveFocus();
  });

  it("stays open on Escape when it has no way to be closed", async () => {
    render(<Opener label="打开" closable={false} />);
    await userEvent.click(screen.getByRole("button", { name: "打开" }));
    await escape();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  it("leaves an Escape that ends an input method's composition alone", async () => {
    render(<Opener label="打开" field />);
    await userEvent.click(screen.getByRole("button", { name: "打开" }));
    fireEvent.keyDown(screen.getByRole("textbox"), {
      key: "Escape",
      isComposing: true,
    });
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  it("hears Escape when the focus has left the dialog", async () => {
    render(<Opener label="打开" />);
    await userEvent.click(screen.getByRole("button", { name: "打开" }));
    (document.activeElement as HTMLElement).blur();
    await escape();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });
});
