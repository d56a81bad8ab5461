import { placeLiveRegions } from "../lib/announcer";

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
 * the layer as well, above the dialogs and never inert; F6 takes the focus to
 * it and back, and dismissing it gives the focus back where the user was.
 *
 * The focus is kept by a small state machine (`FocusState`, `step`): the
 * document's events become `FocusInput`s, each moves the machine from one
 * named state to the next and may name one control to focus. Nothing else
 * keeps focus state, so every case is a row of (state, event) → state.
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
  /** The top open dialog's panel; null while none is open. */
  topPanel(): HTMLElement | null;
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
  /** The focus machine's state, by name (for tests and diagnostics). */
  focusState(): FocusState["name"];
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
/** Marks the toast's region, which F6 reaches from anywhere. */
export const TOAST_REGION = "data-kv-toast";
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

const focusable = (el: HTMLElement): boolean =>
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

/** Where a focused control stands: the control, its ancestors, its place when taken out. */
interface Place {
  el: HTMLElement;
  trail: HTMLElement[];
  anchors: Anchors;
}

/**
 * The focus keeper's states.
 * - `idle`: nothing to keep (no control focused yet, or the user put the
 *   focus on the page by clicking beside every control).
 * - `holding`: a control of the page or of the top dialog has the focus.
 * - `displaced`: the focus was moved to `at` because `from` (still in the
 *   page) became unable to hold it; a dialog opened now names `from`.
 * - `visiting`: the focus is in the toast; `back` is where the user was.
 * - `returning`: dialogs were closed in this turn (`closed`, in the order
 *   they closed); when the turn ends the focus goes back to where the
 *   lowest of them was opened, in one place whatever order they closed in.
 */
export type FocusState =
  | { name: "idle" }
  | { name: "holding"; at: Place }
  | { name: "displaced"; at: Place; from: HTMLElement }
  | { name: "visiting"; at: Place; back: HTMLElement | null }
  | {
      name: "returning";
      at: Place | null;
      closed: { entry: Entry; wasTop: boolean }[];
    };

/**
 * What moves the machine: a control took the focus; the focused control may
 * have left (a change to the page, or the focus dropped to the body); a
 * dialog closed; the turn in which dialogs closed has ended; F6.
 */
export type FocusInput =
  | { type: "focused"; el: HTMLElement }
  | { type: "checked" }
  | { type: "closed"; entry: Entry; wasTop: boolean }
  | { type: "settled" }
  | { type: "f6" };

const placeOf = (el: HTMLElement): Place => ({
  el,
  trail: trailOf(el),
  anchors: new Map(),
});

const heldPlace = (s: FocusState): Place | null =>
  s.name === "idle" ? null : s.at;

