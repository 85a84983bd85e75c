// The canvas against a real core: terminals are spawned, typed into, moved,
// resized and closed in Debian's chromium, with real shells behind them.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync, mkdtempSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { OUTPUT_DIR, connectBridge, launchBrowser, openPage, pollFor, startCore, type Core } from "./harness";
import {
  activeId,
  clickTimes,
  dragBy,
  recentLines,
  screenText,
  transform,
  openEmptyCanvas,
  typeInto,
  waitForPrompt,
  waitForWindowCount,
  windowBox,
  windows,
} from "./canvasPage";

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

beforeEach(async () => {
  page = await openPage(browser, core);
  // A folder of its own per test: no test restores another's saved canvas.
  await openEmptyCanvas(page, mkdtempSync(join(core.home, "canvas-")));
});

afterEach(async () => {
  await page?.close();
});

const readout = () => page.locator(".zoom-readout").textContent();

describe("spawning", () => {
  it("puts a double-clicked terminal's top-left corner under the pointer, at zoom 1 and zoomed", async () => {
    await page.mouse.dblclick(600, 400);
    const [first] = await waitForWindowCount(page, 1);
    const firstBox = await windowBox(page, first.id);
    expect(firstBox.x).toBeCloseTo(600, 0);
    expect(firstBox.y).toBeCloseTo(400, 0);
    // The view opened beside the sidebar (x 360), which the test then hid.
    expect(first).toMatchObject({ x: 240, y: 320, width: 520, height: 320, name: "term-1", sessionId: first.id });

    // Zoom with the wheel about a point away from the origin, then spawn again.
    await page.mouse.move(200, 800);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -180);
    await page.keyboard.up("Control");
    await pollFor(async () => (await transform(page)).scale !== 1, "the wheel zoom");
    const zoomed = await transform(page);
    expect(zoomed.scale).toBeCloseTo(Math.exp(0.36), 5);

    await page.mouse.dblclick(150, 600);
    const [, second] = await waitForWindowCount(page, 2);
    const secondBox = await windowBox(page, second.id);
    expect(secondBox.x).toBeCloseTo(150, 0);
    expect(secondBox.y).toBeCloseTo(600, 0);
    expect(second.name).toBe("term-2");
    expect(await activeId(page)).toBe(second.id);
  });

  it('names and places "+ Terminal" windows by the number of windows on the canvas', async () => {
    // Each prompt is awaited while its window is active: an inactive window
    // holds its output until it is active again.
    for (let count = 1; count <= 3; count++) {
      await page.click("text=+ Terminal");
      const list = await waitForWindowCount(page, count);
      await waitForPrompt(page, list[count - 1].id);
    }
    const list = await windows(page);
    expect(list.map(({ name, x, y }) => ({ name, x, y }))).toEqual([
      { name: "term-1", x: 120, y: 120 },
      { name: "term-2", x: 144, y: 144 },
      { name: "term-3", x: 168, y: 168 },
    ]);
    expect(new Set(list.map((win) => win.z)).size).toBe(3);

    // A press in the body of an inactive window raises and activates it.
    await page.locator(`[data-window-id="${list[0].id}"] .terminal-body`).click({ position: { x: 10, y: 200 } });
    expect(await activeId(page)).toBe(list[0].id);
    const raised = (await windows(page)).find((win) => win.id === list[0].id)!;
    expect(raised.z).toBeGreaterThan(Math.max(...list.map((win) => win.z)));
  });

  it("shows three working terminals side by side (screenshot)", async () => {
    const spots = [
      { x: 40, y: 70, command: "printf '\\033[1;36mLoomdeck\\033[0m on %s\\n' \"$(uname -s)\"; ls -la /\n" },
      { x: 600, y: 70, command: "seq 1 40 | paste -sd' '; echo done\n" },
      { x: 320, y: 440, command: "printf '\\033[32m%s\\033[0m\\n' '┌──────┐' '│ box  │' '└──────┘'\n" },
    ];
    for (const [index, spot] of spots.entries()) {
      await page.mouse.dblclick(spot.x, spot.y);
      const list = await waitForWindowCount(page, index + 1);
      await waitForPrompt(page, list[index].id);
      await typeInto(page, list[index].id, spot.command);
    }
    const last = (await windows(page))[2];
    await pollFor(async () => (await screenText(page, last.id)).includes("│ box  │"), "the box drawn");
    mkdirSync(OUTPUT_DIR, { recursive: true });
    await page.screenshot({ path: join(OUTPUT_DIR, "canvas-three-terminals.png") });
  });
});

