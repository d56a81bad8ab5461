import { createContext, useContext } from "react";
import { createDialogStack, type DialogStack } from "./dialogStack";

/** The application's dialog stack; see DialogStackProvider. */
export const DialogStackContext = createContext<DialogStack | null>(null);

// A component drawn on its own (in a unit test) shares one stack, made when
// the first dialog asks for it; resetSharedDialogStack makes a new one.
let shared: DialogStack | null = null;

/** Forgets the shared stack and starts a new one, listening at once. */
export function resetSharedDialogStack() {
  shared?.reset();
  shared = null;
  if (typeof document === "undefined") return;
  shared = createDialogStack();
  shared.attach();
}

/** The dialog stack of the application this component is part of. */
export function useDialogStack(): DialogStack {
  const own = useContext(DialogStackContext);
  if (own) return own;
  shared ??= createDialogStack();
  shared.attach();
  return shared;
}
