import { act, render, renderHook, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode, useState, type ReactNode } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { failure, info } from "../lib/messages";
import { useToastStore } from "../stores/toast";
import { DialogStackProvider } from "./DialogStackProvider";
import { useDialogStack } from "./dialogStackContext";
import { FOCUS_CASES, runFocusCase } from "./focusTransitions";
import { Modal } from "./Modal";
import { SidePanel } from "./SidePanel";
import { Toast } from "./Toast";
import { announced } from "../lib/announcer";

const inDialog = (name: string) =>
  screen
    .getByRole("dialog", { name })
    .contains(document.activeElement as HTMLElement);

/** A dialog that holds a second one, both drawn in the same commit. */
function Pair() {
  const [outer, setOuter] = useState(true);
  const [inner, setInner] = useState(true);
  return (
    outer && (
      <Modal title="外层" onClose={() => setOuter(false)}>
        <button>外层按钮</button>
        {inner && (
          <Modal title="内层" onClose={() => setInner(false)}>
            <button>内层按钮</button>
          </Modal>
        )}
      </Modal>
    )
  );
}

/** A button that opens a dialog whose first field takes the focus. */
function NewItem() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>新建</button>
      {open && (
        <Modal title="新建" onClose={() => setOpen(false)}>
          <input aria-label="名称" autoFocus />
        </Modal>
      )}
    </>
  );
}

/** A dialog listing rows, each with a delete button that takes the row out. */
function Rows() {
  const [rows, setRows] = useState(["甲", "乙", "丙"]);
  return (
    <Modal title="条目" onClose={() => {}}>
      <ul>
        {rows.map((r) => (
          <li key={r}>
            {r}
            <button onClick={() => setRows(rows.filter((x) => x !== r))}>
              删除{r}
            </button>
          </li>
        ))}
      </ul>
    </Modal>
  );
}

/** A page list whose focused control goes away with its row. */
function PageRows() {
  const [rows, setRows] = useState(["甲", "乙", "丙"]);
  const [editing, setEditing] = useState<string | null>(null);
  return (
    <main>
      <button>页首</button>
      <ul>
        {rows.map((r) => (
          <li key={r}>
            <select aria-label={`类型${r}`} />
            {editing === r ? (
              <input
                aria-label={`编辑${r}`}
                autoFocus
                onKeyDown={(e) => e.key === "Escape" && setEditing(null)}
              />
            ) : (
              <span>{r}</span>
            )}
            {editing !== r && (
              <button onClick={() => setEditing(r)}>编辑{r}</button>
            )}
            <button onClick={() => setRows(rows.filter((x) => x !== r))}>
              删除{r}
            </button>
          </li>
        ))}
      </ul>
    </main>
  );
}

const app = (ui: ReactNode) => <DialogStackProvider>{ui}</DialogStackProvider>;

