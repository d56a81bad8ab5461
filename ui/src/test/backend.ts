import {
  createMockTransport,
  setTransport,
  type MockTransport,
} from "../bridge";

/** Installs a fresh in-memory back end for one test. */
export function mockBackend(): MockTransport {
  const t = createMockTransport();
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
