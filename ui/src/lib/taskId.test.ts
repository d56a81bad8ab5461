import { describe, expect, it } from "vitest";
import { newTaskId } from "./taskId";

const UUID_V4 =
  /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("newTaskId", () => {
  const withoutRandomUUID = {
    getRandomValues: <T extends ArrayBufferView | null>(a: T) =>
      crypto.getRandomValues(a as Uint8Array) as unknown as T,
  } as unknown as Crypto;
  const allOnes = {
    getRandomValues: <T extends ArrayBufferView | null>(a: T) => {
      (a as Uint8Array).fill(0xff);
      return a;
    },
  } as unknown as Crypto;

  it.each([
    ["the web view's randomUUID", crypto],
    ["random bytes when randomUUID is missing", withoutRandomUUID],
    ["random bytes whose version and variant bits must be forced", allOnes],
  ])("is a lower-case version 4 UUID from %s", (_, impl) => {
    expect(newTaskId(impl)).toMatch(UUID_V4);
  });

  it("differs between jobs", () => {
    const ids = new Set(Array.from({ length: 50 }, () => newTaskId()));
    expect(ids.size).toBe(50);
  });
});
