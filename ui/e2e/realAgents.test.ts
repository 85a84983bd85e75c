// The real agent CLIs (Claude Code, Codex, Gemini CLI, pinned in
// e2e/real-agents) in Loomdeck terminals, offline against the fake model API
// on 127.0.0.1, as a user runs them: each is started by typing its name,
// given a prompt and shown to answer; its attention states follow what its
// screen shows (working while it streams, done when it finished unseen, idle
// at its prompt once seen, waiting at a permission question until answered);
// its window is bound to the session id the agent itself stored; and after a
// restart of the app each terminal resumes the same conversation.
//
// The screens seen on the way are written to test-output/real-agents, where
// the attention rules' fixtures were captured from.

import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { connectBridge, launchBrowser, OUTPUT_DIR, pollFor, startCore, type BridgeClient, type Core } from "./harness";
import { activeId, waitForCanvas, waitForPrompt, waitForWindowCount, windows } from "./canvasPage";
import {
  ASK_PERMISSION,
  HOLD,
  REPLY_PREFIX,
  startFakeModelApi,
  TOOL_DONE_REPLY,
  TOUCHED_FILE,
  type FakeModelApi,
} from "./real-agents/fakeModelApi";
import {
  AGENT_KINDS,
  endCodexDaemons,
  prepareAgentHome,
  realAgentsBinDir,
  storedSessionIds,
  type AgentKind,
} from "./real-agents/realAgents";

const BIN_DIR = realAgentsBinDir();
if (!BIN_DIR && process.env.REAL_AGENTS_REQUIRED) {
  throw new Error("the agent CLIs are not installed: run scripts/install-real-agents.sh");
}
const SCREENS_DIR = join(process.env.REAL_AGENTS_SCREENS ?? OUTPUT_DIR, "real-agents");
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
// A real CLI starting on two shared cores takes its time.
const AGENT_TIMEOUT_MS = 45_000;

/** How each CLI's screen looks once it shows its input box. */
const READY: Record<AgentKind, RegExp> = {
  claude: /^❯/m,
  codex: /^› /m,
  gemini: /Type your message/,
};

/** The keys that take the first (allowing) choice of each CLI's permission question. */
const ALLOW_KEYS: Record<AgentKind, string[]> = {
  claude: ["Enter"],
  codex: ["y"],
  gemini: ["Enter"],
};

/** An agent's terminal; `index` is its window's place on the canvas, which a restore keeps (its ids are new). */

type Agent = { kind: AgentKind; index: number; windowId: string; sessionId: string; resumeId?: string };

let home: string;
let project: string;
let api: FakeModelApi;
let core: Core;
let browser: Browser;
let page: Page;
let client: BridgeClient;
/** The project's first terminal, a plain shell: where the user looks when not at an agent. */
let elsewhere: string;
const agents = new Map<AgentKind, Agent>();

declare global {
  interface Window {
    __pageFocused: boolean;
  }
}

async function startApp(): Promise<void> {
  core = await startCore({ home });
  client = await connectBridge(core);
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  // A headless browser always reports the page as focused; the tests say
  // where the user looks through the active window alone.
  await page.addInitScript(() => {
    window.__pageFocused = true;
    document.hasFocus = () => window.__pageFocused;
  });
  await page.goto(core.url);
  await waitForCanvas(page);
}

async function stopApp(): Promise<void> {
  await client?.close();
  await page?.close();
  await core?.stop();
}

beforeAll(async () => {
  if (!BIN_DIR) return;
  mkdirSync(SCREENS_DIR, { recursive: true });
  home = mkdtempSync(join(tmpdir(), "loomdeck-real-agents-"));
  project = join(home, "proj");
  api = await startFakeModelApi();
  prepareAgentHome(home, project, api.url, BIN_DIR);
  browser = await launchBrowser();
  await startApp();
  await page.locator(".project-input").fill(project);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await page.locator(".project-picker").waitFor({ state: "detached" });
  elsewhere = (await waitForWindowCount(page, 1))[0].id;
});

afterAll(async () => {
  if (!BIN_DIR) return;
  await stopApp();
  await browser?.close();
  await api?.close();
  if (home) {
    await endCodexDaemons(home);
    rmSync(home, { recursive: true, force: true });
  }
});

