/**
 * The focus machine's transitions as a table of small pages: each row draws
 * a page, runs its steps (each after the page's changes were seen) and names
 * the state and the focused control it must end in. The same rows run in
 * jsdom (dialogStack.test.tsx) and in Chromium (e2e/focus.e2e.ts), where
 * hiding, disabling and the order of the browser's own events are real.
 * Test code only: nothing of the application imports it.
 */
import {
  createDialogStack,
  TOAST_REGION,
  type DialogStack,
  type FocusState,
} from "./dialogStack";

export interface FocusTools {
  /** The element with this id. */
  $(id: string): HTMLElement;
  /** Opens a dialog drawn from `html` (its panel has the id `name`). */
  open(name: string, html: string): void;
  /** Closes these dialogs in this order, in one turn. */
  close(...names: string[]): void;
  /** Replaces the element `id` with the elements drawn from `html`. */
  replace(id: string, html: string): void;
  /** Shows a toast with a dismiss button (id `toast-x`). */
  toast(): void;
  /** Presses F6 (as the document hears it). */
  f6(): void;
}

export interface FocusCase {
  name: string;
  /** The page before the steps. */
  html: string;
  steps: ((t: FocusTools) => void)[];
  state: FocusState["name"];
  /** The id of the control that must hold the focus. */
  focus: string;
  /** Needs what jsdom does not have (hiding that takes the focus away). */
  browserOnly?: boolean;
}

const ROW = (n: string) =>
  `<li id="row-${n}"><select id="type-${n}"></select><span>问题${n}</span><button id="edit-${n}">编辑</button><button id="del-${n}">删除</button></li>`;
const POOL = `<main><button id="top">页首</button><ul id="rows">${["a", "b", "c"].map(ROW).join("")}</ul></main>`;
const HEADER = `<header><button id="details">探测明细</button><button id="report">详版报告</button><button id="csv">CSV</button><button id="start">立即探测</button></header><main><button id="first">页首</button></main>`;
const DIALOG = (name: string, body = "") =>
  `<button id="${name}-ok">确定</button>${body}<button id="${name}-cancel">取消</button>`;

type Step = FocusCase["steps"][number];

/** 探测明细 opens a dialog, whose 确定 opens another over it. */
const nestedDialogs: Step[] = [
  (t) => t.$("details").focus(),
  (t) => t.open("outer", DIALOG("outer")),
  (t) => t.$("outer-ok").focus(),
  (t) => t.open("inner", DIALOG("inner")),
];

/** 立即探测 opens the cost dialog; from its control `at`, F6 to a toast. */
const toastFromCostDialog = (at: string): Step[] => [
  (t) => t.$("start").focus(),
  (t) => t.open("cost", DIALOG("cost")),
  (t) => t.$(at).focus(),
  (t) => t.toast(),
  (t) => t.f6(),
];

