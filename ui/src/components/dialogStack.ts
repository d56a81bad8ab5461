/**
 * The open dialogs (and side panels) and the keyboard focus of the whole
 * window, kept by one object that the application makes when it mounts.
 *
 * Dialogs: the newest on top. Only the one on top takes keys: the page and
 * every dialog under it are inert while it is open, Tab and Shift+Tab go
 * round its own controls and Escape is its own. When it closes, the focus
 * goes back to what opened it or, when that is gone or disabled, to the
 * nearest control around the place where it was.
 *
 * Focus: when the focused control leaves the page (taken out, hidden or
 * disabled), the focus goes to the nearest control around the place where
 * it was — the row's next control, else one of the list around it, else one
 * of its section — and never falls to the document's body, where the next
 * Tab would start again from the top. Inside a dialog it stays inside.
 *
 * Dialogs are drawn in one layer, a child of the document body beside the
 * application's root, so that "everything but the top dialog" is a matter of
 * the body's children and of the dialogs in the layer. The toast is drawn in
 * the layer as well, above the dialogs and never inert.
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
  /**
   * When the dialog was first drawn (from `nextOrder`). A dialog drawn in
   * the same commit as the one that holds it registers first, as React runs
   * the inner effects first; this keeps the inner one on top all the same.
   */
  order: number;
}

export interface DialogStack {
  /** The layer the dialogs are drawn in, made on first use. */
  layer(): HTMLElement;
  /** A number that orders dialogs by when they were first drawn. */
  nextOrder(): number;
  /** The opener of a dialog that opens now. */
  currentOpener(): HTMLElement | null;
  /** Registers a dialog that has just been drawn; returns its closing. */
  openDialog(d: OpenDialog): () => void;
  /** Starts listening to the document's keys, focus and changes. */
  attach(): void;
  /** Stops listening; dialogs still open stay registered. */
  detach(): void;
  /** Forgets every dialog and takes the layer away. */
  reset(): void;
}

/** Where a control that left the page stood: its neighbours, by parent. */
type Anchors = Map<Node, { prev: Node | null; next: Node | null }>;

interface Entry extends OpenDialog {
  /** The opener's ancestors, nearest first, up to its page section. */
  trail: HTMLElement[];
  /** Where the opener stood when it was taken out of the page. */
  anchors: Anchors;
  /** The dialog on top when this one opened, when the opener sat in it. */
  within: Entry | null;
  closed: boolean;
}

const LAYER_ID = "kv-dialog-layer";
// Marks the inert attributes set here, so that only those are taken away.
const MARK = "data-kv-inert";
const FOCUSABLE =
  'a[href], area[href], button, input:not([type="hidden"]), select, textarea, iframe, summary, [tabindex], [contenteditable]:not([contenteditable="false"])';
// Where a page section ends, for the search of a control near a lost one.
const SECTION = `main, nav, aside, [role="dialog"], #${LAYER_ID}`;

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

