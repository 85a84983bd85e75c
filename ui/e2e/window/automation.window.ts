// The window lets itself be driven only when WebKitWebDriver starts it: the
// driver sets WEBKIT_INSPECTOR_SERVER; --automation without it is refused.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, it } from "vitest";

it("refuses --automation when no WebDriver started it", () => {
  const home = mkdtempSync(join(tmpdir(), "loomdeck-automation-"));
  try {
    const env: NodeJS.ProcessEnv = { ...process.env, HOME: home };
    delete env.WEBKIT_INSPECTOR_SERVER;
    const run = spawnSync(process.env.TESSALOOM_BIN!, ["--automation"], { env, encoding: "utf8", timeout: 60_000 });
    expect(run.status).toBe(1);
    expect(run.stderr).toContain("--automation is for WebKitWebDriver");
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