// What the page and each agent showed when a test failed.
afterEach(async (context) => {
  if (!BIN_DIR || context.task.result?.state !== "fail" || !page) return;
  const name = context.task.name.replace(/[^a-z0-9]+/gi, "-").slice(0, 60);
  await page.screenshot({ path: join(SCREENS_DIR, `failed-${name}.png`) }).catch(() => {});
  for (const agent of agents.values()) {
    writeFileSync(join(SCREENS_DIR, `failed-${name}-${agent.kind}.txt`), await wholeBuffer(agent.sessionId).catch(String));
  }
});

const windowOf = (id: string) => page.locator(`.terminal-window[data-window-id="${id}"]`);
const rowOf = (id: string) => page.locator(`.session-row[data-session-id="${id}"]`);

/** The rows the terminal shows now (its screen, not its scrollback), as text. */
function visibleScreen(sessionId: string): Promise<string> {
  return page.evaluate((id) => {
    const term = window.__loomdeck!.emulator(id);
    if (!term) return "";
    const buffer = term.buffer.active;
    const rows: string[] = [];
    for (let row = buffer.baseY; row < buffer.baseY + term.rows; row++) {
      rows.push(buffer.getLine(row)?.translateToString(true) ?? "");
    }
    return rows.join("\n");
  }, sessionId);
}

/** The emulator's whole buffer: scrollback and screen. */
function wholeBuffer(sessionId: string): Promise<string> {
  return page.evaluate((id) => window.__loomdeck!.screenText(id), sessionId);
}

async function waitForScreen(agent: Agent, pattern: RegExp | string, what: string, whole = false): Promise<string> {
  return pollFor(
    async () => {
      const text = whole ? await wholeBuffer(agent.sessionId) : await visibleScreen(agent.sessionId);
      return (typeof pattern === "string" ? text.includes(pattern) : pattern.test(text)) ? text : null;
    },
    `${what} on ${agent.kind}'s screen`,
    AGENT_TIMEOUT_MS,
  );
}

// Claude Code blinks the bullet of a tool call that waits for permission, for
// as long as its terminal has the focus: the blink is not a change of what
// the screen says.
const withoutBlink = (text: string) => text.replace(/^●/gm, " ");

/** Waits until the screen has not changed for a while: the CLI has drawn what it had to. */
async function waitForStillScreen(agent: Agent): Promise<string> {
  let last = "";
  let still = 0;
  return pollFor(
    async () => {
      const text = withoutBlink(await visibleScreen(agent.sessionId));
      still = text === last ? still + 1 : 0;
      last = text;
      await new Promise((resolve) => setTimeout(resolve, 150));
      return still >= 6 ? text : null;
    },
    `a still screen in ${agent.kind}`,
    AGENT_TIMEOUT_MS,
  );
}

function saveScreen(kind: AgentKind, state: string, text: string): void {
  writeFileSync(join(SCREENS_DIR, `${kind}-${state}.txt`), text.replace(/\s+$/gm, "").replace(/\n+$/, "\n"));
}

async function attentionOf(id: string): Promise<{ window: string | null; row: string | null }> {
  return { window: await windowOf(id).getAttribute("data-attention"), row: await rowOf(id).getAttribute("data-attention") };
}

/**
 * Waits until the window and its sidebar row both say `state`. A state that
 * never comes is a soft failure: the conversation goes on, so one run shows
 * every state that differs.
 */
async function attentionIs(agent: Agent, state: string, timeoutMs = 15_000): Promise<void> {
  await pollFor(
    async () => {
      const { window, row } = await attentionOf(agent.windowId);
      return window === state && row === state;
    },
    `${agent.kind} ${state}`,
    timeoutMs,
  ).catch(async () => {
    expect.soft(await attentionOf(agent.windowId), `${agent.kind}'s attention`).toEqual({ window: state, row: state });
  });
}

/** Makes `windowId` the active window through its sidebar row: the user looks at it. */
async function lookAt(windowId: string): Promise<void> {
  await rowOf(windowId).click();
  await pollFor(async () => (await activeId(page)) === windowId, `window ${windowId} active`);
}

const lookAway = () => lookAt(elsewhere);