describe("a terminal", () => {
  it("runs what is typed and keeps its output as plain text", async () => {
    await page.click("text=+ Terminal");
    const [win] = await waitForWindowCount(page, 1);
    await waitForPrompt(page, win.id);
    await typeInto(page, win.id, "echo hello\n");
    await pollFor(async () => /^hello$/m.test(await screenText(page, win.id)), "hello on screen");
    await pollFor(async () => (await recentLines(page, win.id)).includes("hello"), "hello in the output store");
    expect((await recentLines(page, win.id, 0)).length).toBe(1);
    await core.waitForOutput(`[FRONTEND] registered ${win.id} cols=`);
  });

  it("follows the pointer when dragged and resized at zoom 0.5, down to 280 x 160", async () => {
    await clickTimes(page, '.zoom-btn[title="Zoom out"]', 5);
    expect(await readout()).toBe("50%");
    await page.click("text=+ Terminal");
    const [win] = await waitForWindowCount(page, 1);
    const box = await windowBox(page, win.id);

    await dragBy(page, { x: box.x + 100, y: box.y + 8 }, 100, 50);
    let now = (await windows(page))[0];
    expect(now.x).toBeCloseTo(win.x + 200, 6);
    expect(now.y).toBeCloseTo(win.y + 100, 6);

    const right = (await page.locator(`#resize-${win.id}`).boundingBox())!;
    await dragBy(page, { x: right.x + right.width / 2, y: right.y + right.height / 2 }, 50, 30);
    now = (await windows(page))[0];
    expect(now.width).toBeCloseTo(620, 6);
    expect(now.height).toBeCloseTo(380, 6);

    // The left handle keeps the right edge where it is and stops at the minimum.
    const rightEdge = now.x + now.width;
    const left = (await page.locator(`#resize-left-${win.id}`).boundingBox())!;
    await dragBy(page, { x: left.x + left.width / 2, y: left.y + left.height / 2 }, 400, -400);
    now = (await windows(page))[0];
    expect({ width: now.width, height: now.height }).toEqual({ width: 280, height: 160 });
    expect(now.x + now.width).toBeCloseTo(rightEdge, 6);
  });

  it("closes: the window goes and its shell ends", async () => {
    await page.click("text=+ Terminal");
    const [win] = await waitForWindowCount(page, 1);
    await waitForPrompt(page, win.id);
    await typeInto(page, win.id, "echo pid=$$\n");
    const pid = Number(
      (await pollFor(async () => /^pid=(\d+)$/m.exec(await screenText(page, win.id)), "the shell's pid"))[1],
    );
    process.kill(pid, 0); // The shell runs.

    await page.locator(`[data-window-id="${win.id}"] [data-role="close"]`).click();
    await waitForWindowCount(page, 0);
    expect(await activeId(page)).toBeNull();
    await pollFor(() => {
      try {
        process.kill(pid, 0);
        return false;
      } catch {
        return true; // ESRCH: the shell is gone.
      }
    }, "the shell to end");
    const other = await connectBridge(core);
    await expect(other.invoke("write_session", { id: win.id, data: "x" })).rejects.toBe("session not found");
    await other.close();
  });
});

