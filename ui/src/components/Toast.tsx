import { useToastStore } from "../stores/toast";
import { MessageLine } from "./MessageLine";
import { useAutoClear } from "./useAutoClear";

/** The global toast, above every page. */
export function Toast() {
  const msg = useToastStore((s) => s.msg);
  const clear = useToastStore((s) => s.clear);
  useAutoClear(msg, clear);
  if (!msg) return null;
  return (
    <div className="pointer-events-none fixed inset-x-0 top-4 z-[60] flex justify-center px-4">
      <MessageLine
        msg={msg}
        onDismiss={clear}
        className="pointer-events-auto max-w-xl shadow-lg"
      />
    </div>
  );
}
