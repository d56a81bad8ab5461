import { defineConfig } from "vitest/config";

// Browser tests drive the real devserver binary and a headless Chromium, so
// they run in Node, one file at a time, with generous time-outs: a sanitizer
// build beside other work on two cores is slow, and only a hang should run
// into them. A test's limit is above the page steps' (STEP_TIMEOUT_MS in
// e2e/harness.ts), so that the step that hung is the one reported.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    setupFiles: ["e2e/setup.ts"],
    testTimeout: 15 * 60_000,
    hookTimeout: 10 * 60_000,
    fileParallelism: false,
    // A polled page query waits on the browser, which is slow on a loaded
    // machine; the default second would turn load into failures.
    expect: { poll: { timeout: 5 * 60_000, interval: 100 } },
  },
});
