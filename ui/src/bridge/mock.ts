import { ListenerRegistry } from "./listeners";
import type { InvokeArgs, Transport } from "./types";

export type MockHandler = (args: InvokeArgs) => unknown;

export interface MockTransport extends Transport {
  /** Answer `cmd` with the handler's value; a thrown value becomes the rejection. */
  handle(cmd: string, handler: MockHandler): void;
  /** Deliver an event to the page's listeners. */
  emit(event: string, payload: unknown): void;
  /** Every invocation so far, in order, with the arguments as sent. */
  readonly calls: { cmd: string; args: InvokeArgs }[];
  callsOf(cmd: string): InvokeArgs[];
}

/**
 * In-memory back end for unit tests. The arguments pass through a JSON round
 * trip, as on the real bridges, so a test sees exactly what would be sent
 * (an undefined value disappears, null stays).
 */
export function createMockTransport(): MockTransport {
  const handlers = new Map<string, MockHandler>();
  const listeners = new ListenerRegistry();
  const calls: { cmd: string; args: InvokeArgs }[] = [];

  return {
    kind: "mock",
    calls,
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    handle(cmd, handler) {
      handlers.set(cmd, handler);
    },
    emit(event, payload) {
      listeners.emit(event, payload);
    },
    async invoke(cmd, args) {
      const sent = JSON.parse(JSON.stringify(args ?? {})) as InvokeArgs;
      calls.push({ cmd, args: sent });
      const handler = handlers.get(cmd);
      if (!handler) throw `Command ${cmd} not found`;
      try {
        return await handler(sent);
      } catch (err) {
        throw typeof err === "string"
          ? err
          : err instanceof Error
            ? err.message
            : String(err);
      }
    },
    listen(event, cb) {
      return Promise.resolve(listeners.add(event, cb).unlisten);
    },
  };
}
