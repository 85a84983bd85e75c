// Terminals that outlive the page: a reload takes the same shells back with
// their output, a page that never comes back has its shells ended after the
// grace period, two tabs keep their own terminals, and a terminal restored
// on a later start shows its previous screen as history.

import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { decodeOutputFrame, isOutputFrame } from "../src/bridge/outputFrame";
import type { CanvasWindow } from "../src/canvas/canvasWindow";
import { HISTORY_CHARS_IN_ALL, HISTORY_PART_CHARS } from "../src/terminal/historyBudget";
import { connectBridge, launchBrowser, openPage, pollFor, startCore, type Core } from "./harness";
import { openEmptyCanvas, recentLines, screenText, typeInto, waitForCanvas, waitForPrompt, waitForWindowCount, windows } from "./canvasPage";

let core: Core;
let browser: Browser;
const pages: Page[] = [];

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

afterEach(async () => {
  for (const page of pages.splice(0)) await page.close().catch(() => {});
  await core?.stop();
});

/** A new core, and a page with a new project folder open and one terminal at its prompt. */
async function projectWithTerminal(folderPrefix: string): Promise<{ project: string; page: Page; sessionId: string }> {
  core = await startCore();
  const project = mkdtempSync(join(core.home, folderPrefix));
  const page = await openPage(browser, core);
  pages.push(page);
  await openEmptyCanvas(page, project);
  return { project, page, sessionId: await newTerminal(page) };
}

/** A new page with `project` opened from the picker, and its one restored terminal at its prompt. */
async function openRestored(project: string): Promise<{ page: Page; win: CanvasWindow }> {
  const page = await openPage(browser, core);
  pages.push(page);
  await waitForCanvas(page);
  await page.locator(".project-input").fill(project);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  const [win] = await waitForWindowCount(page, 1);
  await waitForPrompt(page, win.sessionId!);
  return { page, win };
}

async function newTerminal(page: Page): Promise<string> {
  await page.mouse.dblclick(700, 400);
  const [win] = await waitForWindowCount(page, 1);
  await waitForPrompt(page, win.sessionId!);
  return win.sessionId!;
}

/** Runs `echo $$` in the terminal and answers the shell's process id. */
async function shellPid(page: Page, sessionId: string, tag: string): Promise<string> {
  await typeInto(page, sessionId, `echo ${tag}-$$-$((2+3))\n`);
  const match = await pollFor(
    async () => new RegExp(`^${tag}-(\\d+)-5$`, "m").exec(await screenText(page, sessionId)),
    `the pid of ${sessionId}`,
  );
  return match[1];
}

type Payload = { id: string; data: string; offset: number };

/** Every terminal:data payload the page receives from now on, over any of its sockets. */
function recordTerminalData(page: Page): Payload[] {
  const payloads: Payload[] = [];
  page.on("websocket", (socket) =>
    socket.on("framereceived", ({ payload }) => {
      // Terminal output comes in binary frames of its own; the rest is JSON.
      const bytes = typeof payload === "string" ? null : new Uint8Array(payload);
      if (bytes && isOutputFrame(bytes)) {
        payloads.push(decodeOutputFrame(bytes, new TextDecoder())!);
        return;
      }
      const parsed = JSON.parse(String(payload));
      for (const message of Array.isArray(parsed) ? parsed : [parsed])
        if (message.event === "terminal:data") payloads.push(message.payload);
    }),
  );
  return payloads;
}

describe("a reload", () => {
  it("in the middle of a flood shows the same shell and every line exactly once", async () => {
    core = await startCore();
    const page = await openPage(browser, core);
    pages.push(page);
    await openEmptyCanvas(page, mkdtempSync(join(core.home, "reload-")));
    const sessionId = await newTerminal(page);
    const pidBefore = await shellPid(page, sessionId, "before");

    await typeInto(page, sessionId, "seq 1 200000; echo flood-$((4*5))-done\n");
    await pollFor(async () => (await recentLines(page, sessionId, 5)).some((line) => Number(line) > 2000), "the flood under way");
    const payloads = recordTerminalData(page);
    await page.reload();
    await waitForCanvas(page);

    const [win] = await waitForWindowCount(page, 1);
    expect(win.sessionId).toBe(sessionId);
    const ours = () => payloads.filter((payload) => payload.id === sessionId);
    await pollFor(() => ours().some((payload) => payload.data.includes("flood-20-done")), "the end of the flood", 60_000);

    // What the new page got: from the start of the record on, each payload
    // follows the previous one byte for byte.
    let offset = ours()[0].offset - new TextEncoder().encode(ours()[0].data).length;
    expect(offset).toBe(0);
    for (const payload of ours()) {
      offset += new TextEncoder().encode(payload.data).length;
      expect(payload.offset).toBe(offset);
    }
    const numbers = ours()
      .map((payload) => payload.data)
      .join("")
      .split("\r\n")
      // The shell switches bracketed paste off (an escape sequence and a CR)
      // just before the first line.
      .map((line) => line.split("\r").at(-1)!)
      .filter((line) => /^\d+$/.test(line))
      .map(Number);
    expect(numbers.length).toBe(200000);
    expect(numbers.every((value, index) => value === index + 1)).toBe(true);

    // And what its emulator and output store show: the end, once.
    await pollFor(async () => (await screenText(page, sessionId)).includes("flood-20-done"), "the flood's end on screen");
    const recent = (await recentLines(page, sessionId, 2000)).filter((line) => /^\d+$/.test(line)).map(Number);
    expect(recent.at(-1)).toBe(200000);
    expect(recent.every((value, index) => index === 0 || value === recent[index - 1] + 1)).toBe(true);

    expect(await shellPid(page, sessionId, "after")).toBe(pidBefore);
    expect(await page.locator(".project-picker").count()).toBe(0);
  });
});