describe("the dialog stack keeps the focus where the user is", () => {
  it.each([
    {
      name: "a dialog drawn in the same commit as its parent is on top",
      ui: app(<Pair />),
      act: () => userEvent.keyboard("{Escape}"),
      // Escape closed the inner one; the outer one takes keys again.
      focus: () =>
        inDialog("外层") && !screen.queryByRole("dialog", { name: "内层" }),
    },
    {
      name: "the inner dialog of a pair takes the focus and Tab",
      ui: app(<Pair />),
      act: async () => {
        for (let i = 0; i < 3; i++) await userEvent.tab();
      },
      focus: () => inDialog("内层"),
    },
    {
      name: "an autofocused field keeps its focus under StrictMode",
      ui: <StrictMode>{app(<NewItem />)}</StrictMode>,
      act: () => userEvent.click(screen.getByRole("button", { name: "新建" })),
      focus: () => screen.getByLabelText("名称") === document.activeElement,
    },
    {
      name: "a row's delete button taken out keeps the focus in its dialog, on the next row",
      ui: app(<Rows />),
      act: async () => {
        screen.getByRole("button", { name: "删除乙" }).focus();
        await userEvent.keyboard("{Enter}");
      },
      focus: () =>
        screen.getByRole("button", { name: "删除丙" }) ===
        document.activeElement,
    },
    {
      name: "the last row's delete button taken out goes to the row before",
      ui: app(<Rows />),
      act: async () => {
        screen.getByRole("button", { name: "删除丙" }).focus();
        await userEvent.keyboard("{Enter}");
      },
      focus: () =>
        screen.getByRole("button", { name: "删除乙" }) ===
        document.activeElement,
    },
    {
      name: "a page row taken out with its focused button gives the focus to the next row",
      ui: app(<PageRows />),
      act: async () => {
        screen.getByRole("button", { name: "删除甲" }).focus();
        await userEvent.keyboard("{Enter}");
      },
      focus: () => screen.getByLabelText("类型乙") === document.activeElement,
    },
    {
      name: "an inline field closed with Escape gives the focus to its row's next control",
      ui: app(<PageRows />),
      act: async () => {
        await userEvent.click(screen.getByRole("button", { name: "编辑乙" }));
        await userEvent.keyboard("{Escape}");
      },
      focus: () =>
        screen.getByRole("button", { name: "编辑乙" }) ===
        document.activeElement,
    },
  ])("$name", async ({ ui, act: run, focus }) => {
    render(ui);
    await run();
    expect(document.activeElement).not.toBe(document.body);
    expect(focus()).toBe(true);
  });

  it("looks at the focused control only when a change could have taken its focus", async () => {
    // checkVisibility makes the browser lay out the page: a chart redrawn
    // every frame beside the control must not make it do so every frame.
    let looks = 0;
    // jsdom may not have it: the descriptor, if any, is put back after.
    const had = Object.getOwnPropertyDescriptor(
      Element.prototype,
      "checkVisibility",
    );
    Object.defineProperty(Element.prototype, "checkVisibility", {
      configurable: true,
      writable: true,
      value: () => {
        looks += 1;
        return true;
      },
    });
    try {
      render(
        app(
          <Modal title="图表" onClose={() => {}}>
            <div data-testid="around">
              <button>确定</button>
            </div>
            <svg data-testid="drawing" />
          </Modal>,
        ),
      );
      screen.getByRole("button", { name: "确定" }).focus();
      const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
      await flush();
      looks = 0;
      for (let frame = 0; frame < 5; frame++) {
        screen.getByTestId("drawing").setAttribute("class", `f${frame}`);
        await flush();
      }
      expect(looks).toBe(0);
      // Rows drawn and taken out beside it (a list around the control, the
      // live regions moved into a dialog) leave it where it was.
      const around = screen.getByTestId("around");
      for (let row = 0; row < 3; row++) {
        const line = document.createElement("p");
        around.append(line);
        await flush();
        line.remove();
        await flush();
      }
      expect(looks).toBe(0);
      screen.getByTestId("around").setAttribute("class", "hidden");
      await flush();
      expect(looks).toBeGreaterThan(0);
    } finally {
      if (had) Object.defineProperty(Element.prototype, "checkVisibility", had);
      else
        delete (Element.prototype as { checkVisibility?: unknown })
          .checkVisibility;
    }
  });

  it("shows a toast above an open side panel, read out and dismissable without closing the panel", async () => {
    let closed = false;
    render(
      app(
        <>
          <SidePanel label="明细" onClose={() => (closed = true)}>
            <button>面板按钮</button>
          </SidePanel>
          <Toast />
        </>,
      ),
    );
    act(() => useToastStore.getState().show(info("已复制")));
    const line = screen
      .getByText("已复制")
      .closest("[data-tone]") as HTMLElement;
    expect(line.closest("[inert]")).toBeNull();
    expect(announced()).toBe("已复制");
    expect(
      document.querySelector("[data-live-region]")?.closest("[inert]"),
    ).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: /^关闭提示/ }));
    expect(screen.queryByText("已复制")).toBeNull();
    expect(closed).toBe(false);
    expect(inDialog("明细")).toBe(true);
  });
});

// Each of these makes a stack of its own: the one every unit test shares
// must not act on the same page.
const ownStackOnly = () =>
  renderHook(() => useDialogStack()).result.current.detach();

describe("the toast, reached and left by keyboard", () => {
  beforeEach(ownStackOnly);
  it.each([
    { name: "over an open side panel", panel: true },
    { name: "on the page", panel: false },
  ])(
    "F6 reaches an error toast $name, and dismissing it gives the focus back where the user was",
    async ({ panel }) => {
      render(
        app(
          <main>
            <button>页首</button>
            <button>页面按钮</button>
            {panel && (
              <SidePanel label="明细" onClose={() => {}}>
                <button>面板按钮</button>
              </SidePanel>
            )}
            <Toast />
          </main>,
        ),
      );
      act(() => useToastStore.getState().show(failure("保存失败")));
      const place = screen.getByRole("button", {
        name: panel ? "面板按钮" : "页面按钮",
      });
      place.focus();
      await userEvent.keyboard("{F6}");
      expect(document.activeElement).toBe(
        screen.getByRole("button", { name: /^关闭提示/ }),
      );
      // F6 again goes back, and comes to the toast once more.
      await userEvent.keyboard("{F6}");
      expect(document.activeElement).toBe(place);
      await userEvent.keyboard("{F6}");
      await userEvent.keyboard("{Enter}");
      expect(screen.queryByText("保存失败")).toBeNull();
      expect(document.activeElement).toBe(place);
    },
  );
});

// The same rows run in Chromium (e2e/focus.e2e.ts), with those that need a
// real browser.
describe("the focus machine's transitions", () => {
  beforeEach(ownStackOnly);
  it.each(FOCUS_CASES.filter((c) => !c.browserOnly))("$name", async (c) => {
    expect(await runFocusCase(c)).toEqual({ state: c.state, focus: c.focus });
  });
});
