import { useLayoutEffect } from "react";
import { attachLiveRegions, resetAnnouncer } from "../lib/announcer";
import { useDialogStack } from "./dialogStackContext";

/**
 * Makes the application's two live regions as it mounts: in the top open
 * dialog while one is open (WebKitGTK leaves all else out of the tree), in
 * the dialogs' layer otherwise. The dialogs move them as they open and close.
 */
export function LiveRegions() {
  const stack = useDialogStack();
  useLayoutEffect(() => {
    attachLiveRegions(() => stack.topPanel() ?? stack.layer());
    return resetAnnouncer;
  }, [stack]);
  return null;
}
