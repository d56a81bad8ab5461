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
export type { MockTransport } from "./mock";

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

export const dialog = {
  open: (options: OpenDialogOptions = {}) =>
    invoke<string | string[] | null>("plugin:dialog|open", { options }),
  save: (options: SaveDialogOptions = {}) =>
    invoke<string | null>("plugin:dialog|save", { options }),
  message: (
    message: string,
    opts: { title?: string; kind?: "info" | "warning" | "error" } = {},
  ) => invoke<null>("plugin:dialog|message", { message, ...opts }),
};

export const opener = {
  openUrl: (url: string) => invoke<null>("plugin:opener|open_url", { url }),
  revealItemInDir: (path: string) =>
    invoke<null>("plugin:opener|reveal_item_in_dir", { path }),
};

export const autostart = {
  isEnabled: () => invoke<boolean>("plugin:autostart|is_enabled"),
  enable: () => invoke<null>("plugin:autostart|enable"),
  disable: () => invoke<null>("plugin:autostart|disable"),
};

export const app = {
  version: () => invoke<string>("plugin:app|version"),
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
