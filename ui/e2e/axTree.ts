import type { Page } from "playwright-core";

/**
 * The page as a screen reader gets it: Chromium's accessibility tree, read
 * through the DevTools protocol, and the rules a listener needs of it.
 */

export interface AxNode {
  id: string;
  role: string;
  name: string;
  description: string;
  /** A heading's level; 0 for anything else. */
  level: number;
  invalid: boolean;
  /** "polite" or "assertive" for a live region's root; "" otherwise. */
  live: string;
  /** The DOM node behind it, the same across readings. */
  domId: number | undefined;
  /** It has the focus. */
  focused: boolean;
  children: AxNode[];
}

interface RawValue {
  type: string;
  value?: unknown;
}
interface RawNode {
  nodeId: string;
  ignored: boolean;
  role?: RawValue;
  name?: RawValue;
  description?: RawValue;
  properties?: { name: string; value: RawValue }[];
  childIds?: string[];
  backendDOMNodeId?: number;
}

/**
 * The tree as it is now, its root first. Ignored nodes (hidden, inert
 * behind a modal dialog) are left out; their children stay in place.
 */
export async function readAxTree(page: Page): Promise<AxNode> {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send("Accessibility.enable");
    const { nodes } = (await cdp.send("Accessibility.getFullAXTree")) as {
      nodes: RawNode[];
    };
    const byId = new Map(nodes.map((n) => [n.nodeId, n]));
    const text = (v: RawValue | undefined) =>
      v?.value === undefined || v.value === null ? "" : String(v.value);
    const prop = (n: RawNode, name: string) =>
      n.properties?.find((p) => p.name === name)?.value;
    const build = (n: RawNode): AxNode[] => {
      const children = (n.childIds ?? []).flatMap((c) => {
        const child = byId.get(c);
        return child ? build(child) : [];
      });
      if (n.ignored) return children;
      const live = text(prop(n, "live"));
      return [
        {
          id: n.nodeId,
          role: text(n.role),
          name: text(n.name).trim(),
          description: text(n.description).trim(),
          level: Number(text(prop(n, "level")) || 0),
          invalid: ["true", "spelling", "grammar"].includes(
            text(prop(n, "invalid")),
          ),
          live: live === "off" ? "" : live,
          domId: n.backendDOMNodeId,
          focused: text(prop(n, "focused")) === "true",
          children,
        },
      ];
    };
    const root = nodes[0];
    return build(root)[0];
  } finally {
    await cdp.detach();
  }
}

/**
 * From now on, notes every text that a live region of the page takes on: a
 * change inside a region that was there before the change (an element
 * inserted already filled is not one). Two announcements of one step may
 * follow each other closely, the second replacing the first; both count.
 */
export async function recordAnnouncements(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __kvSaid?: string[] };
    if (w.__kvSaid) return;
    const said: string[] = (w.__kvSaid = []);
    const LIVE =
      '[aria-live]:not([aria-live="off"]), [role="status"], [role="alert"], [role="log"]';
    new MutationObserver((records) => {
      for (const r of records) {
        const at =
          r.target instanceof Element ? r.target : r.target.parentElement;
        const region = at?.closest(LIVE);
        if (region) said.push(region.textContent ?? "");
      }
    }).observe(document.body, {
      subtree: true,
      childList: true,
      characterData: true,
    });
  });
}

/** How many texts the live regions have taken on so far. */
export const announcementCount = (page: Page) =>
  page.evaluate(
    () => (window as unknown as { __kvSaid?: string[] }).__kvSaid?.length ?? 0,
  );

/** The texts the live regions took on after the first `from`. */
export const announcementsSince = (page: Page, from: number) =>
  page.evaluate(
    (n) =>
      (window as unknown as { __kvSaid?: string[] }).__kvSaid?.slice(n) ?? [],
    from,
  );

/** Every node of the tree in document order. */
export function walk(root: AxNode): AxNode[] {
  const out: AxNode[] = [];
  const go = (n: AxNode) => {
    out.push(n);
    n.children.forEach(go);
  };
  go(root);
  return out;
}

/** The text a node holds: its own name and its descendants' text. */
export function textOf(n: AxNode): string {
  if (n.role === "StaticText") return n.name;
  return n.children.map(textOf).join("");
}

