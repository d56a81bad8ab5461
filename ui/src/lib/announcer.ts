import type { Message } from "./messages";

/**
 * What a screen reader hears of the pages' own changes: two live regions,
 * made with the application and kept for its life, one polite (progress,
 * confirmations, page messages) and one assertive (errors).
 *
 * Each message is a new element put into its region, the one before taken
 * out: WebKitGTK raises an event for an added element every time, but for a
 * changed text only sometimes, so the same text twice is read twice as well.
 *
 * The regions sit in the top open dialog while one is open, else in the
 * dialogs' layer: WebKitGTK leaves everything outside an open modal dialog
 * out of the accessibility tree, and a region out of the tree is silent.
 * The application moves them as dialogs open and close (placeLiveRegions).
 *
 * orca, the screen reader of our users, reads no live region at all: an
 * outcome the user must know also moves the focus to where it is written
 * (useFocusOutcome). The regions serve the screen readers that read them.
 */

export type Politeness = "polite" | "assertive";

const HOST_ID = "kv-live-regions";

// Until the application names their place (a component drawn on its own,
// in a unit test): the top open dialog of the dialogs' layer when one is
// there, else that layer, else the body.
function fallback(): HTMLElement {
  const layer = document.getElementById("kv-dialog-layer");
  const open = [
    ...(layer?.querySelectorAll<HTMLElement>("[aria-modal='true']") ?? []),
  ].filter((d) => !d.closest("[inert]"));
  return open.at(-1) ?? layer ?? document.body;
}
let parentOf: () => HTMLElement = fallback;
// The host and its two regions are made together and taken away together.
let live: {
  host: HTMLElement;
  regions: Record<Politeness, HTMLElement>;
} | null = null;

function makeRegion(politeness: Politeness): HTMLElement {
  const el = document.createElement("div");
  el.setAttribute("role", politeness === "assertive" ? "alert" : "status");
  el.setAttribute("aria-live", politeness);
  el.setAttribute("aria-atomic", "true");
  el.dataset.liveRegion = politeness;
  return el;
}

/** The two regions, made (or put back) under their parent when missing. */
function ensure(): Record<Politeness, HTMLElement> {
  if (!live) {
    const host =
      document.getElementById(HOST_ID) ?? document.createElement("div");
    host.id = HOST_ID;
    // Out of sight, still in the accessibility tree.
    host.className = "sr-only";
    const regions = {
      polite: makeRegion("polite"),
      assertive: makeRegion("assertive"),
    };
    host.replaceChildren(regions.polite, regions.assertive);
    live = { host, regions };
  }
  const parent = parentOf();
  if (!live.host.isConnected || live.host.parentElement !== parent) {
    parent.appendChild(live.host);
    // A message of a moment ago (the one that came with the dialog now
    // opening) is said again where the regions went; an older one is no
    // news there and goes.
    for (const [politeness, r] of Object.entries(live.regions)) {
      const text = r.textContent ?? "";
      r.replaceChildren();
      if (text && Date.now() - lastAt[politeness as Politeness] <= CARRY_MS)
        r.append(line(text));
    }
  }
  return live.regions;
}

/** How long a message is still news when the regions move. */
const CARRY_MS = 2000;
const lastAt: Record<Politeness, number> = { polite: 0, assertive: 0 };

function line(text: string): HTMLElement {
  const el = document.createElement("p");
  el.textContent = text;
  return el;
}

/**
 * Makes the regions now, under `parent`, so that they exist before their
 * first text; the application calls it as it mounts.
 */
export function attachLiveRegions(parent: () => HTMLElement): void {
  parentOf = parent;
  ensure();
}

/**
 * Puts the regions where they are heard now (into the top open dialog, or
 * back to the layer); the dialogs call it as one opens or closes.
 */
export function placeLiveRegions(): void {
  if (typeof document === "undefined" || !live) return;
  ensure();
}

/**
 * Reads `text` out: a new element with the text replaces the region's last
 * one, so the same text twice in a row is read twice.
 */
export function announce(text: string, politeness: Politeness = "polite") {
  if (typeof document === "undefined" || !text) return;
  const region = ensure()[politeness];
  region.replaceChildren(line(text));
  lastAt[politeness] = Date.now();
}

/** A message for the user, read out as its tone asks: errors at once. */
export function announceMessage(msg: Message): void {
  announce(msg.text, msg.tone === "error" ? "assertive" : "polite");
}

/** What the regions say now (for tests). */
export function announced(politeness: Politeness = "polite"): string {
  return live?.regions[politeness].textContent ?? "";
}

/** Takes the regions away; the next announcement makes them again. */
export function resetAnnouncer(): void {
  live?.host.remove();
  live = null;
  parentOf = fallback;
}