/** Types a line into the agent's terminal as the user does: the text, then Enter once it shows. */
async function typeLine(agent: Agent, text: string): Promise<void> {
  await lookAt(agent.windowId);
  await page.locator(`[data-window-id="${agent.windowId}"] .terminal-body`).click();
  // While it starts, Gemini CLI may drop keys ("Prompts will be queued"); a
  // user who sees their words missing clears the box and types them again.
  for (let attempt = 1; ; attempt++) {
    await page.keyboard.type(text, { delay: 15 });
    const shown = await pollFor(
      async () => (await visibleScreen(agent.sessionId)).includes(text),
      `the typed "${text}" on ${agent.kind}'s screen`,
      attempt < 3 ? 10_000 : AGENT_TIMEOUT_MS,
    ).catch((error) => {
      if (attempt >= 3) throw error;
      return false;
    });
    if (shown) break;
    for (let i = 0; i < text.length + 2; i++) await page.keyboard.press("Backspace");
  }
  const asked = api.requests.length;
  await page.keyboard.press("Enter");
  // Just after it starts, Codex may take the first Enter into its input box
  // rather than send; a user who sees the prompt unsent presses it again.
  const sent = await pollFor(() => api.requests.length > asked, "the prompt sent", 5_000).catch(() => false);
  if (!sent) await page.keyboard.press("Enter");
}

const requestCount = () => api.requests.length;

/**
 * Requests to the model API that it did not know. The CLIs' own trips to the
 * internet (update and plugin checks) are left out: the proxy refused them,
 * and they are not the conversation.
 */
const unansweredModelRoutes = () => api.unknownRoutes.filter((route) => !route.startsWith("CONNECT "));

/** Runs `tessaloom ctl ARGS` against this core, as a script of the user's would. */
function ctl(args: string[]): Promise<{ code: number; stdout: string; stderr: string }> {
  return new Promise((resolve) => {
    execFile(process.env.TESSALOOM_BIN!, ["ctl", "--url", core.url, ...args], { env: { ...process.env, HOME: home } }, (error, stdout, stderr) =>
      resolve({ code: error ? Number(error.code ?? 1) : 0, stdout, stderr }),
    );
  });
}

