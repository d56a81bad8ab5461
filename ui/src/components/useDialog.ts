import { useLayoutEffect, useRef, useState } from "react";
import { useDialogStack } from "./dialogStackContext";

/**
 * Makes the element under `root` a modal dialog while it is mounted: the
 * focus moves into `panel`, stays in it, Escape calls `onEscape` (when
 * given) and the page behind takes no keys; on close the focus goes back
 * (see dialogStack). Draw `root` in `layer`.
 */
export function useDialog(onEscape?: () => void) {
  const stack = useDialogStack();
  const root = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const escape = useRef(onEscape);
  useLayoutEffect(() => {
    escape.current = onEscape;
  });
  // Read before a field of the dialog can take the focus; the order is taken
  // as the dialog is first drawn, the outer one of a pair drawn together first.
  const [{ opener, order }] = useState(() => ({
    opener: stack.currentOpener(),
    order: stack.nextOrder(),
  }));
  // Registered in the commit that draws it, before any later effect (or a
  // field's autofocus handler) can look for the top dialog.
  useLayoutEffect(() => {
    if (!root.current || !panel.current) return;
    return stack.openDialog({
      root: root.current,
      panel: panel.current,
      escape: () => escape.current,
      opener,
      order,
    });
  }, [stack, opener, order]);
  return { root, panel, layer: stack.layer() };
}
