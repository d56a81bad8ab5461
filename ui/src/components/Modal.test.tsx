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

  it.each([
    { name: "Tab from the last control goes to the first", back: false },
    { name: "Shift+Tab from the first control goes to the last", back: true },
  ])("keeps the focus inside: $name", async ({ back }) => {
    render(<Opener label="打开" field nested />);
    await userEvent.click(screen.getByRole("button", { name: "打开" }));
    const dialog = screen.getByRole("dialog");
    const [first, last] = [
      screen.getByRole("button", { name: "关闭" }),
      screen.getByRole("button", { name: "内层" }),
    ];
    (back ? first : last).focus();
    await userEvent.tab({ shift: back });
    expect(back ? last : first).toHaveFocus();
    // Round and round: never a control behind the dialog.
    for (let i = 0; i < 6; i++) {
      await userEvent.tab({ shift: back });
      expect(dialog).toContainElement(document.activeElement as HTMLElement);
    }
  });

  it("keeps Tab in the dialog on top and makes everything behind it inert", async () => {
    const { container } = render(<Opener label="外层" nested />);
    await userEvent.click(screen.getByRole("button", { name: "外层" }));
    await userEvent.click(screen.getByRole("button", { name: "内层" }));
    const [outer, inner] = screen.getAllByRole("dialog");
    for (let i = 0; i < 4; i++) {
      await userEvent.tab();
      expect(inner).toContainElement(document.activeElement as HTMLElement);
    }
    expect(container).toHaveAttribute("inert");
    expect(outer.closest("[inert]")).not.toBeNull();
    expect(inner.closest("[inert]")).toBeNull();

    await escape();
    expect(outer.closest("[inert]")).toBeNull();
    expect(container).toHaveAttribute("inert");
    await escape();
    expect(container).not.toHaveAttribute("inert");
  });

  it("leaves an inert attribute that the page set itself", async () => {
    render(
      <>
        <div data-testid="own" inert />
        <Opener label="打开" />
      </>,
    );
    await userEvent.click(screen.getByRole("button", { name: "打开" }));
    await escape();
    expect(screen.getByTestId("own")).toHaveAttribute("inert");
  });
});

/**
 * A page section with three buttons; the middle one opens a dialog from
 * which its opener can be disabled or removed.
 */
function Section() {
  const [open, setOpen] = useState(false);
  const [opener, setOpener] = useState<"on" | "off" | "gone">("on");
  return (
    <>
      <button>侧栏</button>
      <main>
        <section>
          <button>前一个</button>
          {opener !== "gone" && (
            <button disabled={opener === "off"} onClick={() => setOpen(true)}>
              打开
            </button>
          )}
          <button>后一个</button>
        </section>
      </main>
      {open && (
        <Modal title="对话框" onClose={() => setOpen(false)}>
          <button onClick={() => setOpener("off")}>停用打开按钮</button>
          <button onClick={() => setOpener("gone")}>移除打开按钮</button>
        </Modal>
      )}
    </>
  );
}

describe("Modal gives the focus back", () => {
  it.each([
    { name: "to its opener", press: null, to: "打开" },
    {
      name: "to the next control when the opener was disabled meanwhile",
      press: "停用打开按钮",
      to: "后一个",
    },
    {
      name: "to the control after its place when the opener is gone",
      press: "移除打开按钮",
      to: "后一个",
    },
  ])("$name", async ({ press, to }) => {
    render(<Section />);
    await userEvent.click(screen.getByRole("button", { name: "打开" }));
    if (press)
      await userEvent.click(screen.getByRole("button", { name: press }));
    await escape();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: to })).toHaveFocus();
  });

  it("to the button pressed when the focus was lost before the dialog opened", async () => {
    // A button disabled while its work runs drops the focus to the body.
    function Slow() {
      const [state, setState] = useState<"idle" | "busy" | "open">("idle");
      return (
        <main>
          <button
            disabled={state === "busy"}
            onClick={(e) => {
              // The browser takes the focus off a button that is disabled.
              e.currentTarget.blur();
              setState("busy");
              setTimeout(() => setState("open"), 0);
            }}
          >
            立即探测
          </button>
          {state === "open" && (
            <Modal title="费用" onClose={() => setState("idle")}>
              费用
            </Modal>
          )}
        </main>
      );
    }
    render(<Slow />);
    const opener = screen.getByRole("button", { name: "立即探测" });
    await userEvent.click(opener);
    await screen.findByRole("dialog");
    await escape();
    expect(opener).toHaveFocus();
  });

  it("to the opener's section when the dialog that opened it closed as it opened", async () => {
    // A confirmation starts a job whose progress has a dialog of its own;
    // the button that asked is disabled while the job runs.
    function Chain() {
      const [asking, setAsking] = useState(false);
      const [running, setRunning] = useState(false);
      return (
        <main>
          <button>导出</button>
          <button disabled={running} onClick={() => setAsking(true)}>
            立即探测
          </button>
          {asking && (
            <Modal title="费用" onClose={() => setAsking(false)}>
              <button
                onClick={() => {
                  setAsking(false);
                  setRunning(true);
                }}
              >
                开始探测
              </button>
            </Modal>
          )}
          {running && (
            <Modal title="进度" onClose={() => setRunning(false)}>
              <button>取消探测</button>
            </Modal>
          )}
        </main>
      );
    }
    render(<Chain />);
    await userEvent.click(screen.getByRole("button", { name: "立即探测" }));
    await userEvent.click(screen.getByRole("button", { name: "开始探测" }));
    screen.getByRole("dialog", { name: "进度" });
    await escape();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "导出" })).toHaveFocus();
  });

  it("to the outer dialog's opener when both close together", async () => {
    function Both() {
      const [open, setOpen] = useState(0);
      return (
        <main>
          <button onClick={() => setOpen(1)}>打开</button>
          {open >= 1 && (
            <Modal title="外层" onClose={() => setOpen(0)}>
              <button onClick={() => setOpen(2)}>询问</button>
              {open === 2 && (
                <Modal title="内层">
                  <button onClick={() => setOpen(0)}>全部关闭</button>
                </Modal>
              )}
            </Modal>
          )}
        </main>
      );
    }
    render(<Both />);
    await userEvent.click(screen.getByRole("button", { name: "打开" }));
    await userEvent.click(screen.getByRole("button", { name: "询问" }));
    await userEvent.click(screen.getByRole("button", { name: "全部关闭" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "打开" })).toHaveFocus();
  });
});
