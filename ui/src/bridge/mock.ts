import { ListenerRegistry } from "./listeners";
import type { InvokeArgs, Transport } from "./types";

/**
 * Commands by name, with the arguments each is sent and the answer it
 * resolves with. The page tests use the table of the wrappers
 * (`Commands` of api/commands.ts with the framework commands); the default
 * admits any command, for the bridge's own tests.
 */
export type CommandTable = Record<string, { args: object; result: unknown }>;

/** Any command, with any arguments and answer. */
export type AnyCommands = Record<string, { args: InvokeArgs; result: unknown }>;

export type MockHandler<A = InvokeArgs, R = unknown> = (
  args: A,
) => R | Promise<R>;

export interface MockTransport<
  T extends CommandTable = AnyCommands,
> extends Transport {
  /**
   * Answer `cmd` with the handler's value, which must be of the command's
   * result type; a thrown value becomes the rejection.
   */
  handle<C extends keyof T & string>(
    cmd: C,
    handler: MockHandler<T[C]["args"], T[C]["result"]>,
  ): void;
  /** Deliver an event to the page's listeners. */
  emit(event: string, payload: unknown): void;
  /** Every invocation so far, in order, with the arguments as sent. */
  readonly calls: { cmd: string; args: InvokeArgs }[];
  /** The arguments of every call of `cmd` so far, as sent. */
  callsOf<C extends keyof T & string>(cmd: C): T[C]["args"][];
}

/**
 * In-memory back end for unit tests. The arguments pass through a JSON round
 * trip, as on the real bridges, so a test sees exactly what would be sent
 * (an undefined value disappears, null stays).
 */
export function createMockTransport<
  T extends CommandTable = AnyCommands,
>(): MockTransport<T> {
  const handlers = new Map<string, MockHandler>();
  const listeners = new ListenerRegistry();
  const calls: { cmd: string; args: InvokeArgs }[] = [];

  return {
    kind: "mock",
    calls,
    callsOf<C extends keyof T & string>(cmd: C) {
      // The arguments were sent by the wrapper of `cmd`, which builds them
      // of this type.
      return calls
        .filter((c) => c.cmd === cmd)
        .map((c) => c.args as T[C]["args"]);
    },
    handle(cmd, handler) {
      handlers.set(cmd, handler as MockHandler);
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
