import { invoke, listen, subscribeNow, type Unlisten } from "../bridge";

export type Args = Record<string, unknown>;

export type CommandWrapper<
  P extends unknown[],
  R,
  C extends string = string,
  A extends Args = Args,
> = ((...p: P) => Promise<R>) & {
  readonly cmd: C;
  readonly keys: readonly string[];
  /** Builds the arguments sent from the wrapper's parameters. */
  readonly shape: (...p: P) => A;
};

export type EventWrapper<T> = ((cb: (payload: T) => void) => Unlisten) & {
  readonly event: string;
};

/**
 * Declares a wrapper of one command: its name, the argument keys it sends
 * and how it builds them from its parameters. The keys are kept beside the
 * function so that they can be compared with the back end's command table.
 * Curried so that the result type is given and the name, the parameters and
 * the arguments inferred: the name and the arguments type the command in
 * `Commands` (commands.ts), which the page tests' mock back end serves.
 */
export const command =
  <R>() =>
  <C extends string, P extends unknown[], A extends Args>(
    cmd: C,
    keys: readonly string[],
    shape: (...p: P) => A,
  ): CommandWrapper<P, R, C, A> =>
    Object.assign((...p: P) => invoke<R>(cmd, shape(...p)), {
      cmd,
      keys,
      shape,
    });

/**
 * Declares an event subscription. It returns the unsubscribe function at
 * once; a failure to subscribe is swallowed, as progress events are a
 * background matter.
 */
export const subscription = <T>(event: string): EventWrapper<T> =>
  Object.assign(
    (cb: (payload: T) => void): Unlisten =>
      subscribeNow<T>((f) => listen<T>(event, (e) => f(e.payload)), cb),
    { event },
  );

/** An optional argument is sent as null, never left out. */
export const opt = <T>(v: T | undefined | null): T | null =>
  v === undefined ? null : v;

/** Counts and limits travel as JSON integers. */
export const int = (v: number): number => Math.trunc(v);

export const optInt = (v: number | undefined | null): number | null =>
  v === undefined || v === null ? null : Math.trunc(v);
