import { describe, expect, it, vi } from "vitest";
import { AttentionTracker } from "../attention/attentionTracker";
import { CanvasStore } from "./canvasStore";
import type { ReviewComment } from "../worktrees/reviewPrompt";

const CREATED = {
  path: "/src/app.worktrees/fix",
  branch: "loomdeck/fix",
  base: "main",
  baseCommit: "a".repeat(40),
  repo: "/src/app",
  copied: [],
  setup: "npm ci",
};

// A store whose core answers the worktree commands, echoes what is typed
// (as a shell does, so each typed line is submitted at once) and records
// every command and typed text.
function makeStore(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  let sessions = 0;
  const calls: string[] = [];
  const typed: string[] = [];
  const listeners = new Set<(sessionId: string, data: string) => void>();
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    if (cmd === "write_session") {
      typed.push(args.data as string);
      queueMicrotask(() => listeners.forEach((listener) => listener(args.id as string, args.data as string)));
      return null;
    }
    calls.push(`${cmd} ${JSON.stringify(args)}`);
    const answer = answers[cmd];
    if (!answer) throw new Error(`unexpected ${cmd}`);
    return answer(args);
  });
  const store = new CanvasStore({
    openSession: async (folder) => {
      calls.push(`open ${folder}`);
      return `s${++sessions}`;
    },
    endSession: async (sessionId) => void calls.push(`end ${sessionId}`),
    invoke: invoke as never,
    log: () => {},
    newId: () => `w${++sessions}`,
    sidebarWidth: 280,
    attention: new AttentionTracker({ now: () => 0, isLooking: () => false, shouldNotify: () => false, notify: () => {} }),
    changeSetting: async () => {},
    onOutput: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  });
  store.setProjectPath("/src/app");
  return { store, calls, typed };
}

const status = (added: number, exists = true) => ({ exists, branch: "loomdeck/fix", base: "main", added, removed: 1, files: 2 });

describe("a terminal in a worktree", () => {
  it("makes the worktree, opens the terminal there, types the setup line and then the agent's", async () => {
    const { store, calls, typed } = makeStore({ create_worktree: () => CREATED });
    const { win } = await store.spawnInWorktree({ name: "fix", base: "main", agent: "claude" });
    expect(calls).toEqual(['create_worktree {"project":"/src/app","name":"fix","base":"main"}', "open /src/app.worktrees/fix"]);
    expect(win).toMatchObject({
      type: "terminal",
      name: "fix",
      cwd: CREATED.path,
      terminalKind: "claude",
      worktree: { path: CREATED.path, branch: "loomdeck/fix", base: "main", repo: "/src/app" },
    });
    expect(typed).toEqual(["npm ci", "\r", "claude", "\r"]);
  });

  it("opens nothing when the core refuses, and passes its text on", async () => {
    const { store, calls } = makeStore({
      create_worktree: () => {
        throw "the branch loomdeck/fix already exists";
      },
    });
    await expect(store.spawnInWorktree({ name: "fix" })).rejects.toBe("the branch loomdeck/fix already exists");
    expect(calls).toEqual(['create_worktree {"project":"/src/app","name":"fix"}']);
    expect(store.getWindows()).toEqual([]);
  });

  it("changes the window's record only when the counts change", async () => {
    let added = 3;
    const { store } = makeStore({ create_worktree: () => ({ ...CREATED, setup: "" }), worktree_status: () => status(added) });
    const { win } = await store.spawnInWorktree({ name: "fix" });
    await store.refreshWorktreeStatus(win.id);
    const first = store.getWindows()[0];
    expect(first.worktreeStatus).toEqual(status(3));
    await store.refreshWorktreeStatus(win.id);
    expect(store.getWindows()[0]).toBe(first);
    added = 4;
    await store.refreshWorktreeStatus(win.id);
    expect(store.getWindows()[0].worktreeStatus?.added).toBe(4);
  });
});

