import type { Message } from "./messages";

/**
 * What a screen reader hears of the pages' own changes: two live regions,
 * made with the application and kept for its life, one polite (progress,
 * confirmations, page messages) and one assertive (errors). A region reads
 * out a change of its text; an element that arrives already filled is read
 * by few screen readers, so every message goes through here instead of
 * relying on the role of the line that shows it.
 *
 * The application puts the regions in the dialogs' layer: an open dialog
 * makes the rest of the page inert, and an inert region is silent.
 */

export type Politeness = "polite" | "assertive";

const HOST_ID = "kv-live-regions";

// Until the application names their place: its dialogs' layer when one is
// there (a component drawn on its own, in a unit test), else the body.
const fallback = () =>
  document.getElementById("kv-dialog-layer") ?? document.body;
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
  if (!live.host.isConnected) parentOf().appendChild(live.host);
  return live.regions;
}

/**
 * Makes the regions now, under `parent`, so that they exist before their
 * first text; the application calls it as it mounts.
 */
export function attachLiveRegions(parent: () => HTMLElement): void {
  parentOf = parent;
  const wanted = parent();
  if (live && live.host.parentElement !== wanted) live.host.remove();
  ensure();
}

/**
 * Reads `text` out. The same text twice in a row is read twice: the region
 * gets a changed text (a trailing no-break space) either way.
 */
export function announce(text: string, politeness: Politeness = "polite") {
  if (typeof document === "undefined" || !text) return;
  const el = ensure()[politeness];
  el.textContent = el.textContent === text ? `${text}\u00a0` : text;
}

/** A message for the user, read out as its tone asks: errors at once. */
export function announceMessage(msg: Message): void {
  announce(msg.text, msg.tone === "error" ? "assertive" : "polite");
}

/** What the regions say now (for tests). */
export function announced(politeness: Politeness = "polite"): string {
  return (live?.regions[politeness].textContent ?? "").replace(/\u00a0$/, "");
}

/** Takes the regions away; the next announcement makes them again. */
export function resetAnnouncer(): void {
  live?.host.remove();
  live = null;
  parentOf = fallback;
}
