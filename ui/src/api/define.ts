import { invoke, listen, subscribeNow, type Unlisten } from "../bridge";

export type Args = Record<string, unknown>;

export type CommandWrapper<P extends unknown[], R> = ((
  ...p: P
) => Promise<R>) & {
  readonly cmd: string;
  readonly keys: readonly string[];
};

export type EventWrapper<T> = ((cb: (payload: T) => void) => Unlisten) & {
  readonly event: string;
};

/**
 * Declares a wrapper of one command: its name, the argument keys it sends
 * and how it builds them from its parameters. The keys are kept beside the
 * function so that they can be compared with the back end's command table.
 * Curried so that the result type is given and the parameters inferred.
 */
export const command =
  <R>() =>
  <P extends unknown[]>(
    cmd: string,
    keys: readonly string[],
    shape: (...p: P) => Args,
  ): CommandWrapper<P, R> =>
    Object.assign((...p: P) => invoke<R>(cmd, shape(...p)), { cmd, keys });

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
