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
  /** A new object or text for each outcome; null while there is none. */
  outcome: object | string | null,
  /** The element's own ref, when the owner has one already. */
  given?: RefObject<T | null>,
): RefObject<T | null> {
  const own = useRef<T>(null);
  const ref = given ?? own;
  const seen = useRef<object | string | null>(null);
  useLayoutEffect(() => {
    if (outcome === seen.current) return;
    seen.current = outcome;
    const el = ref.current;
    if (!outcome || !el) return;
    if (el.ownerDocument.activeElement === el) el.blur();
    el.focus();
  }, [outcome, ref]);
  return ref;
}
