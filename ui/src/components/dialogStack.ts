/**
 * The open dialogs (and side panels), the newest last. Only the one on top
 * takes keys: the page and every dialog under it are inert while it is open,
 * Tab and Shift+Tab go round its own controls and Escape is its own. When it
 * closes, the focus goes back to what opened it or, when that is gone or
 * disabled, to the nearest control around the place where it was.
 *
 * Dialogs are drawn in one layer, a child of the document body beside the
 * application's root, so that "everything but the top dialog" is a matter of
 * the body's children and of the dialogs in the layer.
 */

export interface OpenDialog {
  /** The dialog's outermost element, backdrop included: a child of the layer. */
  root: HTMLElement;
  /** The element that holds the focus while nothing inside has it. */
  panel: HTMLElement;
  /** What Escape does now; nothing means Escape leaves the dialog open. */
  escape: () => (() => void) | undefined;
  /** Where the focus was, or what was last pressed, when the dialog opened. */
  opener: HTMLElement | null;
}

interface Entry extends OpenDialog {
  /** The opener's ancestors, nearest first, up to its page section. */
  trail: HTMLElement[];
  /** The dialog on top when this one opened, when the opener sat in it. */
  within: Entry | null;
  closed: boolean;
}

const LAYER_ID = "kv-dialog-layer";
// Marks the inert attributes set here, so that only those are taken away.
const MARK = "data-kv-inert";
const FOCUSABLE =
  'a[href], area[href], button, input:not([type="hidden"]), select, textarea, iframe, summary, [tabindex], [contenteditable]:not([contenteditable="false"])';
// Where a page section ends, for the search of a control near a lost opener.
const SECTION = `main, nav, aside, [role="dialog"], #${LAYER_ID}`;

const stack: Entry[] = [];

// The top dialog still in the document: one that React has just taken out
// may wait a moment for its clean-up.
function topOpen(): Entry | undefined {
  for (let i = stack.length - 1; i >= 0; i--)
    if (stack[i].root.isConnected) return stack[i];
  return undefined;
}

/** The layer the dialogs are drawn in, made on first use. */
export function dialogLayer(): HTMLElement {
  let layer = document.getElementById(LAYER_ID);
  if (!layer) {
    layer = document.createElement("div");
    layer.id = LAYER_ID;
    // Outside the application's root: the texts take its colours here.
    layer.className = "text-slate-900 dark:text-slate-100";
    document.body.appendChild(layer);
  }
  return layer;
}

// What the user last pressed or focused. A button that is disabled while its
// work runs (or WebKit, which does not focus a clicked button) leaves the
// focus on the body by the time its dialog opens; this still names it.
let lastTouched: HTMLElement | null = null;
if (typeof document !== "undefined") {
  const note = (e: Event) => {
    const t = e.target;
    if (!(t instanceof Element)) return;
    const el = t.closest<HTMLElement>(FOCUSABLE);
    if (el) lastTouched = el;
  };
  document.addEventListener("pointerdown", note, true);
  document.addEventListener("focusin", note, true);
}

/** The opener of a dialog that opens now. */
export function currentOpener(): HTMLElement | null {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body) return active;
  return lastTouched?.isConnected ? lastTouched : null;
}

const visible = (el: HTMLElement) =>
  typeof el.checkVisibility === "function"
    ? el.checkVisibility({ visibilityProperty: true })
    : true;

const focusable = (el: HTMLElement) =>
  el.isConnected &&
  el.matches(FOCUSABLE) &&
  !el.matches(":disabled") &&
  !el.closest("[inert]") &&
  visible(el);

/**
 * The controls inside `root` that Tab reaches, in document order. Of a group
 * of radio buttons only the ticked one (or the first) is a stop, as in the
 * browser's own order.
 */
export function tabbables(root: HTMLElement): HTMLElement[] {
  const all = [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && focusable(el),
  );
  const radios = new Map<string, HTMLInputElement>();
  for (const el of all) {
    if (!(el instanceof HTMLInputElement) || el.type !== "radio" || !el.name)
      continue;
    const cur = radios.get(el.name);
    if (!cur || (el.checked && !cur.checked)) radios.set(el.name, el);
  }
  return all.filter(
    (el) =>
      !(el instanceof HTMLInputElement) ||
      el.type !== "radio" ||
      !el.name ||
      radios.get(el.name) === el,
  );
}

function setInert(el: Element, on: boolean) {
  if (on) {
    if (el.hasAttribute("inert")) return;
    el.setAttribute("inert", "");
    el.setAttribute(MARK, "");
  } else if (el.hasAttribute(MARK)) {
    el.removeAttribute("inert");
    el.removeAttribute(MARK);
  }
}

/** Everything but the top dialog is inert while a dialog is open. */
function syncInert() {
  const top = topOpen();
  const layer = document.getElementById(LAYER_ID);
  for (const child of [...document.body.children])
    if (child !== layer) setInert(child, top !== undefined);
  for (const e of stack) setInert(e.root, e !== top);
}