describe("the viewport", () => {
  it("reaches 250% after 15 zoom-in presses and stays there", async () => {
    await clickTimes(page, '.zoom-btn[title="Zoom in"]', 15);
    expect(await readout()).toBe("250%");
    await page.click('.zoom-btn[title="Zoom in"]');
    expect(await readout()).toBe("250%");
    expect(await transform(page)).toEqual({ x: 360, y: 80, scale: 2.5 });
  });

  it("does not zoom on a ctrl-wheel over a window", async () => {
    await page.click("text=+ Terminal");
    const [win] = await waitForWindowCount(page, 1);
    const box = await windowBox(page, win.id);
    await page.mouse.move(box.x + 200, box.y + 150);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -300);
    await page.keyboard.up("Control");
    // The same gesture on the background does zoom; once it has, the one over
    // the window has certainly been handled too.
    await page.mouse.move(1200, 800);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, 100);
    await page.keyboard.up("Control");
    await pollFor(async () => (await transform(page)).scale !== 1, "the background zoom");
    expect((await transform(page)).scale).toBeCloseTo(Math.exp(-0.2), 5);
  });

  it("pans with a primary-button drag on the background, not a secondary one", async () => {
    await dragBy(page, { x: 700, y: 500 }, 120, -60);
    expect(await transform(page)).toEqual({ x: 480, y: 20, scale: 1 });
    await page.mouse.move(700, 500);
    await page.mouse.down({ button: "right" });
    await page.mouse.move(800, 600, { steps: 3 });
    await page.mouse.up({ button: "right" });
    expect(await transform(page)).toEqual({ x: 480, y: 20, scale: 1 });
  });
});

describe("rendering", () => {
  const renders = (id: string) => page.evaluate((windowId) => window.__loomdeck!.terminalWindowRenders(windowId), id);
  const allRenders = async (ids: string[]) => Promise.all(ids.map(renders));

  it("re-renders no terminal window while the canvas pans and zooms, and only the one whose shell ended", async () => {
    for (let count = 1; count <= 3; count++) {
      await page.click("text=+ Terminal");
      const list = await waitForWindowCount(page, count);
      await waitForPrompt(page, list[count - 1].id);
    }
    const ids = (await windows(page)).map((win) => win.id);
    // A window re-renders when its record changes: its folder comes from the
    // core's poll, and its shell's foreground program from the core's events.
    // Those settle first.
    await pollFor(async () => (await windows(page)).every((win) => win.cwd !== undefined), "every terminal's folder");
    let before = await allRenders(ids);
    await pollFor(async () => {
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const now = await allRenders(ids);
      const settled = now.every((count, i) => count === before[i]);
      before = now;
      return settled;
    }, "the windows to settle");
    const start = await transform(page);

    // 100 wheel pans over the background right of the windows, back and
    // forth so the windows stay clear of the pointer, then zooms in and out
    // and a drag.
    await page.mouse.move(1300, 500);
    for (let step = 0; step < 100; step++) {
      const sign = step % 2 === 0 ? 1 : -1;
      await page.mouse.wheel(step % 4 < 2 ? 30 * sign : 0, step % 4 < 2 ? 0 : 30 * sign);
    }
    await page.keyboard.down("Control");
    for (const deltaY of [-100, -100, 100, 100]) await page.mouse.wheel(0, deltaY);
    await page.keyboard.up("Control");
    await dragBy(page, { x: 1300, y: 500 }, -40, -20);
    // The zooms went out and back about one point: only the drag moved the view.
    await pollFor(async () => Math.abs((await transform(page)).x - (start.x - 40)) < 0.5, "the pans");
    expect(await allRenders(ids)).toEqual(before);

    // One shell ends: its window shows it, and the others stay as they were.
    await page.locator(`[data-window-id="${ids[0]}"] .terminal-body`).click({ position: { x: 10, y: 200 } });
    const afterFocus = await allRenders(ids);
    await typeInto(page, ids[0], "exit\n");
    await page.locator(`[data-window-id="${ids[0]}"] .terminal-exited`).waitFor();
    const afterExit = await allRenders(ids);
    expect(afterExit[0]).toBeGreaterThan(afterFocus[0]);
    expect(afterExit.slice(1)).toEqual(afterFocus.slice(1));
  });
});