export const FOCUS_CASES: FocusCase[] = [
  // Last round's seven, in small pages.
  {
    name: "Enter in the new group's field gives the focus to the button back in its place",
    html: `<main><div role="group" aria-label="分组筛选"><button id="all">全部</button><input id="group-name"></div><button id="after">导入</button></main>`,
    steps: [
      (t) => t.$("group-name").focus(),
      (t) =>
        t.replace("group-name", `<button id="new-group">+ 新建分组</button>`),
    ],
    state: "holding",
    focus: "new-group",
  },
  {
    name: "Escape out of a question's inline edit goes to its 编辑 button",
    html: POOL,
    steps: [
      (t) => t.replace("edit-b", `<input id="editing-b">`),
      (t) => t.$("editing-b").focus(),
      (t) => t.replace("editing-b", `<button id="edit-b2">编辑</button>`),
    ],
    state: "holding",
    focus: "edit-b2",
  },
  {
    name: "a rename saved with Enter goes to the row's 编辑 button",
    html: POOL,
    steps: [
      (t) => t.replace("edit-c", `<input id="editing-c">`),
      (t) => t.$("editing-c").focus(),
      (t) =>
        t.replace(
          "editing-c",
          `<span>改过的问题</span><button id="edit-c2">编辑</button>`,
        ),
    ],
    state: "holding",
    focus: "edit-c2",
  },
  {
    name: "确认删除 takes the row out: the next row's first control",
    html: POOL,
    steps: [(t) => t.$("del-a").focus(), (t) => t.$("row-a").remove()],
    state: "holding",
    focus: "type-b",
  },
  {
    name: "a focused row kept while the rows around it go keeps the focus",
    html: POOL,
    steps: [
      (t) => t.$("del-b").focus(),
      (t) => {
        t.$("row-a").remove();
        t.$("row-c").remove();
      },
    ],
    state: "holding",
    focus: "del-b",
  },
  {
    name: "后台运行，收起 returns to the floating button that opened the dialog",
    html: `<main><button id="first">页首</button></main><button id="float">查看进度</button>`,
    steps: [
      (t) => t.$("float").focus(),
      (t) => t.open("progress", DIALOG("progress")),
      (t) => t.close("progress"),
    ],
    state: "holding",
    focus: "float",
  },
  {
    name: "取消探测 in a dialog whose opener went as it opened: beside the opener's place",
    html: `<header><button id="details">探测明细</button><button id="view">查看探测进度</button><button id="start">立即探测</button></header>`,
    steps: [
      (t) => t.$("view").focus(),
      (t) => {
        t.open("progress", DIALOG("progress"));
        t.$("view").remove();
      },
      (t) => t.close("progress"),
    ],
    state: "holding",
    focus: "start",
  },
  // This round's.
  {
    name: "a busy control keeps the focus",
    html: `<main><label><input type="checkbox" id="enable">启用</label><button id="run">运行</button></main>`,
    steps: [
      (t) => t.$("enable").focus(),
      (t) => {
        t.$("enable").setAttribute("aria-busy", "true");
        t.$("enable").setAttribute("aria-disabled", "true");
      },
    ],
    state: "holding",
    focus: "enable",
  },
  {
    name: "a hidden row's focused button goes to the next row",
    html: POOL,
    steps: [
      (t) => t.$("del-a").focus(),
      (t) => t.$("row-a").setAttribute("hidden", ""),
    ],
    // Still in the page: a dialog opened now names the hidden button.
    state: "displaced",
    focus: "type-b",
    browserOnly: true,
  },
  {
    name: "a click beside every control leaves the focus to the page",
    html: POOL,
    steps: [(t) => t.$("edit-a").focus(), (t) => t.$("edit-a").blur()],
    state: "idle",
    focus: "",
  },
  {
    name: "the probe dialog opened as the cost dialog closes returns to 立即探测, not CSV",
    html: HEADER,
    steps: [
      (t) => t.$("start").focus(),
      (t) => t.open("cost", DIALOG("cost")),
      (t) => t.$("cost-ok").focus(),
      // 开始探测: the probe's dialog is drawn as the cost dialog goes.
      (t) => {
        t.$("start").setAttribute("aria-busy", "true");
        t.open("progress", DIALOG("progress"));
        t.close("cost");
      },
      (t) => t.close("progress"),
    ],
    state: "holding",
    focus: "start",
  },
  {
    name: "two dialogs closed together, the inner first: the outer one's opener",
    html: HEADER,
    steps: [...nestedDialogs, (t) => t.close("inner", "outer")],
    state: "holding",
    focus: "details",
  },
  {
    name: "two dialogs closed together, the outer first: the outer one's opener",
    html: HEADER,
    steps: [...nestedDialogs, (t) => t.close("outer", "inner")],
    state: "holding",
    focus: "details",
  },
  {
    name: "a dialog drawn over another and both closed together: the lower one's opener",
    html: HEADER,
    steps: [
      (t) => t.$("report").focus(),
      (t) => t.open("first-dialog", DIALOG("first-dialog")),
      (t) => t.open("second-dialog", DIALOG("second-dialog")),
      (t) => t.close("second-dialog", "first-dialog"),
    ],
    state: "holding",
    focus: "report",
  },
  {
    name: "a dialog closed under the top one leaves the focus in the top one",
    html: HEADER,
    steps: [
      (t) => t.$("details").focus(),
      (t) => t.open("outer", DIALOG("outer")),
      (t) => t.open("inner", DIALOG("inner")),
      (t) => t.$("inner-cancel").focus(),
      (t) => t.close("outer"),
    ],
    state: "holding",
    focus: "inner-cancel",
  },
  {
    name: "a dismissed toast gives the focus back where the user was",
    html: POOL,
    steps: [
      (t) => t.$("edit-b").focus(),
      (t) => t.toast(),
      (t) => t.f6(),
      (t) => t.$("toast-x").remove(),
    ],
    state: "holding",
    focus: "edit-b",
  },
  {
    name: "F6 in a dialog reaches the toast",
    html: HEADER,
    steps: toastFromCostDialog("cost-cancel"),
    state: "visiting",
    focus: "toast-x",
  },
  {
    name: "F6 from the toast goes back into the dialog",
    html: HEADER,
    steps: [...toastFromCostDialog("cost-cancel"), (t) => t.f6()],
    state: "holding",
    focus: "cost-cancel",
  },
  {
    name: "a toast dismissed in a dialog gives the focus back in the dialog",
    html: HEADER,
    steps: [...toastFromCostDialog("cost-ok"), (t) => t.$("toast-x").remove()],
    state: "holding",
    focus: "cost-ok",
  },
];

