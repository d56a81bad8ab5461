import { useLayoutEffect, useRef, type RefObject } from "react";

/**
 * Moves the focus to where an outcome is written (the first invalid field,
 * an outcome line, a button named with the outcome) each time `outcome`
 * becomes a new value: orca, the screen reader on WebKitGTK, speaks focus
 * moves and the name and description of what takes the focus, and no live
 * region. Only for outcomes the user must know, never for progress steps.
 * A field that has the focus already is given it again (blurred first), so
 * that the same failure twice is spoken twice.
 */
export function useFocusOutcome<T extends HTMLElement>(
  outcome: unknown,
): RefObject<T | null> {
  const ref = useRef<T>(null);
  const seen = useRef<unknown>(null);
  useLayoutEffect(() => {
    if (outcome === seen.current) return;
    seen.current = outcome;
    const el = ref.current;
    if (!outcome || !el) return;
    if (el.ownerDocument.activeElement === el) el.blur();
    el.focus();
  }, [outcome]);
  return ref;
}
