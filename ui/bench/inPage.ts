/**
 * The scripts the window bench runs inside the page, the same in Chromium
 * and in the real window. Each is an async function body given `kv` (the
 * helpers below) and `arg`; it is sent as text, since the real window takes
 * scripts over WebDriver. Controls are found by role and a pattern of their
 * accessible name, never by a CSS selector of their label: a renamed control
 * stops the bench at once with the names it did find.
 */

/** The helpers every script gets as `kv`. */
const HELPERS = String.raw`
const kv = {};
kv.frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
kv.visible = (el) =>
  el.getClientRects().length > 0 && !el.closest("[hidden],[aria-hidden='true'],[inert]");
kv.role = (el) => {
  const explicit = el.getAttribute("role");
  if (explicit) return explicit.split(" ")[0];
  const tag = el.tagName;
  if (tag === "BUTTON") return "button";
  if (tag === "SELECT") return el.multiple || el.size > 1 ? "listbox" : "combobox";
  if (tag === "TEXTAREA") return "textbox";
  if (tag === "INPUT") {
    const type = (el.getAttribute("type") || "text").toLowerCase();
    if (["button", "submit", "reset"].includes(type)) return "button";
    if (["text", "search", "email", "url", "tel"].includes(type))
      return el.hasAttribute("list") ? "combobox" : "textbox";
    return type;
  }
  if (tag === "LI") return "listitem";
  if (tag === "DIALOG") return "dialog";
  return "";
};
kv.name = (el) => {
  const by = el.getAttribute("aria-labelledby");
  if (by)
    return by.split(/\s+/).map((id) => document.getElementById(id)?.textContent ?? "").join(" ").trim();
  const label = el.getAttribute("aria-label");
  if (label) return label.trim();
  if (el.labels && el.labels.length)
    return [...el.labels].map((l) => l.textContent).join(" ").trim();
  if (["INPUT", "SELECT", "TEXTAREA"].includes(el.tagName))
    return (el.getAttribute("title") || el.getAttribute("placeholder") || "").trim();
  return (el.textContent || "").replace(/\s+/g, " ").trim();
};
const SELECTORS = {
  button: "button,[role=button],input[type=button]",
  textbox: "input,textarea,[role=textbox]",
  combobox: "select,input[list],[role=combobox]",
  dialog: "[role=dialog],[role=alertdialog],dialog",
  listitem: "li,[role=listitem]",
};
kv.all = (role, pattern, scope) => {
  const re = new RegExp(pattern);
  const selector = SELECTORS[role] || "[role=" + role + "]";
  return [...(scope || document).querySelectorAll(selector)].filter(
    (el) => kv.role(el) === role && kv.visible(el) && re.test(kv.name(el)),
  );
};
kv.missing = (role, pattern, scope) => {
  const seen = kv.all(role, "", scope).map((e) => JSON.stringify(kv.name(e).slice(0, 30)));
  return new Error(
    "no " + role + " whose name matches /" + pattern + "/ (" + role + "s on the page: " +
      (seen.slice(0, 40).join(", ") || "none") + ")",
  );
};
kv.get = (role, pattern, scope) => {
  const found = kv.all(role, pattern, scope)[0];
  if (!found) throw kv.missing(role, pattern, scope);
  return found;
};
// Waits at each frame for pred() to hold; gives up after limitMs with what it waited for.
kv.until = async (what, pred, limitMs = 60000) => {
  const t0 = performance.now();
  for (;;) {
    const v = pred();
    if (v) return v;
    if (performance.now() - t0 > limitMs) throw new Error("waited " + limitMs + " ms for " + what);
    await new Promise((r) => requestAnimationFrame(r));
  }
};
// Finds a control that may still be on its way (a page that loads): a short wait, then the names seen.
kv.find = async (role, pattern, limitMs = 30000) => {
  try {
    return await kv.until(role + " " + pattern, () => kv.all(role, pattern)[0], limitMs);
  } catch {
    throw kv.missing(role, pattern);
  }
};
// Waits until the page's DOM has been still for quietMs (charts' animations included).
kv.quiet = (quietMs = 300, limitMs = 60000) =>
  new Promise((resolve, reject) => {
    let last = performance.now();
    const t0 = last;
    const watch = new MutationObserver(() => (last = performance.now()));
    watch.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    const tick = () => {
      const now = performance.now();
      if (now - last >= quietMs) {
        watch.disconnect();
        resolve(now - t0);
      } else if (now - t0 > limitMs) {
        watch.disconnect();
        reject(new Error("the page was still changing after " + limitMs + " ms"));
      } else setTimeout(tick, 50);
    };
    tick();
  });
// The page navigation: the nav that holds the 看板 button.
kv.nav = (label) => {
  const nav = [...document.querySelectorAll("nav")].find((n) => kv.all("button", "^看板$", n).length > 0);
  if (!nav) throw new Error("no navigation with a 看板 button");
  return kv.get("button", "^" + label + "$", nav);
};
kv.select = (el, pattern) => {
  const re = new RegExp(pattern);
  const option = [...el.options].find((o) => re.test(o.textContent.trim()));
  if (!option) throw new Error("no option /" + pattern + "/ in " + kv.name(el));
  if (el.value === option.value) return false;
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(el, option.value);
  el.dispatchEvent(new Event("change", { bubbles: true }));
  return true;
};
kv.escape = () =>
  (document.activeElement || document.body).dispatchEvent(
    new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true, cancelable: true }),
  );
// The overview of the dashboard drawn: its tab selected and every chart in
// view in the panel drawn (a page may keep the other tabs' charts hidden).
kv.overviewDrawn = () => {
  const tab = kv.all("tab", "^总览$")[0];
  if (!tab || tab.getAttribute("aria-selected") !== "true") return false;
  const panel = document.querySelector("[role=tabpanel]");
  if (!panel) return false;
  const charts = [...panel.querySelectorAll("[_echarts_instance_]")].filter(kv.visible);
  return charts.length > 0 && charts.every((c) => c.querySelector("svg path"));
};
// Times going back, repeated: each round leaves (away), lets the page settle,
// then times back() to the next frame and lets the page settle again.
kv.timeReturns = async (repeats, away, back) => {
  const times = [];
  for (let i = 0; i < repeats; i++) {
    await away();
    await kv.quiet(200);
    const t0 = performance.now();
    await back();
    await kv.frame();
    times.push(performance.now() - t0);
    await kv.quiet(200);
  }
  return times;
};
// Goes to the page named label of the navigation.
kv.goTo = async (label) => {
  kv.nav(label).click();
  await kv.until("the page " + label, () => kv.nav(label).getAttribute("aria-current") === "page");
};
// Counts the page's back-end calls still unanswered, in either transport
// (the window's script-message handler, the devserver's POST /ipc).
if (!window.__kvBridge) {
  const t = (window.__kvBridge = { pending: 0 });
  const handler = window.webkit?.messageHandlers?.kelvarine;
  const hooks = window.__KELVARINE__;
  if (handler && hooks) {
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (m) => {
      t.pending++;
      post(m);
    };
    const answer = hooks.answer.bind(hooks);
    hooks.answer = (id, ok, value) => {
      t.pending = Math.max(0, t.pending - 1);
      answer(id, ok, value);
    };
  } else {
    const fetch = window.fetch.bind(window);
    window.fetch = async (...a) => {
      const ipc = String(a[0] && a[0].url ? a[0].url : a[0]).includes("/ipc");
      if (ipc) t.pending++;
      try {
        return await fetch(...a);
      } finally {
        if (ipc) t.pending--;
      }
    };
  }
}
// Waits until every back-end call has been answered and the page has drawn the answers.
kv.settle = async (quietMs = 150) => {
  await kv.frame();
  await kv.until("the back end's answers", () => window.__kvBridge.pending === 0);
  await kv.quiet(quietMs);
  await kv.until("the back end's answers", () => window.__kvBridge.pending === 0);
};
`;