describe("the grace period", () => {
  it("ends the shells of a page that does not come back", async () => {
    core = await startCore({ args: ["--grace-seconds", "1"] });
    const page = await openPage(browser, core);
    pages.push(page);
    await openEmptyCanvas(page, mkdtempSync(join(core.home, "grace-")));
    const sessionId = await newTerminal(page);
    const pid = await shellPid(page, sessionId, "gone");
    await page.close();
    await core.waitForOutput(`session ${sessionId} closed: no page came back for it`, 10_000);
    await pollFor(() => {
      try {
        process.kill(Number(pid), 0);
        return false;
      } catch {
        return true;
      }
    }, "the shell to end");
  });
});

describe("two tabs", () => {
  it("keep their own terminals across a reload of one of them", async () => {
    core = await startCore();
    const first = await openPage(browser, core);
    const second = await openPage(browser, core);
    pages.push(first, second);
    await openEmptyCanvas(first, mkdtempSync(join(core.home, "tab-1-")));
    await openEmptyCanvas(second, mkdtempSync(join(core.home, "tab-2-")));
    const firstSession = await newTerminal(first);
    const secondSession = await newTerminal(second);
    await first.reload();
    await waitForCanvas(first);
    await second.reload();
    await waitForCanvas(second);
    expect((await waitForWindowCount(first, 1))[0].sessionId).toBe(firstSession);
    expect((await waitForWindowCount(second, 1))[0].sessionId).toBe(secondSession);
    await waitForPrompt(first, firstSession);
    expect((await windows(second)).some((win) => win.sessionId === firstSession)).toBe(false);
  });
});

describe("a restored terminal", () => {
  it("starts in the folder its shell was in, or in the project folder when that is gone", async () => {
    const { project, page, sessionId } = await projectWithTerminal("folders-");
    const inner = join(project, "x");
    await typeInto(page, sessionId, `mkdir -p x && cd x\n`);
    await pollFor(async () => (await windows(page))[0]?.cwd === inner, "the window to know its folder", 15_000);

    // Each restore asks with a tag of its own: the restored terminal may show
    // the previous one's screen as history, answer included.
    const pwdInRestored = async (tag: string): Promise<string> => {
      const { page: next, win: restored } = await openRestored(project);
      await typeInto(next, restored.id, `echo ${tag}-at-$(pwd)-$((1+1))\n`);
      const match = await pollFor(
        async () => new RegExp(`^${tag}-at-(.*)-2$`, "m").exec(await screenText(next, restored.sessionId!)),
        "the restored shell's folder",
      );
      await next.close();
      return match[1];
    };
    await pollFor(async () => (await loadSaved(project)).includes(`"cwd":"${inner}"`), "the folder in the saved canvas");
    expect(await pwdInRestored("first")).toBe(inner);
    // The folder goes while shells still sit in it: the saved canvas still
    // names it.
    rmSync(inner, { recursive: true });
    expect(await loadSaved(project)).toContain(`"cwd":"${inner}"`);
    expect(await pwdInRestored("second")).toBe(project);
  });
});

