import { defineConfig } from "vitest/config";

// Unit tests: plain modules, no browser and no core.
export default defineConfig({
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
  },
});
