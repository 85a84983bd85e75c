// Agent tracking against a real core, with fake claude, codex and gemini
// agents first on the terminals' PATH. Each fake records its conversation in
// its agent's store under the temporary home folder, as the real agents do;
// the page must find those ids, save them with the canvas, and resume each
// agent when the project is opened again.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { execFileSync } from "node:child_process";
import type { Browser, Page } from "playwright-core";
import { connectBridge, launchBrowser, openPage, pollFor, startCore, type BridgeClient, type Core } from "./harness";
import { recentLines, typeInto, waitForCanvas, waitForPrompt, waitForWindowCount, windows } from "./canvasPage";

const FAKE_AGENTS = join(process.cwd(), "e2e", "fake-agents");

let home: string;
let core: Core;
let browser: Browser;
let page: Page;
let client: BridgeClient;

/** What the agents were bound to, by the name the test gives each window. */
const bound = new Map<string, { kind: string; id: string }>();

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "loomdeck-agents-"));
  // A login bash resets PATH from /etc/profile, so the fakes go first again
  // in the shell's own start-up file.
  writeFileSync(join(home, ".bash_profile"), `export PATH="${FAKE_AGENTS}:$PATH"\n`);
  core = await startCore({ home, env: { PATH: `${FAKE_AGENTS}:${process.env.PATH}` } });
  browser = await launchBrowser();
  client = await connectBridge(core);
  page = await openPage(browser, core);
  await waitForCanvas(page);
});

afterAll(async () => {
  await client?.close();
  await browser?.close();
  await core?.stop();
  rmSync(home, { recursive: true, force: true });
});

async function savedTerminals(): Promise<Record<string, unknown>[]> {
  const text = await client.invoke<string | null>("load_canvas_state", { projectPath: home });
  return text ? JSON.parse(text).windows : [];
}

/**
 * Types `command` into a fresh terminal, then does what `after` does there,
 * and waits until the window holds a resume id.
 */
async function startAgent(
  command: string,
  fresh: boolean,
  after: (sessionId: string) => Promise<void> = async () => {},
): Promise<{ sessionId: string; kind: string; id: string }> {
  const before = (await windows(page)).length;
  if (fresh) await page.click("text=+ Terminal");
  const list = await waitForWindowCount(page, fresh ? before + 1 : before);
  const win = list[list.length - 1];
  await waitForPrompt(page, win.id);
  await typeInto(page, win.id, command + "\n");
  await after(win.sessionId!);
  const done = await pollFor(
    async () => (await windows(page)).find((candidate) => candidate.id === win.id && candidate.resumeSessionId),
    `a resume id for "${command}"`,
    20_000,
  );
  return { sessionId: win.sessionId!, kind: done.terminalKind!, id: done.resumeSessionId! };
}

function claudeHistoryIds(): string[] {
  return readFileSync(join(home, ".claude", "history.jsonl"), "utf8")
    .trim()
    .split("\n")
    .map((line) => JSON.parse(line).sessionId);
}

function codexThreadIds(): string[] {
  const out = execFileSync("sqlite3", [join(home, ".codex", "state_5.sqlite"), "SELECT id FROM threads"], { encoding: "utf8" });
  return out.trim().split("\n");
}

// Each chat's first line carries its id.
function geminiChatIds(): string[] {
  const projects = join(home, ".gemini", "tmp");
  return readdirSync(projects).flatMap((project) =>
    readdirSync(join(projects, project, "chats")).map(
      (chat) => JSON.parse(readFileSync(join(projects, project, "chats", chat), "utf8").split("\n")[0]).sessionId,
    ),
  );
}