/** Lets the page's changes and the microtasks after them run. */
const turn = () => new Promise<void>((done) => setTimeout(done, 0));

/** Runs one row; resolves with the state and the focused control's id. */
export async function runFocusCase(
  c: FocusCase,
  doc: Document = document,
): Promise<{ state: string; focus: string }> {
  doc.body.innerHTML = c.html;
  const stack: DialogStack = createDialogStack(doc);
  stack.attach();
  const closers = new Map<string, () => void>();
  const roots = new Map<string, HTMLElement>();
  const $ = (id: string) => {
    const el = doc.getElementById(id);
    if (!el) throw new Error(`${c.name}: no #${id}`);
    return el;
  };
  const draw = (html: string) => {
    const box = doc.createElement("template");
    box.innerHTML = html;
    return box.content;
  };
  const tools: FocusTools = {
    $,
    open(name, html) {
      const root = doc.createElement("div");
      const panel = doc.createElement("div");
      panel.id = name;
      panel.setAttribute("role", "dialog");
      panel.tabIndex = -1;
      panel.append(draw(html));
      root.append(panel);
      const opener = stack.currentOpener();
      const order = stack.nextOrder();
      stack.layer().append(root);
      roots.set(name, root);
      closers.set(
        name,
        stack.openDialog({
          root,
          panel,
          escape: () => undefined,
          opener,
          order,
        }),
      );
    },
    close(...names) {
      for (const n of names) {
        roots.get(n)?.remove();
        closers.get(n)?.();
      }
    },
    replace(id, html) {
      $(id).replaceWith(draw(html));
    },
    toast() {
      const region = doc.createElement("div");
      region.setAttribute(TOAST_REGION, "");
      region.innerHTML = `<div role="status">已复制<button id="toast-x">关闭提示</button></div>`;
      stack.layer().append(region);
    },
    f6() {
      doc.dispatchEvent(
        new KeyboardEvent("keydown", { key: "F6", bubbles: true }),
      );
    },
  };
  try {
    for (const s of c.steps) {
      s(tools);
      await turn();
    }
    const el = doc.activeElement;
    return {
      state: stack.focusState(),
      focus: el && el !== doc.body ? el.id || el.tagName : "",
    };
  } finally {
    stack.reset();
    doc.body.innerHTML = "";
  }
}