const follows = (a: Node, b: Node) =>
  (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;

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

/** The ancestors of `el`, nearest first, up to its page section. */
function trailOf(el: HTMLElement | null): HTMLElement[] {
  const trail: HTMLElement[] = [];
  for (let p = el?.parentElement; p && p !== p.ownerDocument.body;) {
    trail.push(p);
    if (p.matches(SECTION)) break;
    p = p.parentElement;
  }
  return trail;
}

/**
 * Notes where `lost` stood, from the changes that took it out; a control
 * whose ancestors were not known (a dialog's opener taken out as the dialog
 * was drawn) learns them here.
 */
function noteRemoval(
  records: readonly MutationRecord[],
  lost: Node | null,
  anchors: Anchors,
  trail: HTMLElement[],
) {
  if (!lost) return;
  for (const r of records) {
    if (r.type !== "childList") continue;
    for (const node of r.removedNodes)
      if (node === lost || node.contains(lost)) {
        anchors.set(r.target, {
          prev: r.previousSibling,
          next: r.nextSibling,
        });
        if (trail.length === 0 && r.target instanceof HTMLElement)
          trail.push(r.target, ...trailOf(r.target));
      }
  }
}

/**
 * The control nearest to where `lost` stood inside `scope`: searched in its
 * ancestors from the nearest out, the first control after its place (the
 * row's next control), else the last one before it.
 */
function nearest(
  lost: HTMLElement | null,
  trail: readonly HTMLElement[],
  anchors: Anchors,
  scope: HTMLElement,
): HTMLElement | null {
  for (const around of trail) {
    if (!around.isConnected) continue;
    if (!scope.contains(around)) break;
    if (around.closest("[inert]") || !visible(around)) continue;
    const items = tabbables(around);
    if (items.length === 0) continue;
    let after: HTMLElement | undefined;
    const anchor = anchors.get(around);
    const prev = anchor?.prev?.parentNode === around ? anchor.prev : null;
    const next = anchor?.next?.parentNode === around ? anchor.next : null;
    if (lost?.isConnected && around.contains(lost))
      after = items.find((el) => follows(lost, el) && !lost.contains(el));
    else if (prev)
      after = items.find((el) => follows(prev, el) && !prev.contains(el));
    else if (next)
      after = items.find(
        (el) => el === next || next.contains(el) || follows(next, el),
      );
    else if (!lost?.isConnected) after = items[0];
    return after ?? items[items.length - 1];
  }
  return null;
}

export function createDialogStack(doc: Document = document): DialogStack {
  const stack: Entry[] = [];
  // Dialogs taken out whose focus is yet to be given back: React may put a
  // dialog back at once (StrictMode runs each effect twice), and then the
  // focus stays where it is.
  const closing = new Set<Entry>();
  let layerEl: HTMLElement | null = null;
  let order = 0;
  let attached = false;
  let observer: MutationObserver | null = null;

  // What the user last pressed or focused. A button that is disabled while
  // its work runs (or WebKit, which does not focus a clicked button) leaves
  // the focus on the body by the time its dialog opens; this still names it.
  let lastTouched: HTMLElement | null = null;
  // The focused control, where it stood, and where it stood when taken out.
  let held: HTMLElement | null = null;
  let heldTrail: HTMLElement[] = [];
  let heldAnchors: Anchors = new Map();
  // The focus moved here from a control that was disabled or hidden.
  let displaced: { from: HTMLElement; to: HTMLElement } | null = null;

  // The top dialog still in the document: one that React has just taken out
  // may wait a moment for its clean-up.
  function topOpen(): Entry | undefined {
    for (let i = stack.length - 1; i >= 0; i--)
      if (stack[i].root.isConnected) return stack[i];
    return undefined;
  }

  function layer(): HTMLElement {
    if (!layerEl) {
      layerEl = doc.getElementById(LAYER_ID) ?? doc.createElement("div");
      layerEl.id = LAYER_ID;
      // Outside the application's root: the texts take its colours here.
      layerEl.className = "text-slate-900 dark:text-slate-100";
    }
    if (!layerEl.isConnected) doc.body.appendChild(layerEl);
    return layerEl;
  }

  function currentOpener(): HTMLElement | null {
    const active = doc.activeElement;
    if (displaced?.from.isConnected && active === displaced.to)
      return displaced.from;
    if (active instanceof HTMLElement && active !== doc.body) return active;
    return lastTouched?.isConnected ? lastTouched : null;
  }

  /** Everything but the top dialog is inert while a dialog is open. */
  function syncInert() {
    const top = topOpen();
    for (const child of [...doc.body.children])
      if (child !== layerEl) setInert(child, top !== undefined);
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
    const active = doc.activeElement;
    const i = active instanceof HTMLElement ? items.indexOf(active) : -1;
    let at: number;
    if (i >= 0) at = (i + (back ? -1 : 1) + n) % n;
    else if (active && active !== panel && panel.contains(active)) {
      // A field out of the Tab order: go on from where it stands.
      const next = items.findIndex((el) => follows(active, el));
      if (back) at = next <= 0 ? n - 1 : next - 1;
      else at = next < 0 ? 0 : next;
    } else at = back ? n - 1 : 0;
    // A control that cannot take the focus after all (hidden where the
    // browser cannot tell us beforehand) is passed over.
    for (let k = 0; k < n; k++) {
      const el = items[(at + (back ? -k : k) + n) % n];
      el.focus();
      if (doc.activeElement === el) return;
    }
    panel.focus();
  }

  function onPointer(e: Event) {
    const t = e.target;
    if (!(t instanceof Element)) return;
    const el = t.closest<HTMLElement>(FOCUSABLE);
    if (el) lastTouched = el;
  }

  function onFocusIn(e: FocusEvent) {
    onPointer(e);
    const t = e.target;
    if (!(t instanceof HTMLElement) || t === doc.body) return;
    if (t !== displaced?.to) displaced = null;
    held = t;
    heldTrail = trailOf(t);
    heldAnchors = new Map();
  }

  // The focus left with nowhere to go: a click beside any control, or a
  // control taken out (which some browsers announce this way).
  function onFocusOut(e: FocusEvent) {
    if (e.relatedTarget === null) queueMicrotask(keepFocus);
  }

  function onChange(records: MutationRecord[]) {
    noteRemoval(records, held, heldAnchors, heldTrail);
    for (const e of stack) noteRemoval(records, e.opener, e.anchors, e.trail);
    // Elements the application adds to the body while a dialog is open (a
    // chart's floating parts) are inert too.
    if (records.some((r) => r.type === "childList" && r.target === doc.body))
      syncInert();
    keepFocus();
  }

  /** Gives the focus a place when the focused control has left the page. */
  function keepFocus() {
    // The browser may tell of a control taken out before the changes that
    // say where it stood have been delivered.
    const pending = observer?.takeRecords();
    if (pending?.length) {
      onChange(pending);
      return;
    }
    const lost = held;
    if (!lost) return;
    const active = doc.activeElement;
    const onBody = !active || active === doc.body;
    if (!onBody && active !== lost) return;
    if (focusable(lost)) {
      // A click beside every control put the focus on the body: the user
      // left the control; it is not ours to take them back.
      if (onBody) held = null;
      return;
    }
    // A button disabled while its work runs, which the browser lets keep
    // the focus: the user's place is kept, and the button comes back.
    if (active === lost && lost.isConnected && visible(lost)) return;
    // A dialog that is closing gives the focus back itself.
    for (const e of [...stack, ...closing])
      if (e.root.contains(lost) && (e.closed || !e.root.isConnected)) return;
    const top = topOpen();
    const scope = top?.panel ?? doc.body;
    const target =
      nearest(lost, heldTrail, heldAnchors, scope) ??
      (top ? top.panel : sectionStart(heldTrail));
    target?.focus();
    // A dialog opened by the control that lost the focus (disabled until
    // its dialog shows) still names that control as its opener.
    if (lost.isConnected && target && doc.activeElement === target)
      displaced = { from: lost, to: target };
  }

  /** The first control of the section at the end of `trail`, or of the page. */
  function sectionStart(trail: readonly HTMLElement[]): HTMLElement | null {
    const section = trail.at(-1);
    const main = doc.querySelector("main");
    for (const scope of [section, main, doc.body])
      if (scope?.isConnected) {
        const first = tabbables(scope)[0];
        if (first) return first;
      }
    return null;
  }

  function attach() {
    if (attached) return;
    attached = true;
    doc.addEventListener("keydown", onKey);
    doc.addEventListener("pointerdown", onPointer, true);
    doc.addEventListener("focusin", onFocusIn, true);
    doc.addEventListener("focusout", onFocusOut, true);
    if (typeof MutationObserver !== "undefined") {
      observer = new MutationObserver(onChange);
      observer.observe(doc.body, {
        childList: true,
        subtree: true,
        attributes: true,
        attributeFilter: ["disabled", "hidden", "class", "style"],
      });
    }
    // The focus may have moved already.
    const active = doc.activeElement;
    if (active instanceof HTMLElement && active !== doc.body) {
      held = active;
      heldTrail = trailOf(active);
    }
  }

  function detach() {
    if (!attached) return;
    attached = false;
    doc.removeEventListener("keydown", onKey);
    doc.removeEventListener("pointerdown", onPointer, true);
    doc.removeEventListener("focusin", onFocusIn, true);
    doc.removeEventListener("focusout", onFocusOut, true);
    observer?.disconnect();
    observer = null;
  }

  function openDialog(d: OpenDialog): () => void {
    attach();
    const under = topOpen() ?? null;
    let opener = d.opener;
    // The opener sat in a dialog that closed as this one was drawn (a
    // confirmation that starts a job with a dialog of its own): where that
    // dialog gives the focus back is where this one returns.
    // An opener taken out as the dialog was drawn (a button shown only while
    // the dialog is closed) is kept: where it stood is learnt from the change.
    const gone = opener?.isConnected
      ? undefined
      : [...closing].reverse().find((e) => e.root.contains(opener));
    if (gone || !opener) {
      const now = gone ? returnTarget(gone) : currentOpener();
      opener = now && !d.root.contains(now) ? now : null;
    }
    const entry: Entry = {
      ...d,
      opener,
      trail: trailOf(opener),
      anchors: new Map(),
      within: under && opener && under.root.contains(opener) ? under : null,
      closed: false,
    };
    // By the order in which they were drawn, not in which they registered.
    let at = stack.length;
    while (at > 0 && stack[at - 1].order > entry.order) at--;
    stack.splice(at, 0, entry);
    syncInert();
    if (topOpen() === entry && !d.panel.contains(doc.activeElement))
      d.panel.focus();
    return () => closeDialog(entry);
  }

  function closeDialog(entry: Entry) {
    const i = stack.indexOf(entry);
    if (i < 0) return;
    const wasTop = topOpen() === entry;
    stack.splice(i, 1);
    entry.closed = true;
    syncInert();
    // A dialog closing under another leaves the focus where it is.
    if (!wasTop) return;
    closing.add(entry);
    queueMicrotask(() => {
      closing.delete(entry);
      // Drawn again at once (the same element): nothing closed.
      if (entry.root.isConnected && stack.some((e) => e.root === entry.root))
        return;
      const active = doc.activeElement;
      const top = topOpen();
      // Something already took the focus where it belongs.
      if (
        active instanceof HTMLElement &&
        active !== doc.body &&
        !entry.root.contains(active) &&
        (!top || top.panel.contains(active)) &&
        focusable(active)
      )
        return;
      const target =
        returnTarget(entry) ?? (top ? top.panel : sectionStart(entry.trail));
      target?.focus();
    });
  }

  /**
   * Where the focus goes when `entry` closes: its opener; when the opener sat
   * in a dialog that has closed as well, where that dialog's focus goes; else
   * the control nearest to the opener's place in its page section (the one
   * after it, or before it, when the opener is still there but disabled).
   */
  function returnTarget(entry: Entry): HTMLElement | null {
    const scope = topOpen()?.panel ?? doc.body;
    const { opener } = entry;
    if (opener && focusable(opener) && scope.contains(opener)) return opener;
    if (entry.within && (entry.within.closed || !entry.within.root.isConnected))
      return returnTarget(entry.within);
    return nearest(opener, entry.trail, entry.anchors, scope);
  }

  function reset() {
    detach();
    for (const e of stack) setInert(e.root, false);
    stack.length = 0;
    closing.clear();
    for (const child of [...doc.body.children]) setInert(child, false);
    layerEl?.remove();
    layerEl = null;
    held = lastTouched = displaced = null;
  }

  return {
    layer,
    nextOrder: () => ++order,
    currentOpener,
    openDialog,
    attach,
    detach,
    reset,
  };
}
