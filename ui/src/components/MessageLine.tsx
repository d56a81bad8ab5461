import { AlertTriangle, CheckCircle2, Info, XCircle, X } from "lucide-react";
import type { Message, Tone } from "../lib/messages";
import { boundedName } from "../lib/names";
import { useId } from "react";
import { useAnnounce, useAnnounceMessage } from "./useAnnounce";
import { useFocusOutcome } from "./useFocusOutcome";

const STYLES: Record<Tone, string> = {
  error:
    "bg-rose-50 text-rose-700 ring-rose-200 dark:bg-rose-950/60 dark:text-rose-300 dark:ring-rose-900",
  success:
    "bg-emerald-50 text-emerald-700 ring-emerald-200 dark:bg-emerald-950/60 dark:text-emerald-300 dark:ring-emerald-900",
  warning:
    "bg-amber-50 text-amber-800 ring-amber-200 dark:bg-amber-950/60 dark:text-amber-300 dark:ring-amber-900",
  info: "bg-sky-50 text-sky-700 ring-sky-200 dark:bg-sky-950/60 dark:text-sky-300 dark:ring-sky-900",
};

const ICONS = {
  error: XCircle,
  success: CheckCircle2,
  warning: AlertTriangle,
  info: Info,
} as const;

/**
 * One message, styled by its tone. The line itself is no live region (a
 * region that arrives already filled is read by few screen readers): it is
 * read out through the application's live regions, once per new message —
 * a new message of the same text too, as the same failure after a retry is
 * news — unless the owner does that itself (`announced`).
 *
 * The line of an outcome the user must know (`focus`) also takes the focus
 * for each new message, as an alert named by its text: orca, the screen
 * reader on WebKitGTK, speaks what takes the focus, and neither a live
 * region nor a text field that a script focuses.
 */
export function MessageLine({
  msg,
  onDismiss,
  className = "",
  id,
  announced = false,
  steady = false,
  focus = false,
}: {
  msg: Message;
  onDismiss?: () => void;
  className?: string;
  /** For a field that this message is about (`aria-describedby`). */
  id?: string;
  /** The owner reads the message out itself. */
  announced?: boolean;
  /**
   * The message is made as the line is drawn (a state shown, such as a load
   * that failed), not by an attempt: read once per text, not per drawing.
   */
  steady?: boolean;
  /** The line takes the focus for each new message. */
  focus?: boolean;
}) {
  const { tone, text } = msg;
  const Icon = ICONS[tone];
  const politeness = tone === "error" ? "assertive" : "polite";
  useAnnounce(announced || !steady ? "" : text, politeness);
  useAnnounceMessage(announced || steady ? null : msg);
  const ref = useFocusOutcome<HTMLDivElement>(focus ? msg : null);
  const textId = useId();
  return (
    <div
      ref={ref}
      id={id}
      {...(focus && {
        tabIndex: -1,
        role: "alert",
        "aria-labelledby": textId,
      })}
      data-tone={tone}
      className={`flex items-start gap-2 rounded-lg px-3 py-2 text-sm ring-1 ${STYLES[tone]} ${className}`}
    >
      <Icon size={16} className="mt-0.5 shrink-0" aria-hidden />
      <span
        id={textId}
        className="min-w-0 flex-1 break-words whitespace-pre-line"
      >
        {text}
      </span>
      {onDismiss && (
        <button
          type="button"
          onClick={onDismiss}
          // Two lines may be shown at once (the page's and the toast).
          aria-label={`关闭提示：${boundedName(text, 20)}`}
          className="shrink-0 opacity-60 hover:opacity-100"
        >
          <X size={14} />
        </button>
      )}
    </div>
  );
}
