// Worktrees end to end, with the user's real git in a temporary repository:
// a terminal made in a worktree from the dialog, its title's counts, the
// diff window (unified and side by side, a comment typed into the shell),
// a merge and a discard through the page, a restart that brings the
// worktree terminal and its diff window back, and a worktree removed
// outside Loomdeck. One page walks through them in order.

import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { OUTPUT_DIR, connectBridge, launchBrowser, openPage, pollFor, startCore, type BridgeClient, type Core } from "./harness";
import { activeId, recentLines, waitForPrompt, windows as windowsOf } from "./canvasPage";
import { runCtl } from "./ctlProcess";
import type { CanvasWindow } from "../src/canvas/canvasWindow";

let home: string;
let repo: string;
let env: Record<string, string>;
let core: Core;
let browser: Browser;
let page: Page;
let client: BridgeClient;

const git = (cwd: string, ...args: string[]) => execFileSync("git", args, { cwd, encoding: "utf8" }).trim();
const windows = () => windowsOf(page);
const recentText = async (sessionId: string) => (await recentLines(page, sessionId, 300)).join("\n");
const windowElement = (id: string) => page.locator(`[data-window-id="${id}"]`);

const SOURCE = ["export function add(a: number, b: number) {", "  return a + b;", "}", ""].join("\n");

async function startAll() {
  core = await startCore({ home, env });
  client = await connectBridge(core);
  // Wide enough for a terminal and the diff window beside it.
  page = await openPage(browser, core, { width: 1920, height: 1000 });
}

async function stopAll() {
  await page?.close();
  await client?.close();
  await core?.stop();
}

async function openProject() {
  await page.locator(".project-input").fill(repo);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await page.locator(".project-picker").waitFor({ state: "detached" });
}

/** Types a line into a terminal's shell through the core and waits for `marker` in its output. */
async function run(sessionId: string, line: string, marker: string): Promise<string> {
  await client.invoke("write_session", { id: sessionId, data: `${line}; echo ${marker}-$((40+2))\r` });
  return pollFor(async () => {
    const text = await recentText(sessionId);
    return text.includes(`${marker}-42`) ? text : null;
  }, `${marker} in ${sessionId}`, 20_000);
}

async function worktreeTerminal(name: string): Promise<CanvasWindow> {
  return pollFor(async () => (await windows()).find((win) => win.type === "terminal" && win.worktree?.branch === `loomdeck/${name}`), `the ${name} terminal`, 20_000);
}

async function createFromDialog(name: string) {
  await page.getByRole("button", { name: "+ Worktree" }).first().click();
  const dialog = page.getByRole("dialog", { name: "New terminal in a worktree" });
  await dialog.getByLabel("Name").fill(name);
  await dialog.getByRole("button", { name: "Create" }).click();
  return dialog;
}

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "loomdeck-worktrees-"));
  mkdirSync(OUTPUT_DIR, { recursive: true });
  const config = join(home, ".config");
  env = {
    XDG_CONFIG_HOME: config,
    XDG_DATA_HOME: join(home, ".local", "share"),
    XDG_RUNTIME_DIR: mkdtempSync(join(tmpdir(), "loomdeck-runtime-")),
    TESSALOOM_URL: "",
    GIT_CONFIG_NOSYSTEM: "1",
  };
  mkdirSync(join(config, "loomdeck"), { recursive: true });
  writeFileSync(join(config, "loomdeck", "settings.json"), JSON.stringify({ "worktrees.setup": "echo SETUP-$((20+1))" }));
  repo = join(home, "app");
  mkdirSync(join(repo, "src"), { recursive: true });
  git(repo, "init", "-q", "-b", "main");
  git(repo, "config", "user.email", "dev@example.com");
  git(repo, "config", "user.name", "Dev");
  writeFileSync(join(repo, "src", "a.ts"), SOURCE);
  writeFileSync(join(repo, ".gitignore"), ".env\n");
  writeFileSync(join(repo, ".worktreeinclude"), ".env\n");
  git(repo, "add", "-A");
  git(repo, "commit", "-qm", "first");
  writeFileSync(join(repo, ".env"), "TOKEN=local\n");
  browser = await launchBrowser();
  await startAll();
});

afterAll(async () => {
  await stopAll();
  await browser?.close();
  if (home) rmSync(home, { recursive: true, force: true });
  if (env?.XDG_RUNTIME_DIR) rmSync(env.XDG_RUNTIME_DIR, { recursive: true, force: true });
});

