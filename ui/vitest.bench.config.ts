import { defineConfig } from "vitest/config";

// The page's throughput benchmark (bench/page-throughput.bench.sh): a real
// core and Debian's chromium, like the browser tests, but it prints figures
// and asserts nothing about speed.
export default defineConfig({
  test: {
    include: ["e2e/**/*.run.ts"],
    environment: "node",
    testTimeout: 1_800_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
