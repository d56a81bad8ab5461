import { ListenerRegistry } from "./listeners";
import type { InvokeArgs, Transport } from "./types";

export const TOKEN_STORAGE_KEY = "kelvarine-devserver-token";

/**
 * The devserver's token: taken from the page address when present (the
 * address the devserver prints carries it) and kept for the session, so a
 * reload or an in-page navigation that drops the query keeps working.
 */
export function devserverToken(win: Window = window): string | null {
  const fromQuery = queryToken(win);
  try {
    if (fromQuery) {
      win.sessionStorage.setItem(TOKEN_STORAGE_KEY, fromQuery);
      return fromQuery;
    }
    return win.sessionStorage.getItem(TOKEN_STORAGE_KEY);
  } catch {
    return fromQuery;
  }
}

function queryToken(win: Window): string | null {
  try {
    return new URLSearchParams(win.location.search).get("token");
  } catch {
    return null;
  }
}

function parsePayload(data: string): unknown {
  try {
    return JSON.parse(data);
  } catch {
    return data;
  }
}

interface IpcAnswer {
  ok: boolean;
  value?: unknown;
  error?: string;
}

/** POST /ipc for commands, one server-sent-event stream for events. */
export function createDevserverTransport(
  token: string,
  win: Window = window,
): Transport {
  const listeners = new ListenerRegistry();
  let source: EventSource | null = null;

  const stream = (): EventSource => {
    if (!source) {
      const ES = (win as Window & typeof globalThis).EventSource;
      source = new ES(`/events?token=${encodeURIComponent(token)}`);
    }
    return source;
  };

  return {
    kind: "devserver",
    async invoke(cmd: string, args: InvokeArgs) {
      let response: Response;
      try {
        response = await win.fetch("/ipc", {
          method: "POST",
          headers: {
            "Content-Type": "application/json",
            "X-Kelvarine-Token": token,
          },
          body: JSON.stringify({ cmd, args }),
        });
      } catch (err) {
        throw err instanceof Error ? err.message : String(err);
      }
      let body: IpcAnswer;
      try {
        body = (await response.json()) as IpcAnswer;
      } catch {
        throw `devserver answered HTTP ${response.status} without JSON`;
      }
      if (body.ok) return body.value ?? null;
      throw typeof body.error === "string" ? body.error : String(body.error);
    },
    listen(event, cb) {
      const { unlisten, first } = listeners.add(event, cb);
      if (first) {
        stream().addEventListener(event, (msg) => {
          listeners.emit(
            event,
            parsePayload((msg as MessageEvent<string>).data),
          );
        });
      }
      return Promise.resolve(unlisten);
    },
  };
}
