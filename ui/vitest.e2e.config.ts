import { defineConfig } from "vitest/config";

// Browser tests drive the real devserver binary and a headless Chromium, so
// they run in Node, one file at a time, with generous time-outs.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    testTimeout: 90_000,
    hookTimeout: 90_000,
    fileParallelism: false,
    // A polled page query waits on the browser, which is slow on a loaded
    // machine; the default second would turn load into failures.
    expect: { poll: { timeout: 20_000, interval: 100 } },
  },
});