describe("agent tracking", () => {
  it("opens the home folder as the project with one terminal", async () => {
    await page.click("text=Use Home Folder");
    await waitForWindowCount(page, 1);
  });

  it("binds a claude window to the session the agent wrote to its history", async () => {
    const claude = await startAgent("claude", false);
    expect(claude.kind).toBe("claude");
    expect(claudeHistoryIds()).toEqual([claude.id]);
    bound.set("claude", claude);
  });

  it("binds a codex window to the thread the agent wrote to its state database", async () => {
    const codex = await startAgent("codex", true);
    expect(codex.kind).toBe("codex");
    expect(codexThreadIds()).toEqual([codex.id]);
    bound.set("codex", codex);
  });

  it("binds a codex window that left no thread to the whole id its status screen shows, not to the other window's thread", async () => {
    // The user asks for the status: Codex is never asked on its own.
    const askForStatus = async (sessionId: string) => {
      await pollFor(async () => (await recentLines(page, sessionId, 50)).includes(">_ OpenAI Codex (fake)"), "the agent started");
      await typeInto(page, sessionId, "/status");
      // A person's Enter comes well after the text, not as part of a paste.
      await page.waitForTimeout(200);
      await page.keyboard.press("Enter");
    };
    const scraped = await startAgent("codex --no-thread-row", true, askForStatus);
    expect(scraped.kind).toBe("codex");
    expect(scraped.id).not.toBe(bound.get("codex")!.id);
    const lines = await recentLines(page, scraped.sessionId, 200);
    expect(lines).toContain(" ".repeat(23) + scraped.id.slice(0, 35));
    expect(lines).toContain(" ".repeat(23) + scraped.id.slice(35));
    expect(codexThreadIds()).toEqual([bound.get("codex")!.id]);
    bound.set("codex-scraped", scraped);
  });

  it("binds a gemini window to the chat the agent saved for the project", async () => {
    const gemini = await startAgent("gemini", true);
    expect(gemini.kind).toBe("gemini");
    expect(geminiChatIds()).toEqual([gemini.id]);
    bound.set("gemini", gemini);
  });

  it("binds a claude window that wrote no history yet to the whole id of its status screen, broken over two rows, and closes that screen", async () => {
    const scraped = await startAgent("claude --no-history", true);
    expect(scraped.kind).toBe("claude");
    expect(scraped.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    const lines = await recentLines(page, scraped.sessionId, 200);
    // The screen shows the id cut after 28 characters, its end on the next row.
    expect(lines).toContain(`  Session ID:                 ${scraped.id.slice(0, 28)}`);
    expect(claudeHistoryIds()).not.toContain(scraped.id);
    await pollFor(
      async () => (await recentLines(page, scraped.sessionId, 200)).includes("fake claude status closed"),
      "the status screen closed again",
    );
    bound.set("claude-scraped", scraped);
  });

  it("saves every agent's kind and resume id with the canvas", async () => {
    const expected = [...bound.values()].map(({ kind, id }) => ({ terminalKind: kind, resumeSessionId: id }));
    const saved = await pollFor(async () => {
      const entries = (await savedTerminals()).map(({ terminalKind, resumeSessionId }) => ({ terminalKind, resumeSessionId }));
      return JSON.stringify(entries) === JSON.stringify(expected) ? entries : null;
    }, "the resume ids in the saved canvas");
    expect(saved).toEqual(expected);
  });

  it("resumes every agent in its restored terminal in a new page", async () => {
    // A reload would take the running terminals back; a new page (a new
    // instance) restores the saved canvas.
    await page.close();
    page = await openPage(browser, core);
    await waitForCanvas(page);
    await page.click(".project-item");
    const restored = await waitForWindowCount(page, bound.size);
    const resumeCommand = { claude: "claude --resume ", codex: "codex resume ", gemini: "gemini --resume " };
    for (const [index, { kind, id }] of [...bound.values()].entries()) {
      const win = restored[index];
      expect(win).toMatchObject({ terminalKind: kind, resumeSessionId: id });
      const command = resumeCommand[kind as keyof typeof resumeCommand] + id;
      await pollFor(async () => {
        const lines = await recentLines(page, win.sessionId!, 200);
        return lines.some((line) => line.includes(command)) && lines.includes(`fake ${kind} resumed ${id}`);
      }, `"${command}" and its answer in the restored ${kind} terminal`, 20_000);
    }
    // The resume command was written to the session, not typed: no binding
    // starts, so the restored ids stay as they were saved.
    expect((await windows(page)).map((win) => win.resumeSessionId)).toEqual([...bound.values()].map(({ id }) => id));
  });
});
