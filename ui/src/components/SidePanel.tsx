import type { ReactNode } from "react";
import { createPortal } from "react-dom";
import { ErrorBoundary } from "./ErrorBoundary";
import { useDialog } from "./useDialog";

/**
 * A panel along the window's right edge that keeps the focus as a dialog
 * does: Escape or a click beside it closes it.
 */
export function SidePanel({
  label,
  onClose,
  children,
}: {
  label: string;
  onClose: () => void;
  children: ReactNode;
}) {
  const { root, panel, layer } = useDialog(onClose);
  return createPortal(
    <div ref={root} className="fixed inset-0 z-40">
      <div
        className="absolute inset-0 bg-slate-900/20"
        aria-hidden
        onClick={onClose}
      />
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        className="absolute inset-y-0 right-0 w-[560px] max-w-full bg-slate-50 p-4 shadow-2xl ring-1 ring-slate-200 outline-none dark:bg-slate-950 dark:ring-slate-800"
      >
        <ErrorBoundary area="面板内容">{children}</ErrorBoundary>
      </div>
    </div>,
    layer,
  );
}
