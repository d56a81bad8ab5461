import { useLayoutEffect } from "react";
import { attachLiveRegions, resetAnnouncer } from "../lib/announcer";
import { useDialogStack } from "./dialogStackContext";

/**
 * Makes the application's two live regions as it mounts, in the dialogs'
 * layer, which no open dialog makes inert.
 */
export function LiveRegions() {
  const stack = useDialogStack();
  useLayoutEffect(() => {
    attachLiveRegions(() => stack.layer());
    return resetAnnouncer;
  }, [stack]);
  return null;
}
