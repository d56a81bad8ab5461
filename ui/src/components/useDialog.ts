import { useEffect, useRef, useState } from "react";
import { currentOpener, openDialog } from "./dialogStack";

/**
 * Makes the element under `root` a modal dialog while it is mounted: the
 * focus moves into `panel`, stays in it, Escape calls `onEscape` (when
 * given) and the page behind takes no keys; on close the focus goes back
 * (see dialogStack). Draw `root` in `dialogLayer()`.
 */
export function useDialog(onEscape?: () => void) {
  const root = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const escape = useRef(onEscape);
  useEffect(() => {
    escape.current = onEscape;
  });
  // Read before a field of the dialog can take the focus.
  const [opener] = useState(currentOpener);
  useEffect(() => {
    if (!root.current || !panel.current) return;
    return openDialog({
      root: root.current,
      panel: panel.current,
      escape: () => escape.current,
      opener,
    });
  }, [opener]);
  return { root, panel };
}
