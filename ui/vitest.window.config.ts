import { defineConfig } from "vitest/config";

// Window tests: the desktop window itself, driven by Debian's WebKitWebDriver
// under the X display that scripts/window-tests.sh starts.
export default defineConfig({
  test: {
    include: ["e2e/**/*.window.ts"],
    environment: "node",
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
