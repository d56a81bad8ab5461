import { describe, expect, it } from "vitest";
import { newTaskId } from "./taskId";
import { stub } from "../test/stub";

const UUID_V4 =
  /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("newTaskId", () => {
  const withoutRandomUUID = stub<Crypto>({
    getRandomValues: (a: Uint8Array) => crypto.getRandomValues(a),
  });
  const allOnes = stub<Crypto>({
    getRandomValues: (a: Uint8Array) => a.fill(0xff),
  });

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