/** The whole script: an async function of `arg` that runs `body` with the helpers. */
export function pageScript(body: string, arg: unknown): string {
  return `(async (arg) => {\n${HELPERS}\n${body}\n})(${JSON.stringify(arg ?? null)})`;
}

/**
 * Types `arg.text` a key at a time into the textbox named `arg.name`, as
 * React sees typing: the time of each key's own work (handlers, React's
 * render in the microtasks after the event, the style and layout it leaves,
 * read back at once), not the wait for the display's next frame. The field
 * is emptied again at the end.
 */
export const TYPE_KEYS = String.raw`
const field = kv.get("textbox", arg.name);
field.focus();
const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
const times = [];
for (const ch of arg.text) {
  const t0 = performance.now();
  setter.call(field, field.value + ch);
  field.dispatchEvent(new Event("input", { bubbles: true }));
  await Promise.resolve();
  await Promise.resolve();
  void document.body.offsetHeight;
  times.push(performance.now() - t0);
  await kv.frame();
}
setter.call(field, "");
field.dispatchEvent(new Event("input", { bubbles: true }));
await kv.frame();
return times;
`;

/** Clicks the button named `arg.name` and times it to the frame after the handler ran. */
export const FLOOR_CLICK = String.raw`
const button = kv.get("button", arg.name);
const times = [];
for (let i = 0; i < arg.repeats; i++) {
  const before = button.dataset.clicks;
  const t0 = performance.now();
  button.click();
  await kv.until("the bare button's handler", () => button.dataset.clicks !== before);
  await kv.frame();
  times.push(performance.now() - t0);
  await kv.frame();
}
return times;
`;