describe("a restored terminal's history", () => {
  it("shows the previous screen above the new prompt, marked, and goes with its window", async () => {
    const { project, page, sessionId } = await projectWithTerminal("history-");
    await typeInto(page, sessionId, "echo before-$((6*7))\n");
    await pollFor(async () => /^before-42$/m.test(await screenText(page, sessionId)), "the output to keep");
    // What the desktop window runs before it closes.
    await page.evaluate(() => window.__LOOMDECK_BEFORE_QUIT__!());
    expect(await loadHistory(project)).toContain("before-42");
    await page.close();

    const { page: next, win: restored } = await openRestored(project);
    await typeInto(next, restored.id, "echo after-$((3+4))\n");
    const screen = await pollFor(async () => {
      const text = await screenText(next, restored.sessionId!);
      return /^after-7$/m.test(text) ? text : null;
    }, "the new shell's answer");
    const marks = ["history: this terminal as it was on", "before-42", "end of history: a new shell starts here", "after-7"];
    const at = marks.map((mark) => screen.indexOf(mark));
    expect(at.every((index) => index >= 0), screen).toBe(true);
    expect([...at].sort((a, b) => a - b)).toEqual(at);

    await next.locator(`[data-window-id="${restored.id}"] [data-role="close"]`).click();
    await waitForWindowCount(next, 0);
    await pollFor(async () => (await loadHistory(project)) === null, "the history to go with its window");
  });
});

describe("a history larger than a message", () => {
  it("is cut to its bound, sent in parts without losing the connection, and restored", async () => {
    // Terminals full of true-colour cells, each cell a colour change: about
    // 3.5 million characters of history per terminal, twice what the file
    // keeps in all.
    core = await startCore();
    const project = mkdtempSync(join(core.home, "large-history-"));
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    pages.push(page);
    // Every socket the page opens, with the largest message it sent.
    const sockets: number[] = [];
    page.on("websocket", (socket) => {
      const index = sockets.push(0) - 1;
      socket.on("framesent", ({ payload }) => (sockets[index] = Math.max(sockets[index], payload.length)));
    });
    await page.goto(core.url);
    await openEmptyCanvas(page, project);
    const sessions = [await newTerminal(page)];
    for (const [x, y] of [[300, 250], [900, 250], [300, 650]]) {
      await page.mouse.dblclick(x, y);
      const all = await waitForWindowCount(page, sessions.length + 1);
      const added = all.find((win) => !sessions.includes(win.sessionId!))!;
      await waitForPrompt(page, added.sessionId!);
      sessions.push(added.sessionId!);
    }
    for (const [index, id] of sessions.entries())
      await page.evaluate(
        ([id, index]) =>
          new Promise<void>((resolve) => {
            const term = window.__loomdeck!.emulator(id as string)!;
            const lines: string[] = [];
            for (let row = 0; row < 1100; row++) {
              let line = "";
              for (let col = 0; col < term.cols - 1; col++)
                line += `\x1b[1;3;38;2;${(row + col) % 256};${col % 256};${row % 256};48;2;${col % 256};${row % 256};${(row * col) % 256}m${String.fromCharCode(97 + ((row + col) % 26))}`;
              lines.push(line);
            }
            term.write(`${lines.join("\r\n")}\x1b[0m\r\nlast-line-of-${index}`, resolve);
          }),
        [id, index] as const,
      );
    await page.evaluate(() => window.__LOOMDECK_BEFORE_QUIT__!());

    const history = await loadHistory(project);
    expect(history).not.toBeNull();
    expect(history!.length).toBeLessThanOrEqual(HISTORY_CHARS_IN_ALL + 4096);
    const screens = Object.values(JSON.parse(history!).windows as Record<string, { screen: string }>).map((entry) => entry.screen);
    expect(screens).toHaveLength(4);
    for (const index of sessions.keys()) expect(screens.some((screen) => screen.includes(`last-line-of-${index}`))).toBe(true);
    // One socket all along, and no message larger than a part can be.
    expect(sockets).toHaveLength(1);
    expect(sockets[0]).toBeGreaterThan(HISTORY_PART_CHARS / 2);
    expect(sockets[0]).toBeLessThanOrEqual(3 * HISTORY_PART_CHARS + 4096);
    await page.close();

    const next = await openPage(browser, core);
    pages.push(next);
    await waitForCanvas(next);
    await next.locator(".project-input").fill(project);
    await next.getByRole("button", { name: "Open", exact: true }).click();
    const restored = await waitForWindowCount(next, 4);
    for (const win of restored)
      await pollFor(async () => /last-line-of-\d/.test(await screenText(next, win.sessionId!)), "the restored history", 30_000);
  }, 120_000);
});

/** The saved terminal history of `project`, through the core. */
async function loadHistory(project: string): Promise<string | null> {
  const client = await connectBridge(core);
  try {
    return await client.invoke<string | null>("load_terminal_history", { projectPath: project });
  } finally {
    await client.close();
  }
}

/** The saved canvas document of `project`, through the core. */
async function loadSaved(project: string): Promise<string> {
  const client = await connectBridge(core);
  try {
    return (await client.invoke<string | null>("load_canvas_state", { projectPath: project })) ?? "";
  } finally {
    await client.close();
  }
}
