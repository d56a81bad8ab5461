import { ListenerRegistry } from "./listeners";
import type { InvokeArgs, Transport } from "./types";

interface MessageHandler {
  postMessage(message: string): void;
}

interface PageHooks {
  answer(id: number, ok: boolean, value: unknown): void;
  event(name: string, payload: unknown): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { kelvarine?: MessageHandler } };
    __KELVARINE__?: PageHooks;
  }
}

export function nativeHandler(win: Window): MessageHandler | undefined {
  return win.webkit?.messageHandlers?.kelvarine;
}

/**
 * The WebKitGTK script-message bridge. The shell answers by calling
 * window.__KELVARINE__.answer/event from one ordered queue, so the hooks are
 * installed here, before the first message is posted.
 */
export function createNativeTransport(win: Window = window): Transport {
  const handler = nativeHandler(win);
  if (!handler) throw new Error("native bridge not available");

  let nextId = 1;
  const pending = new Map<
    number,
    { resolve: (v: unknown) => void; reject: (e: unknown) => void }
  >();
  const listeners = new ListenerRegistry();

  win.__KELVARINE__ = {
    answer(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value);
      else call.reject(typeof value === "string" ? value : String(value));
    },
    event(name, payload) {
      listeners.emit(name, payload);
    },
  };

  return {
    kind: "native",
    invoke(cmd: string, args: InvokeArgs) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        try {
          handler.postMessage(JSON.stringify({ id, cmd, args }));
        } catch (err) {
          pending.delete(id);
          reject(err instanceof Error ? err.message : String(err));
        }
      });
    },
    listen(event, cb) {
      return Promise.resolve(listeners.add(event, cb).unlisten);
    },
  };
}
