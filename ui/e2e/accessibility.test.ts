// Light and dark themes, the keyboard-only way around the canvas and an
// automated accessibility scan, in Debian's chromium against a real core.

import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { appendFileSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, openPage, pollFor, startCore, type Core } from "./harness";
import { activeId, openEmptyCanvas, screenText, waitForCanvas, waitForPrompt, waitForWindowCount, windowBox } from "./canvasPage";

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

let core: Core;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  core = await startCore();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await core?.stop();
});

afterEach(async () => {
  await page?.close();
});

const newFolder = () => mkdtempSync(join(core.home, "a11y-"));

/** The drawn theme: the root's data-theme, the page's background and a terminal's. */
function themeShown(sessionId: string) {
  return page.evaluate((id) => {
    const body = getComputedStyle(document.body).backgroundColor;
    const emulator = window.__loomdeck!.emulator(id);
    // xterm.js paints the theme's background on its scrolling element.
    const viewport = document.querySelector(`[data-window-id="${id}"] .xterm-scrollable-element`);
    return {
      theme: document.documentElement.dataset.theme,
      body,
      terminal: emulator?.options.theme?.background,
      terminalDrawn: viewport ? getComputedStyle(viewport).backgroundColor : null,
    };
  }, sessionId);
}

const DARK = { theme: "dark", body: "rgb(10, 11, 16)", terminal: "#0a0b10", terminalDrawn: "rgb(10, 11, 16)" };
const LIGHT = { theme: "light", body: "rgb(243, 244, 247)", terminal: "#f7f8fa", terminalDrawn: "rgb(247, 248, 250)" };

describe("the theme", () => {
  it.each([
    ["dark", "light", DARK, LIGHT],
    ["light", "dark", LIGHT, DARK],
  ] as const)("follows prefers-color-scheme %s, and switches live to %s", async (first, second, firstShown, secondShown) => {
    page = await browser.newPage({ viewport: { width: 1400, height: 900 }, colorScheme: first });
    await page.goto(core.url);
    await openEmptyCanvas(page, newFolder());
    await page.mouse.dblclick(600, 300);
    const [win] = await waitForWindowCount(page, 1);
    await waitForPrompt(page, win.sessionId!);
    expect(await themeShown(win.sessionId!)).toEqual(firstShown);

    await page.emulateMedia({ colorScheme: second });
    await pollFor(async () => (await themeShown(win.sessionId!)).theme === second, `the ${second} theme`);
    await pollFor(
      async () => JSON.stringify(await themeShown(win.sessionId!)) === JSON.stringify(secondShown),
      "the terminal redrawn",
    );
  });
});

const focusedWindow = () =>
  page.evaluate(() => (document.activeElement as HTMLElement | null)?.closest("[data-window-id]")?.getAttribute("data-window-id") ?? null);
const focusIsTerminalInput = () => page.evaluate(() => document.activeElement?.classList.contains("xterm-helper-textarea") ?? false);

describe("the keyboard alone", () => {
  it("leaves a terminal, walks three windows by arrows, types into the chosen one and closes one by key", async () => {
    page = await openPage(browser, core);
    await openEmptyCanvas(page, newFolder());
    // A and B side by side, C under A.
    await page.mouse.dblclick(60, 80);
    await waitForWindowCount(page, 1);
    await page.mouse.dblclick(700, 80);
    await waitForWindowCount(page, 2);
    await page.mouse.dblclick(60, 480);
    const [a, b, c] = await waitForWindowCount(page, 3);
    for (const win of [a, b, c]) await waitForPrompt(page, win.sessionId!);
    // Pan B off the right edge, so that selecting it has to bring it back.
    await page.mouse.move(650, 870);
    await page.mouse.wheel(-600, 0);
    await pollFor(async () => (await windowBox(page, b.id)).x > 1200, "B off the right edge");

    await page.keyboard.press("Control+Shift+Space");
    await pollFor(async () => (await focusedWindow()) === c.id, "C selected in canvas mode");
    expect(await page.locator(`[data-window-id="${c.id}"]`).getAttribute("class")).toContain("keyboard-selected");

    await page.keyboard.press("ArrowUp");
    await pollFor(async () => (await focusedWindow()) === a.id, "A selected");
    await page.keyboard.press("ArrowRight");
    await pollFor(async () => (await focusedWindow()) === b.id, "B selected");
    const shown = await windowBox(page, b.id);
    expect(shown.x + shown.width).toBeLessThanOrEqual(1400);

    // Keys in canvas mode reach no shell: "x" is not a canvas key.
    await page.keyboard.press("x");
    await page.keyboard.press("Enter");
    await pollFor(focusIsTerminalInput, "B's terminal focused");
    expect(await activeId(page)).toBe(b.id);
    await page.keyboard.type("echo walked-$((6*7))\n");
    await pollFor(async () => (await screenText(page, b.sessionId!)).includes("walked-42"), "the command's output in B");
    for (const other of [a, c]) expect(await screenText(page, other.sessionId!)).not.toContain("walked");
    expect(await screenText(page, b.sessionId!)).not.toContain("xecho");

    // The list of shortcuts opens and closes by key.
    await page.keyboard.press("Control+Shift+Space");
    await page.keyboard.press("Shift+?");
    await page.getByRole("dialog", { name: "Keyboard shortcuts" }).waitFor();
    await page.keyboard.press("Escape");
    await page.locator(".shortcut-overlay").waitFor({ state: "detached" });
    await pollFor(async () => (await focusedWindow()) === b.id, "B selected again");

    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowDown");
    await pollFor(async () => (await focusedWindow()) === c.id, "C selected");
    await page.keyboard.press("w");
    const left = await waitForWindowCount(page, 2);
    expect(left.map((win) => win.id).sort()).toEqual([a.id, b.id].sort());
    // The selection moves to a window that is left, still in canvas mode.
    await pollFor(async () => {
      const focused = await focusedWindow();
      return focused !== null && focused === (await activeId(page));
    }, "a remaining window selected");
  });
});

