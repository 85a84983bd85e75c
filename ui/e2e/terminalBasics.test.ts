// Terminal basics in the browser: clipboard shortcuts and the right-click
// menu, the find bar over a long scrollback, Unicode 11 widths, printed file
// paths that open the viewer at their line, and a file dropped from the
// sidebar typed as a quoted path. One page walks through them in order.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { connectBridge, launchBrowser, openPage, pollFor, startCore, type BridgeClient, type Core } from "./harness";
import { screenText, waitForPrompt, waitForWindowCount, windows } from "./canvasPage";

let project: string;
let core: Core;
let browser: Browser;
let page: Page;
let client: BridgeClient;
let sessionId: string;

const run = (line: string) => client.invoke("write_session", { id: sessionId, data: line + "\r" });
// The emulator's own buffer: the output store has the text before the
// emulator has parsed it.
const waitForOutput = (text: string) =>
  pollFor(async () => (await screenText(page, sessionId)).includes(text), `"${text}" in the terminal`, 15_000);
const focusTerminal = () => page.locator(".terminal-window .xterm-helper-textarea").focus();

/** The buffer row (0-based, absolute) whose text starts with `prefix`, the last one if several. */
function rowStarting(prefix: string): Promise<number> {
  return page.evaluate(
    ([id, start]) => {
      const buffer = window.__loomdeck!.emulator(id)!.buffer.active;
      for (let row = buffer.length - 1; row >= 0; row--)
        if (buffer.getLine(row)?.translateToString(true).startsWith(start)) return row;
      return -1;
    },
    [sessionId, prefix] as const,
  );
}

/** The centre of a cell of the visible screen, in page coordinates. */
async function cellCentre(absoluteRow: number, column: number) {
  const { cols, rows, viewportY } = await page.evaluate((id) => {
    const term = window.__loomdeck!.emulator(id)!;
    return { cols: term.cols, rows: term.rows, viewportY: term.buffer.active.viewportY };
  }, sessionId);
  const box = (await page.locator(".terminal-window .xterm-screen").boundingBox())!;
  const cellWidth = box.width / cols;
  const cellHeight = box.height / rows;
  return { x: box.x + (column + 0.5) * cellWidth, y: box.y + (absoluteRow - viewportY + 0.5) * cellHeight };
}

beforeAll(async () => {
  project = mkdtempSync(join(tmpdir(), "loomdeck-basics-"));
  mkdirSync(join(project, "src"));
  writeFileSync(join(project, "src", "x.ts"), Array.from({ length: 80 }, (_, i) => `const line${i + 1} = ${i + 1};`).join("\n"));
  writeFileSync(join(project, "my notes.txt"), "notes\n");
  core = await startCore();
  browser = await launchBrowser();
  client = await connectBridge(core);
  page = await openPage(browser, core);
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: core.origin });
  await page.locator(".project-input").fill(project);
  // Enter opens the typed folder, as the Open button does.
  await page.locator(".project-input").press("Enter");
  await page.locator(".project-picker").waitFor({ state: "detached" });
  const [first] = await waitForWindowCount(page, 1);
  sessionId = first.sessionId!;
  await waitForPrompt(page, sessionId);
  // The sidebar would cover part of the terminal, and the pointer tests
  // below need all of it.
  await page.locator(".root-row").click();
  await pollFor(async () => {
    const box = await page.locator(".sidebar").boundingBox();
    return box !== null && box.x + box.width <= 0;
  }, "the sidebar out of view");
});

afterAll(async () => {
  await client?.close();
  await browser?.close();
  await core?.stop();
  if (project) rmSync(project, { recursive: true, force: true });
});

describe("the clipboard", () => {
  it("copies the selection with Ctrl+Shift+C and pastes with Ctrl+Shift+V", async () => {
    await run("echo COPY-ME-$((40+2))");
    await waitForOutput("COPY-ME-42");
    const row = await rowStarting("COPY-ME-42");
    await page.evaluate(([id, r]) => window.__loomdeck!.emulator(id as string)!.select(0, r as number, 10), [sessionId, row] as const);
    await focusTerminal();
    await page.keyboard.press("Control+Shift+C");
    await pollFor(
      async () => (await page.evaluate(() => navigator.clipboard.readText())) === "COPY-ME-42",
      "the copied text",
      20_000,
    );

    await page.evaluate(() => navigator.clipboard.writeText("echo PASTED-$((6*7))"));
    await focusTerminal();
    await page.keyboard.press("Control+Shift+V");
    // The paste reads the clipboard first: Enter must not overtake it.
    await pollFor(
      async () => (await screenText(page, sessionId)).replaceAll("\n", "").includes("echo PASTED-$((6*7))"),
      "the pasted line",
      20_000,
    );
    await page.keyboard.press("Enter");
    await waitForOutput("PASTED-42");
  });

  it("offers Copy, Paste, Select All, Clear and Find on a right click, and Clear empties the screen", async () => {
    const body = (await page.locator(".terminal-window .terminal-body").boundingBox())!;
    await page.mouse.click(body.x + 60, body.y + 40, { button: "right" });
    const menu = page.locator(".terminal-menu");
    await menu.waitFor();
    expect(await menu.locator(".terminal-menu-item").allTextContents()).toEqual(["Copy", "Paste", "Select All", "Clear", "Find"]);
    await menu.getByRole("menuitem", { name: "Clear" }).click();
    await menu.waitFor({ state: "detached" });
    expect(await rowStarting("COPY-ME-42")).toBe(-1);
  });
});

