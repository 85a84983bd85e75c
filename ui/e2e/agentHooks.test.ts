// The agents' own hooks against a served core whose page runs in Debian's
// chromium: `tessaloom ctl hook`, run in a terminal as an agent runs its
// hooks, binds that terminal's agent session and sets its attention; the
// top bar's menu shows the settings change and writes it on confirmation.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, openPage, pollFor, startCore, type Core } from "./harness";
import { openEmptyCanvas, waitForWindowCount, windows } from "./canvasPage";
import { runCtl } from "./ctlProcess";

const SESSION = "3f2c9a8e-1b7d-4c55-9e0a-5d4b2c1a0f99";

let runtime: string;
let core: Core;
let browser: Browser;
let page: Page;

function binary(): string {
  return process.env.TESSALOOM_BIN!;
}

function ctl(args: string[]) {
  return runCtl(runtime, args);
}

async function ok(args: string[]): Promise<string> {
  const outcome = await ctl(args);
  expect(outcome, `ctl ${args.join(" ")}`).toMatchObject({ status: 0, stderr: "" });
  return outcome.stdout;
}

let marks = 0;

/** Runs the hook in the terminal as Claude Code runs it: the event's JSON on its standard input. */
async function claudeHookIn(terminal: string, event: Record<string, unknown>): Promise<void> {
  const mark = ++marks;
  const json = JSON.stringify({ session_id: SESSION, transcript_path: "/t.jsonl", cwd: "/p", ...event });
  await ok(["run", terminal, `printf '%s' '${json}' | "${binary()}" ctl hook claude; echo "hook-$((${mark}))-status-$?"`]);
  // The hook said nothing and ended well.
  await ok(["wait", terminal, "--for", `hook-${mark}-status-0`, "--timeout", "20"]);
}

async function attentionOf(name: string): Promise<{ attention: string; reason: string } | undefined> {
  const listed = JSON.parse(await ok(["--json", "attention"])) as { terminals: { name: string; attention: string; reason: string }[] };
  return listed.terminals.find((entry) => entry.name === name);
}

beforeAll(async () => {
  runtime = mkdtempSync(join(tmpdir(), "loomdeck-runtime-"));
  core = await startCore({ env: { XDG_RUNTIME_DIR: runtime, TESSALOOM_URL: "", CLAUDE_CONFIG_DIR: "" } });
  browser = await launchBrowser();
  page = await openPage(browser, core);
  await openEmptyCanvas(page, mkdtempSync(join(core.home, "hooks-")));
});

afterAll(async () => {
  await page?.close();
  await browser?.close();
  await core?.stop();
});

describe("the agents' own hooks", () => {
  it("bind the terminal's agent session and set its attention at once", async () => {
    const agent = (await ok(["spawn", "--name", "agent"])).trim();
    await ok(["spawn", "--name", "other"]);
    await waitForWindowCount(page, 2);
    // The user looks at the other terminal, so nothing here is seen at once.
    await ok(["focus", "other"]);

    await claudeHookIn("agent", { hook_event_name: "SessionStart", source: "startup" });
    await pollFor(async () => {
      const win = (await windows(page)).find((candidate) => candidate.id === agent);
      return win?.terminalKind === "claude" && win.resumeSessionId === SESSION;
    }, "the terminal bound to the hook's session");

    await claudeHookIn("agent", {
      hook_event_name: "Notification",
      notification_type: "permission_prompt",
      message: "Claude needs your permission to use Bash",
    });
    expect(await attentionOf("agent")).toMatchObject({ attention: "waiting", reason: "waiting: Claude needs your permission to use Bash" });

    // The user answers in that terminal; then the agent finishes its turn.
    await ok(["focus", "agent"]);
    await ok(["focus", "other"]);
    await claudeHookIn("agent", { hook_event_name: "Stop", stop_hook_active: false });
    expect(await attentionOf("agent")).toMatchObject({ attention: "done" });
    expect(await attentionOf("other")).toBeUndefined();
  });

  it("are installed from the top bar's menu only after the change is shown and confirmed", async () => {
    const settings = join(core.home, ".claude", "settings.json");
    mkdirSync(join(core.home, ".claude"), { recursive: true });
    writeFileSync(settings, '{\n  "model": "opus"\n}\n');

    await page.getByRole("button", { name: "Agent hooks" }).click();
    const claudeRow = page.locator('.agent-hooks-row[data-agent="claude"]');
    await expect.poll(() => claudeRow.locator(".agent-hooks-state").textContent()).toBe("not installed");
    await claudeRow.getByRole("button", { name: "Install…" }).click();
    const diff = await page.locator(".agent-hooks-diff").textContent();
    expect(diff).toContain(`+            "command": "${realpathSync(binary())} ctl hook claude",`);
    expect(readFileSync(settings, "utf8")).toBe('{\n  "model": "opus"\n}\n');

    await page.getByRole("button", { name: "Write this change" }).click();
    await expect.poll(() => claudeRow.locator(".agent-hooks-state").textContent()).toBe("installed");
    const written = JSON.parse(readFileSync(settings, "utf8"));
    expect(written.model).toBe("opus");
    expect(Object.keys(written.hooks)).toEqual(["SessionStart", "Notification", "Stop"]);
    expect(readFileSync(`${settings}.loomdeck-backup`, "utf8")).toBe('{\n  "model": "opus"\n}\n');
    expect(existsSync(join(core.home, ".codex", "config.toml"))).toBe(false);
  });
});