type Finding = { id: string; impact: string | null; help: string; nodes: string[] };

async function seriousFindings(): Promise<Finding[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ content: AXE_SOURCE });
  return page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (context: Document, options: object) => Promise<any> } }).axe;
    const result = await axe.run(document, { resultTypes: ["violations"] });
    return result.violations
      .filter((violation: any) => violation.impact === "serious" || violation.impact === "critical")
      .map((violation: any) => ({
        id: violation.id,
        impact: violation.impact,
        help: violation.help,
        nodes: violation.nodes.slice(0, 3).map((node: any) => `${node.target.join(" ")}: ${node.failureSummary}`),
      }));
  });
}

/** Scans the page in both themes. */
async function expectNoSeriousFindings(view: string): Promise<void> {
  for (const colorScheme of ["light", "dark"] as const) {
    await page.emulateMedia({ colorScheme });
    // Colours ease over a fifth of a second: the scan reads them settled.
    await pollFor(
      () =>
        page.evaluate(
          (theme) => document.documentElement.dataset.theme === theme && document.getAnimations().length === 0,
          colorScheme,
        ),
      `the ${colorScheme} theme settled`,
    );
    expect({ view, colorScheme, findings: await seriousFindings() }).toEqual({ view, colorScheme, findings: [] });
  }
}

describe("an accessibility scan", () => {
  it("finds nothing serious in the picker, the canvas with terminals and sidebar, a file viewer and the shortcut list", async () => {
    const folder = newFolder();
    writeFileSync(join(folder, "notes.md"), "# Notes\n\nSome text.\n");
    page = await openPage(browser, core);
    await waitForCanvas(page);
    await page.locator(".project-picker").waitFor();
    await expectNoSeriousFindings("the project picker on an empty canvas");

    await page.locator(".project-input").fill(folder);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    const [term] = await waitForWindowCount(page, 1);
    await waitForPrompt(page, term.sessionId!);
    await page.locator(".tree-row", { hasText: "notes.md" }).waitFor();
    await expectNoSeriousFindings("the canvas with a terminal and the sidebar");

    await page.locator(".tree-row", { hasText: "notes.md" }).click();
    await waitForWindowCount(page, 2);
    await page.locator(".file-window .file-body").waitFor();
    await expectNoSeriousFindings("a file viewer");

    await page.keyboard.press("Control+Shift+Space");
    await page.keyboard.press("Shift+?");
    await page.getByRole("dialog", { name: "Keyboard shortcuts" }).waitFor();
    await expectNoSeriousFindings("the shortcut list");
  });
});

describe("an accessibility scan of worktrees", () => {
  it("finds nothing serious in the worktree window, a worktree terminal's title and the diff window", async () => {
    const repo = newFolder();
    const git = (...args: string[]) => execFileSync("git", args, { cwd: repo });
    git("init", "-q", "-b", "main");
    writeFileSync(join(repo, "a.ts"), "export const one = 1;\n");
    git("add", "-A");
    git("-c", "user.email=dev@example.com", "-c", "user.name=Dev", "commit", "-qm", "first");
    page = await openPage(browser, core, { width: 1920, height: 1000 });
    await waitForCanvas(page);
    await page.locator(".project-input").fill(repo);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await waitForWindowCount(page, 1);

    await page.getByRole("button", { name: "+ Worktree" }).first().click();
    const dialog = page.getByRole("dialog", { name: "New terminal in a worktree" });
    await dialog.getByLabel("Name").fill("a11y");
    await expectNoSeriousFindings("the worktree window");
    await dialog.getByRole("button", { name: "Create" }).click();
    const [, terminal] = await waitForWindowCount(page, 2);
    appendFileSync(join(`${repo}.worktrees`, "a11y", "a.ts"), "export const two = 2;\n");
    await page.getByRole("button", { name: "Review the changes of loomdeck/a11y" }).click();
    await waitForWindowCount(page, 3);
    await page.locator('.diff-line.added[data-new-line="2"]').click();
    await page.getByLabel("Comment on a.ts line 2").fill("fine");
    await page.getByRole("button", { name: "Add comment" }).click();
    await page.getByRole("button", { name: "Check merge" }).click();
    await page.locator('[data-role="merge-check"]').waitFor();
    await waitForPrompt(page, terminal.sessionId!);
    await expectNoSeriousFindings("a worktree terminal and its diff window");
  });
});
