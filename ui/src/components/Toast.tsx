import { createPortal } from "react-dom";
import { useToastStore } from "../stores/toast";
import { TOAST_REGION } from "./dialogStack";
import { useDialogStack } from "./dialogStackContext";
import { MessageLine } from "./MessageLine";
import { useAnnounceMessage } from "./useAnnounce";
import { useAutoClear } from "./useAutoClear";

/**
 * The global toast, above every page and every dialog: drawn in the dialogs'
 * layer, where an open dialog makes nothing inert but the page and the
 * dialogs under it, so its dismiss button takes a click.
 * Its messages are read out through the live regions. F6 takes the focus to
 * it from anywhere, an open dialog included, and back (see dialogStack).
 */
export function Toast() {
  const msg = useToastStore((s) => s.msg);
  const clear = useToastStore((s) => s.clear);
  const layer = useDialogStack().layer();
  useAutoClear(msg, clear);
  useAnnounceMessage(msg);
  return createPortal(
    <div
      {...{ [TOAST_REGION]: "" }}
      className="pointer-events-none fixed inset-x-0 top-4 z-[60] flex justify-center px-4"
    >
      {msg && (
        <MessageLine
          msg={msg}
          onDismiss={clear}
          announced
          className="pointer-events-auto max-w-xl shadow-lg"
        />
      )}
    </div>,
    layer,
  );
}
