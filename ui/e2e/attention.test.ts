// Which terminal needs the user, against a real core with fake agents first
// on the terminals' PATH: the foreground program and attention state on the
// window and its sidebar row, the top bar's waiting count and its jump, the
// browser notification (a stubbed Notification) and its activation, and an
// exited shell's window with its new shell.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { connectBridge, launchBrowser, pollFor, startCore, type BridgeClient, type Core } from "./harness";
import { activeId, transform, waitForCanvas, waitForPrompt, waitForWindowCount, windows, windowBox } from "./canvasPage";

const FAKE_AGENTS = join(process.cwd(), "e2e", "fake-agents");

let home: string;
let core: Core;
let browser: Browser;
let page: Page;
let client: BridgeClient;
let agent: { id: string; sessionId: string };
let other: { id: string; sessionId: string };

type Notice = { title: string; body: string; tag: string };

declare global {
  interface Window {
    __notices: (Notice & { onclick: (() => void) | null })[];
    __pageFocused: boolean;
  }
}

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "loomdeck-attention-"));
  writeFileSync(join(home, ".bash_profile"), `export PATH="${FAKE_AGENTS}:$PATH"\n`);
  // A script that starts an agent: no agent command is ever typed.
  writeFileSync(join(home, "start-work"), "#!/bin/sh\ngemini\necho work ended\n", { mode: 0o755 });
  core = await startCore({ home, env: { PATH: `${FAKE_AGENTS}:${process.env.PATH}` } });
  browser = await launchBrowser();
  client = await connectBridge(core);
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  // The browser's notifications, granted and recorded; and the page's focus,
  // which a headless browser always reports as held.
  await page.addInitScript(() => {
    window.__notices = [];
    window.__pageFocused = true;
    document.hasFocus = () => window.__pageFocused;
    class StubNotification {
      static permission = "granted";
      static requestPermission = async () => "granted";
      onclick: (() => void) | null = null;
      constructor(
        public title: string,
        options: { body: string; tag: string },
      ) {
        window.__notices.push(Object.assign(this, { body: options.body, tag: options.tag }));
      }
      close() {}
    }
    (window as unknown as { Notification: unknown }).Notification = StubNotification;
  });
  await page.goto(core.url);
  await waitForCanvas(page);
  await page.click("text=Use Home Folder");
  const [first] = await waitForWindowCount(page, 1);
  agent = { id: first.id, sessionId: first.sessionId! };
  await page.click("text=+ Terminal");
  const list = await waitForWindowCount(page, 2);
  other = { id: list[1].id, sessionId: list[1].sessionId! };
});

afterAll(async () => {
  await client?.close();
  await browser?.close();
  await core?.stop();
  rmSync(home, { recursive: true, force: true });
});

const windowOf = (id: string) => page.locator(`.terminal-window[data-window-id="${id}"]`);
const rowOf = (id: string) => page.locator(`.session-row[data-session-id="${id}"]`);

/** Waits until the window and its sidebar row both carry `name`="value". */
async function bothSay(id: string, name: "data-process" | "data-attention", value: string): Promise<void> {
  await pollFor(
    async () => (await windowOf(id).getAttribute(name)) === value && (await rowOf(id).getAttribute(name)) === value,
    `${name}="${value}" on window ${id} and its row`,
    20_000,
  );
}

/** Types into the agent's terminal without looking at it, as output arriving on its own would. */
const sendToAgent = (line: string) => client.invoke("write_session", { id: agent.sessionId, data: line + "\n" });

/** Focuses a terminal through its sidebar row (windows overlap on the canvas) and types into it. */
async function typeInto(id: string, text: string): Promise<void> {
  await rowOf(id).click();
  await pollFor(async () => (await activeId(page)) === id, `window ${id} active`);
  await page.keyboard.type(text);
}

const lookAtOther = async () => {
  await rowOf(other.id).click();
  await pollFor(async () => (await activeId(page)) === other.id, "the other window active");
};

const notices = () => page.evaluate(() => window.__notices.map(({ title, body, tag }) => ({ title, body, tag })));

