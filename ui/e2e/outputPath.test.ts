// The output path under load, in a real core and Chromium: flow control keeps
// a flood from holding up other terminals or filling the page, Ctrl-C gives
// the prompt back, terminals in the background keep running, and a core
// whose standard output nobody reads keeps answering.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { existsSync, mkdtempSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { connectBridge, launchBrowser, openPage, pollFor, startCore, type Core } from "./harness";
import { openEmptyCanvas, screenText, waitForPrompt, waitForWindowCount } from "./canvasPage";

// The core's high mark is 512 KiB per session; what the page holds for a
// flooding terminal (queued plus being parsed) must stay near it.
const PAGE_PENDING_BOUND = 1_500_000;
const YES_LINE = "a flood line of one hundred characters, as a runaway command prints it again and again: ".padEnd(99, "x");

describe("a core whose standard output nobody reads", () => {
  let core: Core;
  beforeAll(async () => {
    core = await startCore({ readOnlyFirstLine: true });
  });
  afterAll(async () => {
    await core?.stop();
  });

  it("keeps carrying output and answering commands", async () => {
    const client = await connectBridge(core);
    const { id } = await client.invoke<{ id: string }>("create_session", { shell: "/bin/sh" });
    // Thousands of reads, each with its log line: far more than a pipe holds.
    await client.invoke("write_session", { id, data: "head -c 12000000 /dev/zero | tr '\\0' x; echo; echo flood-$((6*7))\n" });
    await pollFor(
      () => client.events.slice(-50).some((event) => event.event === "terminal:data" && event.payload.data.includes("flood-42")),
      "the end of the flood",
      120_000,
    );
    await client.invoke("close_session", { id });
    const other = await client.invoke<{ id: string }>("create_session", { shell: "/bin/sh" });
    await client.invoke("write_session", { id: other.id, data: "echo still-$((2+3))\n" });
    await pollFor(
      () => client.events.slice(-20).some((event) => event.event === "terminal:data" && event.payload.data.includes("still-5")),
      "an answer after the flood",
      20_000,
    );
    await client.close();
  });
});

