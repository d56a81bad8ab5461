import { defineConfig } from "vitest/config";

// Figures of the built pages in Chromium against the devserver (bench/):
// printed, never asserted. Run one file at a time, as the browser tests.
export default defineConfig({
  test: {
    environment: "node",
    include: ["bench/**/*.bench.ts"],
    setupFiles: ["e2e/setup.ts"],
    testTimeout: 15 * 60_000,
    hookTimeout: 15 * 60_000,
    fileParallelism: false,
  },
});