describe("attention", () => {
  it("shows the shell in the foreground of a new terminal as idle", async () => {
    await bothSay(agent.id, "data-process", "bash");
    await bothSay(agent.id, "data-attention", "idle");
  });

  it("shows an agent that finished its turn unseen as done, and looking at it clears that", async () => {
    await waitForPrompt(page, agent.sessionId);
    await typeInto(agent.id, "claude\n");
    await bothSay(agent.id, "data-process", "claude");
    await lookAtOther();
    await sendToAgent("hello");
    await bothSay(agent.id, "data-attention", "done");
    await expect(windowOf(agent.id).locator(".attention-badge").textContent()).resolves.toBe("done");
    await rowOf(agent.id).click();
    // Seen, and quiet at its prompt: idle, not working.
    await bothSay(agent.id, "data-attention", "idle");
  });

  it("counts a terminal whose agent rang the bell as waiting and jumps to it", async () => {
    await lookAtOther();
    // Pan the agent's window out of view, as on a large canvas.
    await page.mouse.move(700, 880);
    await page.mouse.wheel(3000, 0);
    await sendToAgent("ring");
    await bothSay(agent.id, "data-attention", "waiting");
    await expect(page.locator(".waiting-count").textContent()).resolves.toBe("1 waiting");
    // Off screen, it is announced even though the page has the user's eye.
    expect(await notices()).toEqual([
      { title: "term-1 (claude) is waiting for you", body: "rang the bell", tag: `loomdeck-${agent.id}` },
    ]);

    await page.click(".waiting-count");
    await pollFor(async () => (await activeId(page)) === agent.id, "the agent's window active");
    // Looking ends a bell's call when no question shows.
    await bothSay(agent.id, "data-attention", "idle");
    await expect(page.locator(".waiting-count").count()).resolves.toBe(0);
    // The window now sits in the middle of the view.
    const box = await windowBox(page, agent.id);
    const view = await page.locator(".canvas").boundingBox();
    expect(Math.abs(box.x + box.width / 2 - (view!.x + view!.width / 2))).toBeLessThan(2);
    expect((await transform(page)).scale).toBe(1);
  });

  it("notifies once per turn while the page is not focused, and the notice leads back to the terminal", async () => {
    await lookAtOther();
    await page.evaluate(() => {
      window.__notices = [];
      window.__pageFocused = false;
    });
    await sendToAgent("notify Build finished");
    await bothSay(agent.id, "data-attention", "waiting");
    await sendToAgent("ring");
    await pollFor(async () => (await notices()).length === 1, "one notice");
    expect(await notices()).toEqual([
      { title: "term-1 (claude) is waiting for you", body: "Build finished", tag: `loomdeck-${agent.id}` },
    ]);
    await page.evaluate(() => {
      window.__pageFocused = true;
      window.__notices[0].onclick!();
    });
    await pollFor(async () => (await activeId(page)) === agent.id, "the notified window active");
    await bothSay(agent.id, "data-attention", "idle");
  });

  it("takes the shortcut to the agent that went quiet at a question", async () => {
    await lookAtOther();
    await sendToAgent("ask");
    await bothSay(agent.id, "data-attention", "waiting");
    await expect(windowOf(agent.id).locator(".attention-badge").getAttribute("title")).resolves.toBe(
      "Do you want to proceed? [y/N]",
    );
    await page.keyboard.press("Control+Alt+KeyJ");
    await pollFor(async () => (await activeId(page)) === agent.id, "the waiting window active");
    // Looking at a question does not answer it (the glance is taken as the window becomes active).
    await bothSay(agent.id, "data-attention", "waiting");
  });

  it("recognises an agent that a script started through the foreground program", async () => {
    await waitForPrompt(page, other.sessionId);
    await typeInto(other.id, "./start-work\n");
    await bothSay(other.id, "data-process", "gemini");
    // Only a binding gives a resume id, and only the foreground program
    // started one here: the typed line names no agent.
    const bound = await pollFor(
      async () => (await windows(page)).find((win) => win.id === other.id && win.resumeSessionId),
      "the script's agent bound to its chat",
      20_000,
    );
    expect(bound.terminalKind).toBe("gemini");
  });

  it("says how the shell ended and starts a new one in the same place and name", async () => {
    await sendToAgent("quit");
    await bothSay(agent.id, "data-process", "bash");
    await sendToAgent("exit 3");
    await bothSay(agent.id, "data-attention", "exited");
    await expect(windowOf(agent.id).locator(".terminal-exit-status").textContent()).resolves.toBe("Shell exited with status 3");
    const before = (await windows(page)).find((win) => win.id === agent.id)!;
    await rowOf(agent.id).click(); // Raised above the other window, which overlaps it.
    await windowOf(agent.id).locator('[data-role="restart"]').click();
    const after = await pollFor(
      async () => (await windows(page)).find((win) => win.id === agent.id && win.sessionId !== agent.sessionId),
      "a new session in the window",
    );
    expect({ ...after, sessionId: undefined, z: undefined }).toEqual({ ...before, sessionId: undefined, z: undefined });
    await waitForPrompt(page, after.sessionId!);
    await bothSay(agent.id, "data-attention", "idle");
    await expect(windowOf(agent.id).locator(".terminal-exited").count()).resolves.toBe(0);
  });
});
