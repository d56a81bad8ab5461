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
    // The box's own size changes with the window; its content's with what
    // it holds (a list that grows inside a box of fixed height).
    const sizes =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver(measure);
    const watch = () => {
      if (!sizes) return;
      sizes.disconnect();
      sizes.observe(el);
      for (const child of el.children) sizes.observe(child);
    };
    const content =
      typeof MutationObserver === "undefined"
        ? null
        : new MutationObserver(() => {
            watch();
            measure();
          });
    watch();
    content?.observe(el, {
      childList: true,
      subtree: true,
      characterData: true,
    });
    measure();
    return () => {
      sizes?.disconnect();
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