describe("the find bar", () => {
  it("finds the nth match of a long scrollback, with case and regular-expression toggles", async () => {
    await run("for i in $(seq 1 400); do echo \"needle $i\"; done; echo FLOOD-DONE");
    await waitForOutput("FLOOD-DONE");
    await focusTerminal();
    await page.keyboard.press("Control+Shift+F");
    const bar = page.locator(".terminal-window .terminal-search");
    await bar.waitFor();
    const count = bar.locator(".terminal-search-count");
    await page.keyboard.type("needle 3");
    // "needle 3", "needle 30".."needle 39", "needle 300".."needle 399": 111 lines.
    await pollFor(async () => /^\d+ of 111$/.test((await count.textContent()) ?? ""), "111 matches");
    const first = Number((await count.textContent())!.split(" ")[0]);
    for (let i = 0; i < 3; i++) await page.keyboard.press("Enter");
    await pollFor(async () => (await count.textContent()) === `${((first - 1 + 3) % 111) + 1} of 111`, "the third next match");

    await bar.getByTitle("Regular expression").click();
    await page.locator(".terminal-search-input").fill("needle 39\\d$");
    await pollFor(async () => /^\d+ of 10$/.test((await count.textContent()) ?? ""), "10 regular-expression matches");
    await bar.getByTitle("Match case").click();
    await page.locator(".terminal-search-input").fill("NEEDLE");
    await pollFor(async () => (await count.textContent()) === "No matches", "no case-sensitive match");

    await page.keyboard.press("Escape");
    await bar.waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.classList.contains("xterm-helper-textarea"))).toBe(true);
  });
});

describe("wide characters", () => {
  it("keeps the columns after emoji and CJK text", async () => {
    // The markers are made by printf, so the command line never shows them.
    await run("printf '%s-A\\360\\237\\230\\200|\\n%s-B\\344\\270\\255\\346\\226\\207|\\n%s-C:ab|\\n' W W W");
    await waitForOutput("W-C:ab|");
    const bars = await page.evaluate((id) => {
      const buffer = window.__loomdeck!.emulator(id)!.buffer.active;
      const columnOfBar = (row: number) => {
        const line = buffer.getLine(row)!;
        for (let x = 0; x < line.length; x++) if (line.getCell(x)?.getChars() === "|") return x;
        return -1;
      };
      const rowOf = (marker: string) => {
        for (let row = buffer.length - 1; row >= 0; row--)
          if (buffer.getLine(row)!.translateToString(true).startsWith(marker)) return row;
        return -1;
      };
      return ["W-A", "W-B", "W-C:"].map((marker) => columnOfBar(rowOf(marker)));
    }, sessionId);
    // "W-A" + one emoji of two cells, "W-B" + two CJK characters of two
    // cells each, "W-C:" + two letters.
    expect(bars).toEqual([5, 7, 6]);
  });
});

describe("paths that open", () => {
  it("opens a printed src/x.ts:12 in the file viewer at line 12, and leaves missing files as text", async () => {
    await run("clear; echo src/x.ts:12; echo src/missing.ts:3");
    await waitForOutput("src/missing.ts:3");
    const missingRow = await rowStarting("src/missing.ts:3");
    const missing = await cellCentre(missingRow, 4);
    await page.mouse.move(missing.x, missing.y);
    await page.mouse.click(missing.x, missing.y);
    const row = await rowStarting("src/x.ts:12");
    const at = await cellCentre(row, 3);
    await page.mouse.move(at.x, at.y - 2);
    await page.mouse.move(at.x, at.y);
    await pollFor(
      () => page.evaluate(() => getComputedStyle(document.querySelector(".terminal-window .xterm-screen")!).cursor === "pointer"),
      "the link under the pointer",
    ).catch(() => undefined);
    await page.mouse.click(at.x, at.y);
    const fileWindows = await pollFor(async () => {
      const files = (await windows(page)).filter((win) => win.type === "file");
      return files.length > 0 ? files : null;
    }, "a file window");
    expect(fileWindows).toHaveLength(1);
    expect(fileWindows[0].path).toBe(join(project, "src", "x.ts"));
    const body = page.locator(`.file-window[data-window-id="${fileWindows[0].id}"] .file-body`);
    expect(await body.getAttribute("data-line")).toBe("12");
    await pollFor(() => body.evaluate((element) => element.scrollTop > 0), "the viewer scrolled to the line");
  });
});

describe("dropping a file", () => {
  it("types the dropped file's path, quoted for the shell", async () => {
    await focusTerminal();
    await client.invoke("write_session", { id: sessionId, data: "printf '[%s]\\n' " });
    const path = join(project, "my notes.txt");
    await page.evaluate((dropped) => {
      const target = document.querySelector(".terminal-window .terminal-body")!;
      const data = new DataTransfer();
      data.setData("application/x-loomdeck-path", dropped);
      target.dispatchEvent(new DragEvent("dragover", { dataTransfer: data, bubbles: true, cancelable: true }));
      target.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
    }, path);
    // Enter goes through the page's socket after the typed path.
    await focusTerminal();
    await page.keyboard.press("Enter");
    await waitForOutput(`[${path}]`);
  });
});
