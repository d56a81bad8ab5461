import type { Message } from "../lib/messages";
import { MessageLine } from "./MessageLine";
import { useAnnounceMessage } from "./useAnnounce";
import { useAutoClear } from "./useAutoClear";

/** A page's message line; a success message clears itself after a few seconds. */
export function Banner({
  msg,
  onClear,
  clearMs,
  className = "mb-4",
}: {
  msg: Message | null;
  onClear: () => void;
  clearMs?: number;
  className?: string;
}) {
  useAutoClear(msg, onClear, clearMs);
  useAnnounceMessage(msg);
  if (!msg) return null;
  return (
    <MessageLine
      msg={msg}
      onDismiss={onClear}
      className={className}
      announced
    />
  );
}