/** Roles a user operates or reaches by name. */
const CONTROLS = new Set([
  "button",
  "checkbox",
  "combobox",
  "textbox",
  "searchbox",
  "link",
  "tab",
  "radio",
  "switch",
  "slider",
  "spinbutton",
  "listbox",
  "menuitem",
  "DisclosureTriangle",
  "dialog",
  "alertdialog",
  "progressbar",
]);

/** A name longer than this is read out before anything else can be heard. */
export const MAX_NAME = 60;

export interface ViewExpectations {
  /** The window's title, read first on every page change. */
  title?: string;
  /** A field that must be marked invalid and described by this text. */
  fieldError?: { field: string | RegExp; text: string };
  /** A text that a live region must now hold. */
  announces?: string;
  /** Nodes that must be there, by role and name. */
  has?: { role: string; name: RegExp }[];
}

const matches = (name: string, want: string | RegExp) =>
  typeof want === "string" ? name === want : want.test(name);

/**
 * What a listener cannot use in the view `now` (a step after `before`): a
 * control without a name, one whose name is too long or shared with
 * another control, a heading that skips a level, a field marked invalid
 * without a description, a status line that arrived already filled (which
 * few screen readers read, unless it takes the focus as it comes), and
 * whatever `want` asks for that is missing.
 */
export function viewProblems(
  now: AxNode,
  before: AxNode | null,
  want: ViewExpectations,
  /** What the live regions said since the view before. */
  said: readonly string[] = [],
): string[] {
  const all = walk(now);
  const problems: string[] = [];
  const controls = all.filter((n) => CONTROLS.has(n.role));
  const names = new Map<string, number>();
  for (const c of controls) {
    const chars = [...c.name].length;
    if (c.name === "") problems.push(`a ${c.role} without a name`);
    else if (chars > MAX_NAME)
      problems.push(
        `a ${c.role} named with ${chars} characters: "${[...c.name].slice(0, 30).join("")}…"`,
      );
    if (c.name !== "" && c.role !== "dialog")
      names.set(c.name, (names.get(c.name) ?? 0) + 1);
  }
  for (const [name, n] of names)
    if (n > 1) problems.push(`${n} controls named "${name.slice(0, 60)}"`);

  let previous = 0;
  for (const h of all.filter((n) => n.role === "heading")) {
    if (h.level > Math.max(previous, 1) + 1)
      problems.push(
        `heading h${h.level} "${h.name.slice(0, 30)}" after h${previous}`,
      );
    previous = h.level;
  }

  for (const f of all.filter((n) => n.invalid && CONTROLS.has(n.role)))
    if (!f.description)
      problems.push(`field "${f.name}" is invalid with no description`);

  const regions = all.filter((n) => n.live !== "");
  const earlier = new Set(
    before ? walk(before).map((n) => n.domId) : all.map((n) => n.domId),
  );
  for (const s of all.filter((n) => n.role === "status" || n.role === "alert"))
    if (!earlier.has(s.domId) && !s.focused && textOf(s).trim() !== "")
      problems.push(
        `a ${s.role} that arrived already filled: "${textOf(s).slice(0, 40)}"`,
      );

  if (want.title !== undefined && now.name !== want.title)
    problems.push(`window title "${now.name}", not "${want.title}"`);
  if (want.fieldError) {
    const { field, text } = want.fieldError;
    const fields = controls.filter((c) => matches(c.name, field));
    if (fields.length === 0) problems.push(`no field named ${String(field)}`);
    else if (!fields.some((f) => f.invalid && f.description.includes(text)))
      problems.push(
        `field ${String(field)} is not marked invalid and described by "${text}"`,
      );
  }
  for (const h of want.has ?? [])
    if (!all.some((n) => n.role === h.role && h.name.test(n.name)))
      problems.push(`no ${h.role} named ${String(h.name)}`);
  if (want.announces !== undefined) {
    const heard = [...said, ...regions.map(textOf)];
    if (!heard.some((t) => t.includes(want.announces!)))
      problems.push(
        `"${want.announces}" went through no live region (they said "${heard.join(" | ")}")`,
      );
  }
  return problems;
}