describe("a terminal in a worktree", () => {
  it("opens from the dialog in a new worktree beside the repository, with the ignored files it names and the setup line run", async () => {
    await openProject();
    await createFromDialog("fix");
    const terminal = await worktreeTerminal("fix");
    const path = join(home, "app.worktrees", "fix");
    expect(terminal.worktree).toEqual({ path, branch: "loomdeck/fix", base: "main", repo });
    expect(readFileSync(join(path, ".env"), "utf8")).toBe("TOKEN=local\n");
    await waitForPrompt(page, terminal.sessionId!);
    await pollFor(async () => (await recentText(terminal.sessionId!)).includes("SETUP-21"), "the setup line's output");
    expect(await run(terminal.sessionId!, "pwd", "where")).toContain(`\n${path}`);
  });

  it("shows the core's refusal of a name already taken in the dialog, and makes nothing", async () => {
    const before = (await windows()).length;
    const dialog = await createFromDialog("fix");
    const error = dialog.getByRole("alert");
    await error.waitFor();
    expect(await error.textContent()).toMatch(/already exists/);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    expect((await windows()).length).toBe(before);
  });

  it("counts what changed in its title, and follows a change made in its terminal", async () => {
    const terminal = await worktreeTerminal("fix");
    const title = windowElement(terminal.id).locator('[data-role="worktree-title"]');
    await pollFor(async () => (await title.textContent())?.includes("loomdeck/fix +0 \u22120 \u00b7 0 files"), "the first counts");
    await run(terminal.sessionId!, "printf 'export const two = 2;\\nexport const three = 3;\\n' >> src/a.ts", "appended");
    await pollFor(async () => (await title.textContent())?.includes("loomdeck/fix +2 \u22120 \u00b7 1 file"), "the counts after the change");
  });
});

describe("the diff window", () => {
  it("opens beside the terminal with the file's diff, coloured, and shows it side by side", async () => {
    const terminal = await worktreeTerminal("fix");
    await windowElement(terminal.id).getByRole("button", { name: "Review the changes of loomdeck/fix" }).click();
    const diff = await pollFor(async () => (await windows()).find((win) => win.type === "diff"), "the diff window");
    expect(diff).toMatchObject({ terminalId: terminal.id, y: terminal.y, x: terminal.x + terminal.width + 24 });
    const body = windowElement(diff.id);
    await body.locator('[data-role="diff-file"]', { hasText: "src/a.ts" }).waitFor();
    // The file had three lines: the first added one is its fourth.
    const added = body.locator('.diff-line.added[data-new-line="4"]');
    await added.waitFor();
    expect(await added.locator(".diff-code").textContent()).toBe("export const two = 2;");
    expect(await added.locator(".hljs-keyword").count()).toBeGreaterThan(0);
    await body.getByRole("button", { name: "Side by side" }).click();
    await body.locator(".diff-lines.side-by-side .diff-pair").first().waitFor();
    // A context line faces itself; the added lines face nothing on the base's side.
    const pairWithAdded = body.locator(".diff-pair", { has: page.locator('[data-side="new"][data-new-line="4"]') });
    expect(await pairWithAdded.locator('.diff-line.empty').count()).toBe(1);
    await body.screenshot({ path: join(OUTPUT_DIR, "worktrees-diff-side-by-side.png") });
    await body.getByRole("button", { name: "Unified" }).click();
  });

  it("sends the comments on a line and a range to the terminal as one prompt", async () => {
    const terminal = await worktreeTerminal("fix");
    const diff = (await windows()).find((win) => win.type === "diff")!;
    const body = windowElement(diff.id);
    await body.locator('.diff-line[data-new-line="4"]').click();
    await body.getByLabel("Comment on src/a.ts line 4").fill("name it TWO");
    await body.getByRole("button", { name: "Add comment" }).click();
    await body.locator('.diff-line[data-new-line="2"]').click();
    await body.locator('.diff-line[data-new-line="3"]').click({ modifiers: ["Shift"] });
    await body.getByLabel("Comment on src/a.ts lines 2-3").fill("keep this");
    await body.getByRole("button", { name: "Add comment" }).click();
    expect(await body.locator('[data-role="pending-comment"]').count()).toBe(2);
    await body.getByRole("button", { name: "Send to agent" }).click();
    const prompt = "Review comments on your changes: (1) src/a.ts line 4: name it TWO (2) src/a.ts lines 2-3: keep this";
    await pollFor(async () => (await recentText(terminal.sessionId!)).includes(prompt), "the prompt in the shell");
    // Sent, Enter included: the list empties.
    await body.getByText("Sent 2 comments to the agent.").waitFor();
    expect(await body.locator('[data-role="pending-comment"]').count()).toBe(0);
  });
});

