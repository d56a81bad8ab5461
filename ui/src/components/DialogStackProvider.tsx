import { useLayoutEffect, useState, type ReactNode } from "react";
import { createDialogStack } from "./dialogStack";
import { DialogStackContext } from "./dialogStackContext";

/**
 * Makes the dialog stack with the application: it listens to the document
 * while the application is mounted and is gone with it.
 */
export function DialogStackProvider({ children }: { children: ReactNode }) {
  const [stack] = useState(() => createDialogStack());
  useLayoutEffect(() => {
    stack.attach();
    return () => stack.detach();
  }, [stack]);
  return (
    <DialogStackContext.Provider value={stack}>
      {children}
    </DialogStackContext.Provider>
  );
}
