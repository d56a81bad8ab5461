import { createDevserverTransport, devserverToken } from "./devserver";
import { createMockTransport } from "./mock";
import { createNativeTransport, nativeHandler } from "./native";
import type { EventCallback, InvokeArgs, Transport, Unlisten } from "./types";

export type {
  BridgeEvent,
  EventCallback,
  InvokeArgs,
  Transport,
  Unlisten,
} from "./types";
export { createMockTransport } from "./mock";
export type { AnyCommands, CommandTable, MockTransport } from "./mock";

let current: Transport | null = null;

/** Native when the window's message handler exists, else the devserver when a token is known, else the mock. */
export function selectTransport(win: Window = window): Transport {
  if (nativeHandler(win)) return createNativeTransport(win);
  const token = devserverToken(win);
  if (token) return createDevserverTransport(token, win);
  return createMockTransport();
}

function transport(): Transport {
  if (!current) current = selectTransport();
  return current;
}

/** Replace the transport (unit tests install a mock). */
export function setTransport(t: Transport | null): void {
  current = t;
}

export function transportKind(): Transport["kind"] {
  return transport().kind;
}

/** Invoke a named command; rejects with the back end's error text. */
export function invoke<T = unknown>(
  cmd: string,
  args: InvokeArgs = {},
): Promise<T> {
  return transport().invoke(cmd, args) as Promise<T>;
}

/** Listen to a back-end event; resolves with the function that stops listening. */
export function listen<T = unknown>(
  event: string,
  cb: EventCallback<T>,
): Promise<Unlisten> {
  return transport().listen(event, cb as EventCallback);
}

/**
 * Subscribes and hands back the unsubscribe function at once, for effects
 * whose cleanup may run before the subscription is in place: nothing is
 * delivered after the cleanup, and a late subscription is undone as soon as
 * it arrives. A failure to subscribe is swallowed.
 */
export function subscribeNow<T>(
  subscribe: (cb: (payload: T) => void) => Promise<Unlisten>,
  cb: (payload: T) => void,
): Unlisten {
  let stopped = false;
  let off: Unlisten | null = null;
  subscribe((payload) => {
    if (!stopped) cb(payload);
  }).then(
    (unlisten) => {
      if (stopped) unlisten();
      else off = unlisten;
    },
    () => {},
  );
  return () => {
    stopped = true;
    off?.();
  };
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  title?: string;
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: DialogFilter[];
  title?: string;
}

export type MessageDialogOptions = {
  title?: string;
  kind?: "info" | "warning" | "error";
};

/**
 * The framework commands the pages call, with their arguments and answers;
 * the page tests' mock back end serves them by this table.
 */
export type FrameworkCommands = {
  "plugin:dialog|open": {
    args: { options: OpenDialogOptions };
    result: string | string[] | null;
  };
  "plugin:dialog|save": {
    args: { options: SaveDialogOptions };
    result: string | null;
  };
  "plugin:dialog|message": {
    args: { message: string } & MessageDialogOptions;
    result: null;
  };
  "plugin:opener|open_url": { args: { url: string }; result: null };
  "plugin:opener|reveal_item_in_dir": { args: { path: string }; result: null };
  "plugin:autostart|is_enabled": {
    args: Record<string, never>;
    result: boolean;
  };
  "plugin:autostart|enable": { args: Record<string, never>; result: null };
  "plugin:autostart|disable": { args: Record<string, never>; result: null };
  "plugin:app|version": { args: Record<string, never>; result: string };
};

function framework<C extends keyof FrameworkCommands>(
  cmd: C,
  args: FrameworkCommands[C]["args"],
): Promise<FrameworkCommands[C]["result"]> {
  return invoke<FrameworkCommands[C]["result"]>(cmd, args);
}

export const dialog = {
  open: (options: OpenDialogOptions = {}) =>
    framework("plugin:dialog|open", { options }),
  save: (options: SaveDialogOptions = {}) =>
    framework("plugin:dialog|save", { options }),
  message: (message: string, opts: MessageDialogOptions = {}) =>
    framework("plugin:dialog|message", { message, ...opts }),
};

export const opener = {
  openUrl: (url: string) => framework("plugin:opener|open_url", { url }),
  revealItemInDir: (path: string) =>
    framework("plugin:opener|reveal_item_in_dir", { path }),
};

export const autostart = {
  isEnabled: () => framework("plugin:autostart|is_enabled", {}),
  enable: () => framework("plugin:autostart|enable", {}),
  disable: () => framework("plugin:autostart|disable", {}),
};

export const app = {
  version: () => framework("plugin:app|version", {}),
};

export const DRAG_DROP_EVENT = "kelvarine://drag-drop";

/** The payload of the drag-drop event (tests/golden/events/drag-drop.json). */
export interface DragDropPayload {
  paths: string[];
}

/** Files dropped on the window (the native window only). */
export const dragDrop = {
  listen: (cb: (paths: string[]) => void) =>
    listen<DragDropPayload>(DRAG_DROP_EVENT, (e) => cb(e.payload?.paths ?? [])),
};