describe("merge and discard", () => {
  it("checks first, shows what stands in the way, and squashes the branch into its base", async () => {
    const terminal = await worktreeTerminal("fix");
    const diff = (await windows()).find((win) => win.type === "diff")!;
    const body = windowElement(diff.id);
    await body.getByLabel("Into main by").selectOption("squash");
    await body.getByRole("button", { name: "Check merge" }).click();
    await body.locator('[data-role="merge-check"]', { hasText: "Uncommitted in the worktree: src/a.ts" }).waitFor();
    // Refused as the core says, and nothing changes.
    await body.getByRole("button", { name: "Merge", exact: true }).click();
    await body.locator('[data-role="merge-error"]', { hasText: "uncommitted changes" }).waitFor();
    const mainBefore = git(repo, "rev-parse", "main");

    await run(terminal.sessionId!, "git add -A && git commit -qm 'two more exports'", "committed");
    expect(git(repo, "rev-parse", "main")).toBe(mainBefore);
    await body.getByRole("button", { name: "Check merge" }).click();
    await body.locator('[data-role="merge-check"]', { hasText: "1 commit to merge, no conflicts predicted." }).waitFor();
    await body.getByRole("button", { name: "Merge", exact: true }).click();
    await body.locator('[data-role="merge-message"]', { hasText: "Merged into main (squash)" }).waitFor();
    expect(git(repo, "log", "-1", "--format=%s", "main")).toBe("Squash loomdeck/fix");
    expect(readFileSync(join(repo, "src", "a.ts"), "utf8")).toContain("export const three = 3;");
    // Loomdeck checked out nothing: the repository is still on main.
    expect(git(repo, "branch", "--show-current")).toBe("main");
  });

  it("brings the worktree terminal and its diff window back after a restart", async () => {
    const before = await windows();
    const terminal = before.find((win) => win.worktree)!;
    await pollFor(async () => {
      const text = await client.invoke<string | null>("load_canvas_state", { projectPath: repo });
      const doc = text ? JSON.parse(text) : null;
      return doc?.windows?.some((entry: { type: string }) => entry.type === "diff");
    }, "the autosave of the diff window");
    await stopAll();
    await startAll();
    await page.locator(".project-item", { hasText: repo }).click();
    const restored = await pollFor(async () => {
      const list = await windows();
      return list.length === before.length ? list : null;
    }, "the restored windows");
    const back = await worktreeTerminal("fix");
    expect(back.worktree).toEqual(terminal.worktree);
    const diff = restored.find((win) => win.type === "diff");
    expect(diff?.terminalId).toBe(back.id);
    await waitForPrompt(page, back.sessionId!);
    expect(await run(back.sessionId!, "pwd", "restored")).toContain(`\n${terminal.worktree!.path}`);
    await windowElement(diff!.id).locator('[data-role="diff-file"]').first().waitFor();
  });

  it("refuses a discard that would lose commits, lists them, and discards once confirmed", async () => {
    const terminal = await worktreeTerminal("fix");
    const diff = (await windows()).find((win) => win.type === "diff")!;
    const body = windowElement(diff.id);
    await body.getByRole("button", { name: "Discard worktree" }).click();
    // The squash made a new commit on main: the branch's own commit is on no other branch.
    const loss = body.locator('[data-role="discard-loss"]');
    await loss.locator("li", { hasText: "two more exports" }).waitFor();
    expect(existsSync(terminal.worktree!.path)).toBe(true);
    await body.getByRole("button", { name: "Discard anyway" }).click();
    await pollFor(async () => !(await windows()).some((win) => win.id === terminal.id || win.id === diff.id), "the windows closed");
    expect(existsSync(terminal.worktree!.path)).toBe(false);
    expect(git(repo, "branch", "--list", "loomdeck/fix")).toBe("");
  });

  it("says a worktree removed outside Loomdeck is removed, starting its shell in the project folder", async () => {
    await createFromDialog("gone");
    const terminal = await worktreeTerminal("gone");
    const path = terminal.worktree!.path;
    await pollFor(async () => {
      const text = await client.invoke<string | null>("load_canvas_state", { projectPath: repo });
      return text?.includes(path);
    }, "the autosave of the new worktree");
    await stopAll();
    git(repo, "worktree", "remove", "--force", path);
    await startAll();
    await page.locator(".project-item", { hasText: repo }).click();
    const back = await worktreeTerminal("gone");
    const title = windowElement(back.id).locator('[data-role="worktree-title"]');
    await pollFor(async () => (await title.textContent()) === "worktree removed", "the removed title");
    await waitForPrompt(page, back.sessionId!);
    expect(await run(back.sessionId!, "pwd", "fallback")).toContain(`\n${repo}`);
    // Still said once, not asked again and again.
    await page.waitForTimeout(500);
    expect(await title.textContent()).toBe("worktree removed");
  });

  it("opens one from the command line, and the sidebar's list focuses its terminal", async () => {
    const outcome = await runCtl(env.XDG_RUNTIME_DIR, ["spawn", "--worktree", "cli", "--name", "from-ctl"]);
    const path = join(home, "app.worktrees", "cli");
    expect(outcome).toMatchObject({ status: 0, stderr: "" });
    const [id, printedPath] = outcome.stdout.trim().split("\n");
    expect(printedPath).toBe(path);
    const terminal = await worktreeTerminal("cli");
    expect(terminal).toMatchObject({ id, name: "from-ctl", worktree: { path, base: "main" } });

    const refused = await runCtl(env.XDG_RUNTIME_DIR, ["spawn", "--worktree", "cli"]);
    expect(refused.status).not.toBe(0);
    expect(refused.stderr).toMatch(/already exists/);

    const first = (await windows()).find((win) => !win.worktree)!;
    await page.locator(`[data-session-id="${first.id}"]`).click();
    expect(await activeId(page)).toBe(first.id);
    await page.locator(`[data-role="worktree-row"][data-path="${path}"]`).click();
    await pollFor(async () => (await activeId(page)) === terminal.id, "the worktree's terminal focused");
  });
});
