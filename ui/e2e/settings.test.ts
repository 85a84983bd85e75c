// The settings against a real core with a settings file in a temporary
// config folder: the settings window, `tessaloom ctl settings set` and the
// font keys change open terminals at once, and a terminal window keeps its
// size on the canvas while its rows and columns follow its font.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, openPage, pollFor, startCore, type Core } from "./harness";
import { openEmptyCanvas, recentLines, typeInto, waitForPrompt, waitForWindowCount, windowBox } from "./canvasPage";

let core: Core;
let browser: Browser;
let page: Page;
const config = mkdtempSync(join(tmpdir(), "loomdeck-config-"));
const settingsFile = join(config, "loomdeck", "settings.json");

beforeAll(async () => {
  core = await startCore({ env: { XDG_CONFIG_HOME: config } });
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await core?.stop();
});

beforeEach(async () => {
  writeFileSync(settingsFile, "{}\n");
  page = await openPage(browser, core);
  await openEmptyCanvas(page, mkdtempSync(join(core.home, "canvas-")));
});

afterEach(async () => {
  await page?.close();
});

type Grid = { fontSize: number; cursorStyle: string; cols: number; rows: number };

function grid(sessionId: string): Promise<Grid> {
  return page.evaluate((id) => {
    const term = window.__loomdeck!.emulator(id)!;
    return { fontSize: term.options.fontSize!, cursorStyle: term.options.cursorStyle!, cols: term.cols, rows: term.rows };
  }, sessionId);
}

async function spawnTerminal(x: number, y: number, count: number): Promise<string> {
  await page.mouse.dblclick(x, y);
  const list = await waitForWindowCount(page, count);
  const id = list[count - 1].id;
  await waitForPrompt(page, id);
  return id;
}

/** What the shell's own terminal says its size is: the core has the resize. */
async function expectShellSize(sessionId: string, { rows, cols }: Grid, mark: string): Promise<void> {
  await typeInto(page, sessionId, `echo ${mark} $(stty size)\n`);
  await pollFor(async () => (await recentLines(page, sessionId)).includes(`${mark} ${rows} ${cols}`), `"${mark} ${rows} ${cols}"`);
}

function ctlSettings(args: string[]): Promise<{ status: number | null; stderr: string }> {
  return new Promise((resolve, reject) => {
    const child = spawn(process.env.TESSALOOM_BIN!, ["ctl", "settings", ...args], {
      env: { ...process.env, XDG_CONFIG_HOME: config },
    });
    let stderr = "";
    child.stderr.setEncoding("utf8").on("data", (chunk: string) => (stderr += chunk));
    child.on("error", reject);
    child.on("close", (status) => resolve({ status, stderr }));
  });
}

describe("settings", () => {
  it("the settings window's font size refits an open terminal into the same window, and a bad value shows the core's text", async () => {
    const id = await spawnTerminal(500, 300, 1);
    const box = await windowBox(page, id);
    const before = await grid(id);
    expect(before.fontSize).toBe(13);

    await page.locator('[data-role="open-settings"]').click();
    const fontSize = page.locator('[data-setting="terminal.fontSize"] input');
    await fontSize.fill("20");
    await fontSize.press("Enter");
    const after = await pollFor(async () => {
      const now = await grid(id);
      return now.fontSize === 20 ? now : null;
    }, "the font size 20");
    expect(after.cols).toBeLessThan(before.cols);
    expect(after.rows).toBeLessThan(before.rows);
    expect(await windowBox(page, id)).toEqual(box);
    expect(JSON.parse(readFileSync(settingsFile, "utf8"))["terminal.fontSize"]).toBe(20);

    await fontSize.fill("99");
    await fontSize.press("Enter");
    await expect
      .poll(() => page.locator('[data-setting="terminal.fontSize"] [data-role="setting-error"]').textContent())
      .toBe("terminal.fontSize must be a number from 6 to 72");
    expect((await grid(id)).fontSize).toBe(20);

    await page.keyboard.press("Escape");
    await page.locator(".settings-dialog").waitFor({ state: "detached" });
    await expectShellSize(id, after, "SIZE-AFTER");
  });

  it("a change by `tessaloom ctl settings set` or in an editor reaches the open page, and a broken file is shown", async () => {
    const id = await spawnTerminal(500, 300, 1);
    const set = await ctlSettings(["set", "terminal.cursorStyle", "bar"]);
    expect(set).toEqual({ status: 0, stderr: "" });
    await pollFor(async () => (await grid(id)).cursorStyle === "bar", "the bar cursor");
    // The screen-reader setting turns on the emulator's accessible mode, live.
    const screenReaderMode = () =>
      page.evaluate((sessionId) => window.__loomdeck!.emulator(sessionId)?.options.screenReaderMode ?? null, id);
    expect(await screenReaderMode()).toBe(false);
    expect(await ctlSettings(["set", "terminal.screenReader", "true"])).toEqual({ status: 0, stderr: "" });
    await pollFor(async () => (await screenReaderMode()) === true, "the screen-reader mode");
    await page.locator(`[data-window-id="${id}"] .xterm-accessibility`).waitFor({ state: "attached" });

    // An editor saving the file in place.
    writeFileSync(settingsFile, JSON.stringify({ "terminal.cursorStyle": "underline", "editor.tabs": 4 }));
    await pollFor(async () => (await grid(id)).cursorStyle === "underline", "the underline cursor");

    writeFileSync(settingsFile, "{ broken");
    await pollFor(async () => (await grid(id)).cursorStyle === "block", "the default cursor");
    await page.locator(`[data-window-id="${id}"] .terminal-body`).click();
    await page.keyboard.press("Control+,");
    const shown = await page.locator('[data-role="settings-file-error"]').textContent();
    expect(shown).toContain(`${settingsFile} is not valid JSON (`);
    // The shell never saw the shortcut.
    expect((await recentLines(page, id)).join("\n")).not.toContain(",");
    const refused = await ctlSettings(["set", "theme", "dark"]);
    expect(refused.status).toBe(1);
    expect(readFileSync(settingsFile, "utf8")).toBe("{ broken");
  });

  it("Ctrl+= / Ctrl+- / Ctrl+0 size the focused terminal's font alone, and the keys never reach the shell", async () => {
    const first = await spawnTerminal(450, 250, 1);
    const second = await spawnTerminal(450, 650, 2);
    const box = await windowBox(page, second);
    const start = await grid(second);

    await page.locator(`[data-window-id="${second}"] .terminal-body`).click();
    for (const key of ["Control+=", "Control+=", "Control+=", "Control+-"]) await page.keyboard.press(key);
    const zoomed = await pollFor(async () => {
      const now = await grid(second);
      return now.fontSize === 15 ? now : null;
    }, "the font size 15");
    expect(zoomed.cols).toBeLessThan(start.cols);
    expect(await windowBox(page, second)).toEqual(box);
    expect((await grid(first)).fontSize).toBe(13);
    await expectShellSize(second, zoomed, "ZOOMED");

    // The zoom sits over the setting, and Ctrl+0 goes back to the setting.
    expect(await ctlSettings(["set", "terminal.fontSize", "14"])).toEqual({ status: 0, stderr: "" });
    await pollFor(async () => (await grid(second)).fontSize === 16 && (await grid(first)).fontSize === 14, "both sizes");
    await page.locator(`[data-window-id="${second}"] .terminal-body`).click();
    await page.keyboard.press("Control+0");
    await pollFor(async () => (await grid(second)).fontSize === 14, "the setting's size");
    const lines = (await recentLines(page, second)).join("\n");
    expect(lines).not.toMatch(/[=+]|\$ *-|\$ *0/);
  });
});
