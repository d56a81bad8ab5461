/**
 * A stand-in for a platform object (a window, a crypto object, a response)
 * or a deliberately malformed value in a test: only the members that the
 * code under test touches. The one place where a test's partial object is
 * taken for the whole type.
 */
export function stub<T>(members: object): T {
  return members as T;
}
