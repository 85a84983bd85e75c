import { defineConfig } from "vitest/config";

// Desktop tests: the real desktop window under the X display that
// scripts/desktop-voice-smoke.sh starts. Not part of the browser tests.
export default defineConfig({
  test: {
    include: ["e2e/**/*.desktop.ts"],
    environment: "node",
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
