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
    // page test that renders hundreds of rows may take seconds there.
    testTimeout: 30_000,
  },
});