describe("flow control in the page", () => {
  let core: Core;
  let browser: Browser;
  let page: Page;
  let folder: string;

  beforeAll(async () => {
    core = await startCore();
    browser = await launchBrowser();
    page = await openPage(browser, core);
    folder = mkdtempSync(join(core.home, "output-"));
    await openEmptyCanvas(page, folder);
  });
  afterAll(async () => {
    await browser?.close();
    await core?.stop();
  });

  async function newTerminal(count: number): Promise<string> {
    await page.click("text=+ Terminal");
    const list = await waitForWindowCount(page, count);
    const sessionId = list[count - 1].sessionId!;
    await waitForPrompt(page, sessionId);
    return sessionId;
  }

  function typeLine(sessionId: string, line: string): Promise<void> {
    return page.evaluate(([id, text]) => window.__loomdeck!.emulator(id)!.input(text, true), [sessionId, line + "\r"] as const);
  }

  it("answers in another terminal during a flood, holds the flood's backlog bounded and stops it with Ctrl-C", async () => {
    const flood = await newTerminal(1);
    const quiet = await newTerminal(2);
    await typeLine(flood, `yes '${YES_LINE}'`);
    // Well into the flood: the page has parsed several megabytes of it.
    await pollFor(
      async () => (await page.evaluate((id) => window.__loomdeck!.emulator(id)!.buffer.active.baseY, flood)) >= 1400,
      "the flood to fill the scrollback",
      60_000,
    );
    const pending: number[] = [];
    for (let sample = 0; sample < 10; sample++) {
      pending.push(await page.evaluate(() => window.__loomdeck!.pendingOutput()));
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    expect(Math.max(...pending)).toBeLessThan(PAGE_PENDING_BOUND);

    await typeLine(quiet, "echo quiet-$((6*7))");
    await pollFor(async () => (await screenText(page, quiet)).includes("quiet-42"), "the echo in the other terminal", 20_000);

    await page.evaluate((id) => window.__loomdeck!.emulator(id)!.input("\x03", true), flood);
    await typeLine(flood, "echo stopped-$((5*5))");
    await pollFor(async () => (await screenText(page, flood)).includes("stopped-25"), "the prompt after Ctrl-C", 30_000);
    expect(await page.evaluate(() => window.__loomdeck!.pendingOutput())).toBeLessThan(PAGE_PENDING_BOUND);
  });

  it("keeps a program in an inactive terminal running to its end", async () => {
    const background = await newTerminal(3);
    await newTerminal(4); // The new window is the active one.
    const done = join(folder, "background-done");
    await typeLine(background, `head -c 6000000 /dev/zero | tr '\\0' y; echo; touch '${done}'; echo background-$((3*3))`);
    await pollFor(() => existsSync(done), "the background program to finish", 120_000);
    await pollFor(async () => (await screenText(page, background)).includes("background-9"), "its last line parsed", 60_000);
  });
});

describe("a page whose socket worker cannot start", () => {
  let core: Core;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    core = await startCore();
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    // The worker's script is not there: the worker reports an error after the
    // page has already asked it to connect.
    await page.addInitScript(() => {
      const RealWorker = window.Worker;
      window.Worker = class extends RealWorker {
        constructor(_url: string | URL, options?: WorkerOptions) {
          super("/no-such-worker.js", options);
        }
      };
    });
    await page.goto(core.url);
    await openEmptyCanvas(page, mkdtempSync(join(core.home, "no-worker-")));
  });
  afterAll(async () => {
    await browser?.close();
    await core?.stop();
  });

  it("keeps its socket on the main thread and carries a terminal's output whole", async () => {
    expect(await page.evaluate(() => window.__loomdeck!.socketPlace())).toBe("page");
    await page.click("text=+ Terminal");
    const [win] = await waitForWindowCount(page, 1);
    await waitForPrompt(page, win.sessionId!);
    // About 2 MB, through the pump on the page's thread.
    await page.evaluate((id) => window.__loomdeck!.emulator(id)!.input("seq 1 300000\r", true), win.sessionId!);
    await pollFor(async () => /\n299999\n300000\n.*[$#] *$/.test(await screenText(page, win.sessionId!)), "the last lines and the prompt", 60_000);
  });
});

describe("the lines per chunk of output", () => {
  let browser: Browser;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });

  it.each([
    ["are not written at the default level", {}, false],
    ["are written at the debug level", { TESSALOOM_LOG: "debug" }, true],
  ])("%s", async (_, env, written) => {
    const core = await startCore({ env });
    try {
      const page = await openPage(browser, core);
      await openEmptyCanvas(page, mkdtempSync(join(core.home, "lines-")));
      await page.click("text=+ Terminal");
      const [win] = await waitForWindowCount(page, 1);
      await waitForPrompt(page, win.sessionId!);
      await page.evaluate((id) => window.__loomdeck!.emulator(id)!.input("echo lines-$((3*3))\r", true), win.sessionId!);
      await pollFor(async () => (await screenText(page, win.sessionId!)).includes("lines-9"), "the echo");
      // Page lines reach the core packed per frame: the mount line comes
      // through that same way, so waiting for a later one is enough.
      await page.evaluate(() => window.__addLog?.("lines checked"));
      await core.waitForOutput("[FRONTEND] lines checked");
      const output = core.output();
      const short = win.sessionId!.slice(0, 5);
      expect(output.includes(`session ${win.sessionId} output `)).toBe(written);
      expect(output.includes(`[FRONTEND] IPC_RECV ${short} len=`)).toBe(written);
      expect(output.includes("[FRONTEND] xterm write len=")).toBe(written);
      expect(output).toContain(`created session ${win.sessionId}`);
      await page.close();
    } finally {
      await core.stop();
    }
  });
});
