import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
    // CI runs the whole suite beside the C++ tests on a loaded machine: a
    // page test that renders hundreds of rows may take seconds there, and a
    // test's waits (asyncUtilTimeout in src/test/setup.ts) may take minutes
    // before they report a hang; the test's limit is above theirs.
    testTimeout: 5 * 60_000,
    hookTimeout: 5 * 60_000,
  },
});