/** A blank page's bare controls: an input and a button whose click writes a count. */
export const BARE_CONTROLS = String.raw`
document.body.innerHTML = "";
const input = document.createElement("input");
input.setAttribute("aria-label", "bare input");
const button = document.createElement("button");
button.textContent = "bare button";
button.dataset.clicks = "0";
button.addEventListener("click", () => {
  button.dataset.clicks = String(Number(button.dataset.clicks) + 1);
  button.textContent = "bare button " + button.dataset.clicks;
});
document.body.append(input, button);
await kv.frame();
return true;
`;

/** Clicks each type chip of the pool in turn: the time to the frame with the list filtered. */
export const POOL_FILTER = String.raw`
const group = kv.get("group", "^类型筛选$");
const times = [];
for (let i = 0; i < arg.repeats; i++) {
  const chip = kv.get("button", arg.names[i % arg.names.length], group);
  if (chip.getAttribute("aria-pressed") === "true") throw new Error("the chip " + kv.name(chip) + " was already on");
  const t0 = performance.now();
  chip.click();
  await kv.until("the chip " + kv.name(chip) + " pressed", () => chip.getAttribute("aria-pressed") === "true");
  await kv.frame();
  times.push(performance.now() - t0);
  await kv.frame();
}
return times;
`;

/** Goes to another page, then times opening the project page to the frame with the pool's rows. */
export const OPEN_POOL = String.raw`
return kv.timeReturns(
  arg.repeats,
  () => kv.goTo(arg.away),
  async () => {
    kv.nav("项目").click();
    await kv.until(
      "the pool's rows",
      () => document.querySelectorAll("[data-testid=question-pool] li:not([aria-hidden])").length > 0,
    );
  },
);
`;

/** Opens 历史 of the first row of the answer details, to the frame with its answers; closes it. */
export const OPEN_HISTORY = String.raw`
const times = [];
for (let i = 0; i < arg.repeats; i++) {
  const button = await kv.find("button", "^历史");
  const t0 = performance.now();
  button.click();
  const dialog = await kv.until("the 历史 dialog with its answers", () =>
    kv.all("dialog", "").find((d) => d.getAttribute("aria-modal") === "true" && d.querySelector("li")),
  );
  await kv.frame();
  times.push(performance.now() - t0);
  kv.escape();
  await kv.until("the 历史 dialog closed", () => !dialog.isConnected || !kv.visible(dialog), 10000);
  await kv.quiet(150);
}
return times;
`;

/** On the dashboard: 竞争, then back to 总览, timed to the frame with the overview's charts drawn. */
export const TAB_BACK = String.raw`
return kv.timeReturns(
  arg.repeats,
  async () => {
    kv.get("tab", "^竞争$").click();
    await kv.until("the 竞争 tab", () => kv.get("tab", "^竞争$").getAttribute("aria-selected") === "true");
  },
  async () => {
    kv.get("tab", "^总览$").click();
    await kv.until("the overview's charts", () => kv.overviewDrawn());
  },
);
`;

/**
 * With the project named `arg.project` chosen on another page, times opening
 * the dashboard to the frame with the overview's charts drawn.
 */
export const DASHBOARD_FIRST_PAINT = String.raw`
return kv.timeReturns(
  arg.repeats,
  () => kv.goTo(arg.away),
  async () => {
    kv.nav("看板").click();
    await kv.until("the overview's charts", () => kv.overviewDrawn());
  },
);
`;

/** Makes `arg.project` the current project (by the picker) and waits for the page to settle. */
export const CHOOSE_PROJECT = String.raw`
const picker = await kv.find("combobox", "^当前项目$");
kv.select(picker, arg.project);
await kv.settle(300);
return picker.value;
`;

/** Opens a page of the navigation and waits for it to settle. */
export const OPEN_PAGE = String.raw`
await kv.find("button", "^看板$");
(arg.inPage ? kv.get("button", "^" + arg.page + "$") : kv.nav(arg.page)).click();
if (arg.control) await kv.find(arg.control.role, arg.control.name);
await kv.quiet(200);
return true;
`;

/**
 * The day's round: switches between the projects `arg.projects` on the
 * dashboard `arg.count` times, each time to its overview drawn, and on each
 * the tabs 竞争 and back to 总览.
 */
export const SWITCH_ROUNDS = String.raw`
const picker = kv.get("combobox", "^当前项目$");
// Each step waits for the back end's answers and the frame that shows them,
// not for the charts' animations to end.
const shown = async (what) => {
  await kv.frame();
  await kv.until("the back end's answers", () => window.__kvBridge.pending === 0);
  await kv.until(what, () => kv.overviewDrawn());
  await kv.frame();
};
for (let i = 0; i < arg.count; i++) {
  const project = arg.projects[i % arg.projects.length];
  kv.select(picker, project);
  await shown("the overview of " + project);
  kv.get("tab", "^竞争$").click();
  await kv.frame();
  await kv.until("the back end's answers", () => window.__kvBridge.pending === 0);
  await kv.frame();
  kv.get("tab", "^总览$").click();
  await shown("the overview of " + project + " again");
}
return true;
`;