export function createDialogStack(doc: Document = document): DialogStack {
  const stack: Entry[] = [];
  let layerEl: HTMLElement | null = null;
  let order = 0;
  let attached = false;
  let observer: MutationObserver | null = null;
  let state: FocusState = { name: "idle" };
  // What the user last pressed or focused: a button that WebKit does not
  // focus on a click, or one that lost the focus before its dialog showed,
  // is still named as that dialog's opener. A record of input, not a state.
  let touched: HTMLElement | null = null;

  // The top dialog still in the document: one that React has just taken out
  // may wait a moment for its clean-up.
  function topOpen(): Entry | undefined {
    for (let i = stack.length - 1; i >= 0; i--)
      if (stack[i].root.isConnected) return stack[i];
    return undefined;
  }

  const scope = () => topOpen()?.panel ?? doc.body;
  const toastRegion = () =>
    layerEl?.querySelector<HTMLElement>(`[${TOAST_REGION}]`) ?? null;
  const inToast = (el: Node) => toastRegion()?.contains(el) ?? false;
  const active = (): HTMLElement | null => {
    const a = doc.activeElement;
    return a instanceof HTMLElement && a !== doc.body ? a : null;
  };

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
    const now = active();
    if (
      state.name === "displaced" &&
      state.from.isConnected &&
      now === state.at.el
    )
      return state.from;
    if (
      state.name === "visiting" &&
      now === state.at.el &&
      state.back?.isConnected
    )
      return state.back;
    if (now) return now;
    return touched?.isConnected ? touched : null;
  }

  /**
   * One transition: the next state and the control to focus, if any. Reads
   * the page; changes nothing (`dispatch` applies the result).
   */
  function step(
    s: FocusState,
    e: FocusInput,
  ): { next: FocusState; focus?: HTMLElement | null } {
    switch (e.type) {
      case "focused": {
        if (s.name === "returning")
          return { next: { ...s, at: placeOf(e.el) } };
        if (s.name === "displaced" && e.el === s.at.el) return { next: s };
        if (inToast(e.el)) {
          if (s.name === "visiting")
            return { next: { ...s, at: placeOf(e.el) } };
          const back = heldPlace(s)?.el ?? null;
          return { next: { name: "visiting", at: placeOf(e.el), back } };
        }
        return { next: { name: "holding", at: placeOf(e.el) } };
      }
      case "checked":
        return lost(s);
      case "closed": {
        const closed = s.name === "returning" ? s.closed : [];
        return {
          next: {
            name: "returning",
            at: heldPlace(s),
            closed: [...closed, { entry: e.entry, wasTop: e.wasTop }],
          },
        };
      }
      case "settled":
        return s.name === "returning" ? settle(s) : { next: s };
      case "f6": {
        const region = toastRegion();
        if (s.name === "visiting") {
          const back = s.back;
          const target =
            back && focusable(back) && scope().contains(back)
              ? back
              : (topOpen()?.panel ?? sectionStart(s.at.trail));
          return { next: s, focus: target };
        }
        const first = region ? tabbables(region)[0] : undefined;
        return { next: s, focus: first ?? null };
      }
    }
  }

  /** The focused control may have left the page: where the focus goes now. */
  function lost(s: FocusState): {
    next: FocusState;
    focus?: HTMLElement | null;
  } {
    // A dialog that is closing gives the focus back itself.
    if (s.name === "idle" || s.name === "returning") return { next: s };
    const el = s.at.el;
    const now = active();
    if (now && now !== el) return { next: s };
    if (focusable(el)) {
      // A click beside every control put the focus on the body: the user
      // left the control; it is not ours to take them back.
      return { next: now ? s : { name: "idle" } };
    }
    // A control the browser lets keep the focus while it cannot take it
    // (WebKit keeps it on a disabled button): the user's place is kept.
    if (now === el && el.isConnected && visible(el)) return { next: s };
    for (const d of stack)
      if (d.root.contains(el) && (d.closed || !d.root.isConnected))
        return { next: s };
    // Leaving the toast: back to where the user was.
    if (
      s.name === "visiting" &&
      s.back &&
      focusable(s.back) &&
      scope().contains(s.back)
    )
      return { next: { name: "holding", at: placeOf(s.back) }, focus: s.back };
    const top = topOpen();
    const target =
      nearest(el, s.at.trail, s.at.anchors, scope()) ??
      (top ? top.panel : sectionStart(s.at.trail));
    if (!target) return { next: { name: "idle" } };
    // A control still in the page (disabled meanwhile) still opens its
    // dialog as the one that lost the focus.
    if (el.isConnected)
      return {
        next: { name: "displaced", at: placeOf(target), from: el },
        focus: target,
      };
    return { next: { name: "holding", at: placeOf(target) }, focus: target };
  }

  /** The turn in which dialogs closed has ended. */
  function settle(s: Extract<FocusState, { name: "returning" }>): {
    next: FocusState;
    focus?: HTMLElement | null;
  } {
    // Drawn again at once (StrictMode runs each effect twice): nothing closed.
    const closed = s.closed.filter(
      ({ entry }) =>
        !(entry.root.isConnected && stack.some((d) => d.root === entry.root)),
    );
    const top = topOpen();
    // Only those above the dialog now on top were in the user's way.
    const above = closed.filter(({ entry }) => !top || entry.order > top.order);
    const back: FocusState = s.at
      ? { name: "holding", at: s.at }
      : { name: "idle" };
    // A dialog closing under another leaves the focus where it is, unless
    // the focused control went meanwhile.
    if (!above.some((c) => c.wasTop)) return lost(back);
    const now = active();
    // Something already took the focus where it belongs.
    if (
      now &&
      !above.some(({ entry }) => entry.root.contains(now)) &&
      (!top || top.panel.contains(now)) &&
      focusable(now)
    )
      return { next: { name: "holding", at: placeOf(now) } };
    const lowest = above.reduce((a, b) =>
      b.entry.order < a.entry.order ? b : a,
    );
    const target =
      returnTarget(lowest.entry) ??
      (top ? top.panel : sectionStart(lowest.entry.trail));
    return target
      ? { next: { name: "holding", at: placeOf(target) }, focus: target }
      : { next: { name: "idle" } };
  }

  function dispatch(e: FocusInput) {
    const { next, focus } = step(state, e);
    state = next;
    if (focus && focus !== active()) focus.focus();
  }

  /** Everything but the top dialog is inert while a dialog is open. */
  function syncInert() {
    const top = topOpen();
    for (const child of [...doc.body.children])
      if (child !== layerEl) setInert(child, top !== undefined);
    for (const e of stack) setInert(e.root, e !== top);
    placeLiveRegions();
  }

  function onKey(e: KeyboardEvent) {
    if (e.defaultPrevented) return;
    if (e.key === "F6" && !e.altKey && !e.ctrlKey && !e.metaKey) {
      const region = toastRegion();
      if (region && tabbables(region).length > 0) {
        e.preventDefault();
        dispatch({ type: "f6" });
      }
      return;
    }
    const top = topOpen();
    if (!top) return;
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
    const now = doc.activeElement;
    const i = now instanceof HTMLElement ? items.indexOf(now) : -1;
    let at: number;
    if (i >= 0) at = (i + (back ? -1 : 1) + n) % n;
    else if (now && now !== panel && panel.contains(now)) {
      // A field out of the Tab order: go on from where it stands.
      const next = items.findIndex((el) => follows(now, el));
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
    if (el) touched = el;
  }

  function onFocusIn(e: FocusEvent) {
    onPointer(e);
    const t = e.target;
    if (t instanceof HTMLElement && t !== doc.body)
      dispatch({ type: "focused", el: t });
  }

  // The focus left with nowhere to go: a click beside any control, or a
  // control taken out (which some browsers announce this way).
  function onFocusOut(e: FocusEvent) {
    if (e.relatedTarget === null) queueMicrotask(check);
  }

  /**
   * Notes where the controls taken out stood; true when a change may have
   * taken the focus from the held control: it went, or it or an element
   * around it changed. A chart redrawing its drawing every frame elsewhere
   * in the page does not make the focus be looked at (and the page be laid
   * out for it) every frame.
   */
  function noteChanges(records: MutationRecord[]): boolean {
    const at = heldPlace(state);
    if (at) noteRemoval(records, at.el, at.anchors, at.trail);
    for (const e of stack) noteRemoval(records, e.opener, e.anchors, e.trail);
    if (state.name === "returning")
      for (const { entry } of state.closed)
        noteRemoval(records, entry.opener, entry.anchors, entry.trail);
    // Elements the application adds to the body while a dialog is open (a
    // chart's floating parts) are inert too.
    if (records.some((r) => r.type === "childList" && r.target === doc.body))
      syncInert();
    const el = at?.el;
    // Only a change that can take the focus from it counts: the control or
    // an element around it changed (its class, style, hidden, disabled), or
    // it was taken out or moved. Elements added or taken out beside it (a
    // dialog drawn in the layer, the live regions moved into it, the rows
    // of a list) leave it where it was; looking at it then would restyle
    // the page before the frame (all of it, when a dialog has just made it
    // inert).
    return (
      !el ||
      !el.isConnected ||
      records.some((r) =>
        r.type === "childList"
          ? [...r.removedNodes].some((n) => n === el || n.contains(el))
          : r.target === el || r.target.contains(el),
      )
    );
  }

  function onChange(records: MutationRecord[]) {
    // A dialog taken out of the page: the live regions go where it gave way.
    if (records.some((r) => r.type === "childList")) placeLiveRegions();
    if (noteChanges(records)) dispatch({ type: "checked" });
  }

  /** Looks whether the focused control has left the page. */
  function check() {
    // The browser may tell of a control taken out before the changes that
    // say where it stood have been delivered.
    const pending = observer?.takeRecords();
    if (pending?.length) noteChanges(pending);
    dispatch({ type: "checked" });
  }

  /** The first control of the section at the end of `trail`, or of the page. */
  function sectionStart(trail: readonly HTMLElement[]): HTMLElement | null {
    const section = trail.at(-1);
    const main = doc.querySelector("main");
    for (const around of [section, main, doc.body])
      if (around?.isConnected) {
        const first = tabbables(around)[0];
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
    const now = active();
    if (now) dispatch({ type: "focused", el: now });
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
    const closing = state.name === "returning" ? state.closed : [];
    const gone = opener?.isConnected
      ? undefined
      : closing
          .map((c) => c.entry)
          .reverse()
          .find((e) => e.root.contains(opener));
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
    // The focus moves in before the page is made inert: focusing lays out
    // what has changed, and after the page's change that would be the
    // restyling of all of it, which the next frame does once anyway. The
    // panel is fixed in the window: nothing to scroll to.
    if (topOpen() === entry && !d.panel.contains(doc.activeElement))
      d.panel.focus({ preventScroll: true });
    syncInert();
    return () => closeDialog(entry);
  }

  function closeDialog(entry: Entry) {
    const i = stack.indexOf(entry);
    if (i < 0) return;
    // In the user's way: nothing open above it. Whether its own element is
    // still drawn depends on the order of the clean-up, which is not ours.
    const wasTop = stack.slice(i + 1).every((e) => !e.root.isConnected);
    stack.splice(i, 1);
    entry.closed = true;
    syncInert();
    const first = state.name !== "returning";
    dispatch({ type: "closed", entry, wasTop });
    // One settling for every dialog closed in this turn.
    if (first) queueMicrotask(() => dispatch({ type: "settled" }));
  }

  /**
   * Where the focus goes when `entry` closes: its opener; when the opener sat
   * in a dialog that has closed as well, where that dialog's focus goes; else
   * the control nearest to the opener's place in its page section (the one
   * after it, or before it, when the opener is still there but disabled).
   */
  function returnTarget(entry: Entry): HTMLElement | null {
    const within = scope();
    const { opener } = entry;
    if (opener && focusable(opener) && within.contains(opener)) return opener;
    if (entry.within && (entry.within.closed || !entry.within.root.isConnected))
      return returnTarget(entry.within);
    return nearest(opener, entry.trail, entry.anchors, within);
  }

  function reset() {
    detach();
    for (const e of stack) setInert(e.root, false);
    stack.length = 0;
    for (const child of [...doc.body.children]) setInert(child, false);
    layerEl?.remove();
    layerEl = null;
    touched = null;
    state = { name: "idle" };
  }

  return {
    layer,
    topPanel: () => topOpen()?.panel ?? null,
    nextOrder: () => ++order,
    currentOpener,
    openDialog,
    attach,
    detach,
    reset,
    focusState: () => state.name,
  };
}
