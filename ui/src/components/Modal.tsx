import { X } from "lucide-react";
import { useId, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useDialog } from "./useDialog";

interface ModalProps {
  title: ReactNode;
  children: ReactNode;
  footer?: ReactNode;
  /** Shows a close button in the corner; without it the dialog can only be left through its own buttons. */
  onClose?: () => void;
  closeTitle?: string;
  /**
   * What Escape does; by default the same as the close button. A dialog
   * without a close button can name a harmless way out (such as collapsing);
   * without either, Escape leaves it open.
   */
  onEscape?: () => void;
  width?: "sm" | "md" | "lg";
}

const WIDTHS = { sm: "max-w-sm", md: "max-w-lg", lg: "max-w-2xl" } as const;

export function Modal({
  title,
  children,
  footer,
  onClose,
  closeTitle = "关闭",
  onEscape = onClose,
  width = "md",
}: ModalProps) {
  const titleId = useId();
  const { root, panel, layer } = useDialog(onEscape);

  return createPortal(
    <div
      ref={root}
      className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/40 p-4 backdrop-blur-[1px]"
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className={`flex max-h-[90vh] w-full ${WIDTHS[width]} flex-col rounded-xl bg-white shadow-xl ring-1 ring-slate-200 outline-none dark:bg-slate-900 dark:ring-slate-700`}
      >
        <div className="flex items-start justify-between gap-3 border-b border-slate-100 px-5 py-4 dark:border-slate-800">
          <h2 id={titleId} className="text-base font-semibold">
            {title}
          </h2>
          {onClose && (
            <button
              type="button"
              onClick={onClose}
              title={closeTitle}
              aria-label={closeTitle}
              className="rounded p-1 text-slate-400 hover:bg-slate-100 hover:text-slate-600 dark:hover:bg-slate-800"
            >
              <X size={16} />
            </button>
          )}
        </div>
        <div className="overflow-y-auto px-5 py-4 text-sm leading-relaxed">
          {children}
        </div>
        {footer && (
          <div className="flex justify-end gap-2 border-t border-slate-100 px-5 py-3 dark:border-slate-800">
            {footer}
          </div>
        )}
      </div>
    </div>,
    layer,
  );
}