function onKey(e: KeyboardEvent) {
  const top = topOpen();
  if (!top || e.defaultPrevented) return;
  if (e.key === "Escape") {
    // Escape also ends an input method's composition; that is not ours.
    const escape = top.escape();
    if (e.isComposing || !escape) return;
    e.preventDefault();
    escape();
  } else if (e.key === "Tab" && !e.altKey && !e.ctrlKey && !e.metaKey) {
    e.preventDefault();
    cycle(top.panel, e.shiftKey);
  }
}

/** Moves the focus to the next (or previous) control of the panel, round. */
function cycle(panel: HTMLElement, back: boolean) {
  const items = tabbables(panel);
  const n = items.length;
  if (n === 0) {
    panel.focus();
    return;
  }
  const active = document.activeElement;
  const i = active instanceof HTMLElement ? items.indexOf(active) : -1;
  let at: number;
  if (i >= 0) at = (i + (back ? -1 : 1) + n) % n;
  else if (active && active !== panel && panel.contains(active)) {
    // A field out of the Tab order: go on from where it stands.
    const next = items.findIndex(
      (el) =>
        active.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING,
    );
    if (back) at = next <= 0 ? n - 1 : next - 1;
    else at = next < 0 ? 0 : next;
  } else at = back ? n - 1 : 0;
  // A control that cannot take the focus after all (hidden where the
  // browser cannot tell us beforehand) is passed over.
  for (let k = 0; k < n; k++) {
    const el = items[(at + (back ? -k : k) + n) % n];
    el.focus();
    if (document.activeElement === el) return;
  }
  panel.focus();
}

// Elements the application adds to the body while a dialog is open (a
// toast, a chart's floating parts) are inert too.
let observer: MutationObserver | null = null;

function listen(on: boolean) {
  if (on) {
    document.addEventListener("keydown", onKey);
    if (typeof MutationObserver !== "undefined") {
      observer = new MutationObserver(syncInert);
      observer.observe(document.body, { childList: true });
    }
  } else {
    document.removeEventListener("keydown", onKey);
    observer?.disconnect();
    observer = null;
  }
}

function trailOf(opener: HTMLElement | null): HTMLElement[] {
  const trail: HTMLElement[] = [];
  for (let el = opener?.parentElement; el && el !== document.body;) {
    trail.push(el);
    if (el.matches(SECTION)) break;
    el = el.parentElement;
  }
  return trail;
}

/** Registers a dialog that has just been drawn and moves the focus into it. */
export function openDialog(d: OpenDialog): () => void {
  const under = topOpen() ?? null;
  let opener = d.opener;
  // The opener sat in a dialog that closed as this one was drawn (a
  // confirmation that starts a job with a dialog of its own): that dialog
  // gave the focus back already, and there is where this one returns.
  if (!opener?.isConnected) {
    const now = currentOpener();
    opener = now && !d.root.contains(now) ? now : null;
  }
  const entry: Entry = {
    ...d,
    opener,
    trail: trailOf(opener),
    within: under && opener && under.root.contains(opener) ? under : null,
    closed: false,
  };
  if (stack.length === 0) listen(true);
  stack.push(entry);
  syncInert();
  if (!d.panel.contains(document.activeElement)) d.panel.focus();
  return () => closeDialog(entry);
}

function closeDialog(entry: Entry) {
  const i = stack.indexOf(entry);
  if (i < 0) return;
  const wasTop = i === stack.length - 1;
  stack.splice(i, 1);
  entry.closed = true;
  syncInert();
  if (stack.length === 0) listen(false);
  // A dialog closing under another leaves the focus where it is.
  if (!wasTop) return;
  const target = returnTarget(entry);
  if (target) target.focus();
  else topOpen()?.panel.focus();
}

/**
 * Where the focus goes when `entry` closes: its opener; when the opener sat
 * in a dialog that has closed as well, where that dialog's focus goes; else
 * the control nearest to the opener's place in its page section (the one
 * after it, or before it, when the opener is still there but disabled).
 */
function returnTarget(entry: Entry): HTMLElement | null {
  const scope = topOpen()?.panel ?? document.body;
  const { opener } = entry;
  if (opener && focusable(opener) && scope.contains(opener)) return opener;
  if (entry.within && (entry.within.closed || !entry.within.root.isConnected))
    return returnTarget(entry.within);
  for (const around of entry.trail) {
    if (!around.isConnected) continue;
    if (!scope.contains(around)) break;
    const items = tabbables(around);
    if (items.length === 0) continue;
    if (!opener?.isConnected) return items[0];
    const after = items.find(
      (el) =>
        opener.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING,
    );
    return after ?? items[items.length - 1];
  }
  return null;
}
