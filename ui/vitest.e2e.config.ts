import { defineConfig } from "vitest/config";

// Browser tests: Debian's chromium driven by playwright-core against a real
// `tessaloom --serve`. They run one file at a time: two cores are shared by
// the core, the browser and the shells.
export default defineConfig({
  test: {
    include: ["e2e/**/*.test.ts"],
    environment: "node",
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
