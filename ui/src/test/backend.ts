import type { Commands } from "../api";
import {
  createMockTransport,
  setTransport,
  type FrameworkCommands,
  type MockTransport,
} from "../bridge";
import type { MockHandler } from "../bridge/mock";

/**
 * The back end a page test serves: every command of the wrapper table and
 * the framework commands, each answered with a value of its result type.
 */
export type Backend = MockTransport<BackendCommands>;

type BackendCommands = Commands & FrameworkCommands;
export type CommandName = keyof BackendCommands & string;
/** The arguments command `C` is sent, as its wrapper builds them. */
export type ArgsOf<C extends CommandName> = BackendCommands[C]["args"];
/** What command `C` answers with. */
export type AnswerOf<C extends CommandName> = BackendCommands[C]["result"];
/** A stand-in for command `C` of the back end. */
export type HandlerOf<C extends CommandName> = MockHandler<
  ArgsOf<C>,
  AnswerOf<C>
>;

/** Installs a fresh in-memory back end for one test. */
export function mockBackend(): Backend {
  const t: Backend = createMockTransport();
  setTransport(t);
  return t;
}

/** A promise with its settle functions, to hold a command's answer back. */
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets pending promise callbacks run. */
export const flush = () => new Promise((r) => setTimeout(r, 0));