describe.skipIf(!BIN_DIR)("the real agents", () => {
  it.each(AGENT_KINDS)("%s starts at its prompt, answers a prompt and reads working, done, then idle", async (kind) => {
    const before = (await windows(page)).length;
    await page.click("text=+ Terminal");
    const list = await waitForWindowCount(page, before + 1);
    const win = list[list.length - 1];
    const agent: Agent = { kind, index: list.length - 1, windowId: win.id, sessionId: win.sessionId! };
    agents.set(kind, agent);
    await waitForPrompt(page, agent.sessionId);
    await lookAt(agent.windowId);
    await page.locator(`[data-window-id="${agent.windowId}"] .terminal-body`).click();
    await page.keyboard.type(`${kind}\n`, { delay: 15 });
    await waitForScreen(agent, READY[kind], "the input box");
    saveScreen(kind, "idle", await waitForStillScreen(agent));
    // Seen at its prompt, an agent is idle: nothing works and nothing waits.
    await attentionIs(agent, "idle");

    const asked = requestCount();
    await typeLine(agent, `hello-${kind} ${HOLD}`);
    await pollFor(() => api.held() > 0, `${kind}'s request held by the model`, AGENT_TIMEOUT_MS);
    expect(api.requests.length).toBeGreaterThan(asked);
    await attentionIs(agent, "working");
    saveScreen(kind, "working", await visibleScreen(agent.sessionId));

    // It finishes while the user looks elsewhere: done, until looked at.
    await lookAway();
    api.release();
    await waitForScreen(agent, `${REPLY_PREFIX} hello-${kind}`, "the answer");
    await attentionIs(agent, "done");
    saveScreen(kind, "answered", await waitForStillScreen(agent));
    await lookAt(agent.windowId);
    await attentionIs(agent, "idle");
  });

  it.each(AGENT_KINDS)("%s waits at a permission question until the user answers it, looked at or not", async (kind) => {
    const agent = agents.get(kind)!;
    await typeLine(agent, `${ASK_PERMISSION} a file`);
    await lookAway();
    await attentionIs(agent, "waiting");
    saveScreen(kind, "permission", await waitForStillScreen(agent));
    // A glance is not an answer.
    await lookAt(agent.windowId);
    await waitForStillScreen(agent);
    await attentionIs(agent, "waiting");
    for (const key of ALLOW_KEYS[kind]) await page.keyboard.press(key);
    await waitForScreen(agent, TOOL_DONE_REPLY, "the answer after the tool ran");
    expect(existsSync(join(project, TOUCHED_FILE))).toBe(true);
    rmSync(join(project, TOUCHED_FILE));
    await attentionIs(agent, "idle");
  });

  it.each(AGENT_KINDS)("%s takes and answers a prompt that `tessaloom ctl run` types for the user", async (kind) => {
    const agent = agents.get(kind)!;
    await lookAway();
    const name = (await windows(page)).find((win) => win.id === agent.windowId)!.name;
    expect(await ctl(["run", name, `ctl-${kind} says hi`])).toEqual({ code: 0, stdout: "", stderr: "" });
    await waitForScreen(agent, `${REPLY_PREFIX} ctl-${kind}`, "the answer to the prompt ctl sent");
    await attentionIs(agent, "done");
  });

  const binds = async (kind: AgentKind) => {
    const agent = agents.get(kind)!;
    const bound = await pollFor(
      async () => (await windows(page)).find((win) => win.id === agent.windowId && win.resumeSessionId),
      `a resume id for ${kind}`,
      AGENT_TIMEOUT_MS,
    );
    expect(bound.terminalKind).toBe(kind);
    expect(bound.resumeSessionId).toMatch(UUID);
    expect(storedSessionIds(kind, home, project)).toContain(bound.resumeSessionId);
    agent.resumeId = bound.resumeSessionId!;
  };
  it.each(AGENT_KINDS)("%s is bound to the whole session id it stored itself", binds);

  it("restarts the app with every bound agent's id saved with the canvas", async () => {
    const bound = [...agents.values()].filter((agent) => agent.resumeId);
    // Saved with the canvas before the app goes.
    await pollFor(async () => {
      const text = await client.invoke<string | null>("load_canvas_state", { projectPath: project });
      const saved: { resumeSessionId?: string }[] = text ? JSON.parse(text).windows : [];
      return bound.every((agent) => saved[agent.index]?.resumeSessionId === agent.resumeId);
    }, "the resume ids saved with the canvas");
    await stopApp();
    await startApp();
    await page.locator(".project-item", { hasText: project }).first().click();
    const restored = await waitForWindowCount(page, agents.size + 1);
    elsewhere = restored[0].id;
    for (const agent of agents.values()) {
      const win = restored[agent.index];
      agents.set(agent.kind, { ...agent, windowId: win.id, sessionId: win.sessionId! });
    }
    expect(unansweredModelRoutes()).toEqual([]);
  });

  const resumes = async (kind: AgentKind) => {
    const agent = agents.get(kind)!;
    expect(agent.resumeId, `${kind} was bound before the restart`).toBeDefined();
    const win = (await windows(page)).find((candidate) => candidate.id === agent.windowId)!;
    expect(win).toMatchObject({ terminalKind: kind, resumeSessionId: agent.resumeId });
    // The earlier conversation is back: its last answer on the screen (or just above it).
    await waitForScreen(agent, `${REPLY_PREFIX} ctl-${kind}`, "the last answer before the restart", true);
    await waitForScreen(agent, READY[kind], "the input box");
    await typeLine(agent, `again-${kind}`);
    await waitForScreen(agent, `${REPLY_PREFIX} again-${kind}`, "the answer in the resumed conversation");
    expect(storedSessionIds(kind, home, project)).toContain(agent.resumeId);
    expect(unansweredModelRoutes()).toEqual([]);
  };
  it.each(AGENT_KINDS.filter((kind) => kind !== "gemini"))("%s resumes the same conversation after the restart", resumes);
  // The resumed Gemini shows its conversation, but in two runs of three here a
  // prompt typed while it still loads was taken from its input box and never
  // sent; until a test can tell when it is ready for input, this case stays off.
  it.skip("gemini resumes the same conversation after the restart", () => resumes("gemini"));
});