describe("reviewing a worktree", () => {
  async function withWorktree(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
    const made = makeStore({ create_worktree: () => ({ ...CREATED, setup: "" }), ...answers });
    const { win } = await made.store.spawnInWorktree({ name: "fix" }, { x: 100, y: 50 });
    made.calls.length = 0;
    return { ...made, terminal: win };
  }

  it("opens one diff window beside the terminal, raises it again, and closes it with the terminal", async () => {
    const { store, terminal } = await withWorktree();
    store.openDiff(terminal.id);
    const diff = store.getWindows()[1];
    expect(diff).toMatchObject({ type: "diff", terminalId: terminal.id, y: 50, x: 100 + terminal.width + 24 });
    expect(store.getActiveId()).toBe(diff.id);
    store.focusTerminal(terminal.id);
    store.openDiff(terminal.id);
    expect(store.getWindows()).toHaveLength(2);
    expect(store.getActiveId()).toBe(diff.id);
    await store.closeTerminal(terminal.id);
    expect(store.getWindows()).toEqual([]);
  });

  it("pans the view to a diff window that would open past its edge", async () => {
    const { store, terminal } = await withWorktree();
    store.setViewBox(() => ({ left: 0, top: 0, width: 1000, height: 800 }));
    store.updateTransform(() => ({ x: 0, y: 0, scale: 1 }));
    store.openDiff(terminal.id);
    const diff = store.getWindows()[1];
    const { x, scale } = store.getTransform();
    expect(scale).toBe(1);
    // Its right edge now ends inside the view, with the margin kept.
    expect(x + diff.x + diff.width).toBe(1000 - 56);
  });

  it("sends the comments to the terminal as one prompt", async () => {
    const { store, terminal, typed } = await withWorktree();
    const comments: ReviewComment[] = [
      { path: "src/a.ts", from: 12, to: 12, old: false, text: "check null" },
      { path: "src/b.ts", from: 3, to: 7, old: false, text: "split" },
    ];
    expect(await store.sendReviewComments(terminal.id, comments)).toBe(true);
    expect(typed).toEqual(["Review comments on your changes: (1) src/a.ts line 12: check null (2) src/b.ts lines 3-7: split", "\r"]);
    expect(await store.sendReviewComments(terminal.id, [])).toBe(false);
  });

  it("asks the core for the diff, a merge's check and the merge with the worktree's path and base", async () => {
    const { store, terminal, calls } = await withWorktree({
      worktree_diff: () => ({ base: "main", mergeBase: "b", files: [] }),
      merge_worktree: (args) => (args.check ? { conflicts: [], baseWorktree: "/src/app", baseClean: true, uncommitted: [], commits: 1 } : { merged: true, mode: "squash", commit: "c" }),
      worktree_status: () => status(0),
    });
    await store.loadDiff(terminal.id);
    await store.checkMerge(terminal.id, "squash");
    await store.merge(terminal.id, "squash");
    expect(calls.slice(0, 3)).toEqual([
      'worktree_diff {"path":"/src/app.worktrees/fix","base":"main"}',
      'merge_worktree {"path":"/src/app.worktrees/fix","base":"main","mode":"squash","check":true}',
      'merge_worktree {"path":"/src/app.worktrees/fix","base":"main","mode":"squash"}',
    ]);
  });

  it("keeps everything when a discard is refused, and closes the terminal and its diff once it is done", async () => {
    const refused = { removed: false, uncommitted: ["notes.txt"], unmerged: [{ commit: "c1", subject: "wip" }] };
    const { store, terminal, calls } = await withWorktree({
      discard_worktree: (args) => (args.confirm ? { removed: true, uncommitted: [], unmerged: [] } : refused),
    });
    store.openDiff(terminal.id);
    expect(await store.discard(terminal.id, false)).toEqual(refused);
    expect(store.getWindows()).toHaveLength(2);
    expect(await store.discard(terminal.id, true)).toMatchObject({ removed: true });
    expect(store.getWindows()).toEqual([]);
    expect(calls).toEqual([
      'discard_worktree {"path":"/src/app.worktrees/fix","repo":"/src/app"}',
      'discard_worktree {"path":"/src/app.worktrees/fix","repo":"/src/app","confirm":true}',
      `end ${terminal.sessionId}`,
    ]);
  });

  it("focuses the terminal of a listed worktree, or opens one in it", async () => {
    const { store, terminal, calls } = await withWorktree();
    const listed = { path: CREATED.path, branch: "loomdeck/fix", base: "main", head: "h", exists: true };
    store.openFile("/src/app/readme.md");
    await store.openWorktree(listed, "/src/app");
    expect(store.getActiveId()).toBe(terminal.id);
    const other = { ...listed, path: "/src/app.worktrees/other", branch: "loomdeck/other" };
    await store.openWorktree(other, "/src/app");
    expect(calls).toEqual(["open /src/app.worktrees/other"]);
    expect(store.getWindows().at(-1)).toMatchObject({ name: "other", worktree: { path: other.path, repo: "/src/app" } });
  });
});
