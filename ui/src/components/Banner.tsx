import { MessageLine } from "./MessageLine";
import { useAutoClear } from "./useAutoClear";

/** A page's message line; a success message clears itself after a few seconds. */
export function Banner({ msg, onClear }: { msg: string; onClear: () => void }) {
  useAutoClear(msg, onClear);
  if (!msg) return null;
  return <MessageLine msg={msg} onDismiss={onClear} className="mb-4" />;
}
