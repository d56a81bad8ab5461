import { X } from "lucide-react";
import { useEffect, useId, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { boundedName } from "../lib/names";
import { ErrorBoundary } from "./ErrorBoundary";
import { useDialog } from "./useDialog";
import { useScrollRegion } from "./useScrollRegion";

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
  /** Names the body when it scrolls and so takes the focus; by default the title. */
  bodyLabel?: string;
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
  bodyLabel,
}: ModalProps) {
  const titleId = useId();
  const { root, panel, layer } = useDialog(onEscape);
  const fullTitle = typeof title === "string" ? title : undefined;
  const body = useScrollRegion<HTMLDivElement>(
    boundedName(bodyLabel ?? fullTitle ?? "对话框内容"),
  );
  const [titleCut, titleRef] = useClipped(fullTitle);

  // The backdrop only dims: a blur of the whole window behind cost about a
  // frame of painting each time a dialog opened.
  return createPortal(
    <div
      ref={root}
      className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/40 p-4"
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        // A title of user text is read first on opening: the name keeps
        // to its start, and the title in the body has all of it.
        aria-label={
          fullTitle !== undefined ? boundedName(fullTitle) : undefined
        }
        aria-labelledby={fullTitle !== undefined ? undefined : titleId}
        tabIndex={-1}
        className={`flex max-h-[90vh] w-full ${WIDTHS[width]} flex-col rounded-xl bg-white shadow-xl ring-1 ring-slate-200 outline-none dark:bg-slate-900 dark:ring-slate-700`}
      >
        <div className="flex items-start justify-between gap-3 border-b border-slate-100 px-5 py-4 dark:border-slate-800">
          {/* A title of user text (a question) may be of any length: it
              keeps to two lines, so that the body keeps its room, and gives
              the whole text on hover and, when cut, at the body's top. */}
          <h2
            id={titleId}
            ref={titleRef}
            title={fullTitle}
            className="line-clamp-2 min-w-0 flex-1 text-base font-semibold wrap-anywhere"
          >
            {title}
          </h2>
          {onClose && (
            <button
              type="button"
              onClick={onClose}
              title={closeTitle}
              aria-label={closeTitle}
              className="shrink-0 rounded p-1 text-slate-400 hover:bg-slate-100 hover:text-slate-600 dark:hover:bg-slate-800"
            >
              <X size={16} />
            </button>
          )}
        </div>
        <div
          {...body}
          className="overflow-y-auto px-5 py-4 text-sm leading-relaxed focus-visible:-outline-offset-2"
        >
          {titleCut && (
            <details className="mb-3 text-xs text-slate-500 dark:text-slate-400">
              <summary className="cursor-pointer">完整标题</summary>
              <p className="mt-1 whitespace-pre-wrap wrap-anywhere">
                {fullTitle}
              </p>
            </details>
          )}
          <ErrorBoundary area="对话框内容">{children}</ErrorBoundary>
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

/** Whether the element given to the setter cuts its text; measured again as it resizes. */
function useClipped(text: string | undefined) {
  const [el, setEl] = useState<HTMLHeadingElement | null>(null);
  const [on, setOn] = useState(false);
  useEffect(() => {
    if (!el || text === undefined) return;
    const measure = () => setOn(el.scrollHeight > el.clientHeight + 1);
    if (typeof ResizeObserver === "undefined") {
      measure();
      return;
    }
    // The observer's first report comes once the dialog's first frame is
    // laid out; measured here, the page (made inert as the dialog opened)
    // would be restyled and laid out before that frame as well.
    const sizes = new ResizeObserver(measure);
    sizes.observe(el);
    return () => sizes.disconnect();
  }, [el, text]);
  return [on && text !== undefined, setEl] as const;
}
