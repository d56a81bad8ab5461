import { useEffect, useState } from "react";

/** Whether `el`'s content is larger than its box, either way. */
function overflows(el: HTMLElement): boolean {
  return (
    el.scrollHeight > el.clientHeight + 1 || el.scrollWidth > el.clientWidth + 1
  );
}

/**
 * Props for a box that scrolls: while its content overflows it, the box is a
 * Tab stop and a named region, so that a keyboard user can reach it and
 * scroll it with PageDown, the arrows and End (a box of text alone has
 * nothing else the focus could go to). A box that fits its content stays out
 * of the Tab order. Spread the result on the scrolling element.
 */
export function useScrollRegion<T extends HTMLElement>(label: string) {
  const [el, setEl] = useState<T | null>(null);
  const [overflowing, setOverflowing] = useState(false);

  useEffect(() => {
    if (!el) return;
    const measure = () => setOverflowing(overflows(el));
    if (typeof ResizeObserver === "undefined") {
      // Measured at once and after every change of the content.
      const content =
        typeof MutationObserver === "undefined"
          ? null
          : new MutationObserver(measure);
      content?.observe(el, {
        childList: true,
        subtree: true,
        characterData: true,
      });
      measure();
      return () => content?.disconnect();
    }
    // The box's own size changes with the window; its content's with what
    // it holds (a list that grows inside a box of fixed height). Measured
    // where the observer reports, once the frame is laid out: a box opened
    // in a dialog, or one whose chart draws itself, measured at each
    // change, would lay the page out again each time (and restyle all of it
    // while a dialog has just made it inert).
    const sizes = new ResizeObserver(measure);
    // Every element watched reports once when it starts being watched: a
    // change of the content (a child taken out or added) is measured too.
    const watch = () => {
      sizes.disconnect();
      sizes.observe(el);
      for (const child of el.children) sizes.observe(child);
    };
    const content =
      typeof MutationObserver === "undefined"
        ? null
        : new MutationObserver(watch);
    watch();
    content?.observe(el, { childList: true });
    return () => {
      sizes.disconnect();
      content?.disconnect();
    };
  }, [el]);

  return {
    ref: setEl,
    ...(overflowing
      ? { tabIndex: 0, role: "region" as const, "aria-label": label }
      : {}),
  };
}
