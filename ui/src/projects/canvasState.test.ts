import { describe, expect, it, vi } from "vitest";
import { buildCanvasState, parseCanvasState, type CanvasSnapshot, type PersistableWindow } from "./canvasState";
import type { CanvasWindow } from "../canvas/canvasWindow";
import { RestoreCancelled, restoreCanvas, type RestoreDeps } from "./restore";

const terminal = (id: string, fields: Partial<PersistableWindow> = {}): PersistableWindow => ({
  id,
  type: "terminal",
  name: id,
  x: 10,
  y: 20,
  width: 520,
  height: 320,
  z: 11,
  ...fields,
});

function fakeDeps(overrides: Partial<RestoreDeps> = {}) {
  let sessions = 0;
  let ids = 0;
  const deps: RestoreDeps & { closed: string[]; launched: CanvasWindow[] } = {
    closed: [],
    launched: [],
    createSession: async () => `session-${++sessions}`,
    closeSession: (id) => deps.closed.push(id),
    launchAgent: (win) => deps.launched.push(win),
    newId: () => `win-${++ids}`,
    stackStart: 10,
    ...overrides,
  };
  return deps;
}

const restore = (text: string, deps = fakeDeps(), signal = new AbortController().signal) =>
  restoreCanvas(parseCanvasState(text)!, deps, signal);

describe("the canvas document", () => {
  const snapshot: CanvasSnapshot = {
    projectPath: "/home/u/project",
    transform: { x: -40.5, y: 12, scale: 1.25 },
    activeId: "b",
    windows: [
      terminal("a", { name: "build", x: 0, y: 0, width: 600, height: 400, z: 14 }),
      terminal("b", { name: "agent", z: 17, terminalKind: "codex", resumeSessionId: "019a-resume", cwd: "/tmp/x" }),
      { id: "c", type: "file", name: "logo.png", path: "/home/u/project/logo.png", x: 300, y: -50, width: 480, height: 260, z: 12 },
      terminal("d", { name: "claude", z: 13, terminalKind: "claude" }),
    ],
  };

  it("writes compact JSON with keys in order and optional keys left out", () => {
    const text = buildCanvasState(snapshot, 1_765_000_000_123.7);
    expect(text).not.toContain("\n");
    expect(text).not.toContain(": ");
    const doc = JSON.parse(text);
    expect(Object.keys(doc)).toEqual(["version", "projectPath", "lastUsed", "transform", "activeId", "windows", "activeIndex"]);
    expect(doc).toMatchObject({ version: 1, projectPath: "/home/u/project", lastUsed: 1_765_000_000_123, activeId: "b", activeIndex: 1 });
    expect(Object.keys(doc.windows[0])).toEqual(["type", "name", "x", "y", "width", "height", "z", "historyId"]);
    expect(Object.keys(doc.windows[1])).toEqual([
      "type", "name", "x", "y", "width", "height", "z", "terminalKind", "resumeSessionId", "cwd", "historyId",
    ]);
    expect(Object.keys(doc.windows[2])).toEqual(["type", "name", "path", "x", "y", "width", "height", "z"]);
    expect(Object.keys(doc.windows[3])).toEqual(["type", "name", "x", "y", "width", "height", "z", "terminalKind", "historyId"]);
    // The key of each terminal's screen in the history file is its window id.
    expect(doc.windows.map((entry: { historyId?: string }) => entry.historyId)).toEqual(["a", "b", undefined, "d"]);
    expect(text).not.toMatch(/"(id|sessionId|title|fileKind|fileMime)"/);
  });

  it("reads back the same names, geometry, stacking, kinds, resume ids and folders", async () => {
    const folders: (string | null)[] = [];
    const deps = fakeDeps();
    const create = deps.createSession;
    deps.createSession = (cwd, host) => (folders.push(cwd), create(cwd, host));
    const histories: [string, string][] = [];
    deps.showHistory = (sessionId, historyId) => histories.push([sessionId, historyId]);
    const result = await restore(buildCanvasState(snapshot, 1), deps);
    // Each new session is shown the screen its window had.
    expect(histories).toEqual([["session-1", "a"], ["session-2", "b"], ["session-3", "d"]]);
    const kept = (win: Partial<PersistableWindow>) => ({
      type: win.type, name: win.name, x: win.x, y: win.y, width: win.width, height: win.height, z: win.z,
      terminalKind: win.terminalKind, resumeSessionId: win.resumeSessionId, path: win.path, cwd: win.cwd,
    });
    expect(result.windows.map(kept)).toEqual(snapshot.windows.map(kept));
    expect(result.transform).toEqual(snapshot.transform);
    expect(result.windows.map((win) => win.sessionId)).toEqual(["session-1", "session-2", undefined, "session-3"]);
    expect(result.windows[2]).toMatchObject({ title: "File", fileKind: "image", fileMime: "image/png" });
    // The window that was active when saved is active again, under its new id.
    expect(result.activeId).toBe(result.windows[1].id);
    expect(result.codexSessionIds).toEqual(["019a-resume"]);
    expect(folders).toEqual([null, "/tmp/x", null]);
    expect(deps.launched.map((win) => [win.terminalKind, win.resumeSessionId])).toEqual([
      ["codex", "019a-resume"],
      ["claude", undefined],
    ]);
    expect(deps.closed).toEqual([]);
  });

  it("keeps a terminal's worktree and its diff window, the diff window before its terminal included", async () => {
    const worktree = { path: "/src/app.worktrees/fix", branch: "loomdeck/fix", base: "main", repo: "/src/app" };
    const withReview: CanvasSnapshot = {
      ...snapshot,
      windows: [
        { id: "r", type: "diff", name: "Review loomdeck/fix", terminalId: "w", x: 700, y: 20, width: 680, height: 460, z: 20 },
        terminal("w", { name: "fix", cwd: worktree.path, worktree }),
        // A diff window whose terminal is not in the document has nothing to review.
        { id: "lost", type: "diff", name: "Review gone", terminalId: "gone", x: 0, y: 0, width: 680, height: 460, z: 21 },
      ],
    };
    const text = buildCanvasState(withReview, 1);
    const doc = JSON.parse(text);
    expect(Object.keys(doc.windows[0])).toEqual(["type", "name", "x", "y", "width", "height", "z", "terminalId"]);
    // After the existing keys: an older page reads the rest as before.
    expect(Object.keys(doc.windows[1])).toEqual(["type", "name", "x", "y", "width", "height", "z", "cwd", "historyId", "worktree"]);
    expect(doc.windows[1].worktree).toEqual(worktree);

    const result = await restore(text);
    expect(result.windows.map((win) => win.type)).toEqual(["diff", "terminal"]);
    const [diff, restoredTerminal] = result.windows;
    expect(restoredTerminal.worktree).toEqual(worktree);
    expect(diff).toMatchObject({ title: "Diff", terminalId: restoredTerminal.id, x: 700, width: 680 });
  });

  it("keeps each window's host after the older keys, and starts its terminal there", async () => {
    const onHosts: CanvasSnapshot = {
      ...snapshot,
      windows: [
        terminal("a", { name: "build", cwd: "/srv/app", host: "dev@build:2222" }),
        { id: "f", type: "file", name: "app.log", path: "/srv/app/app.log", x: 0, y: 0, width: 520, height: 360, z: 12, host: "build" },
        terminal("b", { name: "here" }),
      ],
    };
    const text = buildCanvasState(onHosts, 1);
    const doc = JSON.parse(text);
    expect(Object.keys(doc.windows[0])).toEqual(["type", "name", "x", "y", "width", "height", "z", "cwd", "historyId", "host"]);
    expect(Object.keys(doc.windows[1])).toEqual(["type", "name", "path", "x", "y", "width", "height", "z", "host"]);
    // This machine's windows are written as before.
    expect(Object.keys(doc.windows[2])).toEqual(["type", "name", "x", "y", "width", "height", "z", "historyId"]);
    expect(doc.windows.map((entry: { host?: string }) => entry.host)).toEqual(["dev@build:2222", "build", undefined]);

    const asked: [string | null, string][] = [];
    const deps = fakeDeps();
    deps.createSession = async (cwd, host) => (asked.push([cwd, host]), `session-${asked.length}`);
    const result = await restore(text, deps);
    expect(asked).toEqual([["/srv/app", "dev@build:2222"], [null, ""]]);
    expect(result.windows.map((win) => [win.type, win.host, win.sessionId])).toEqual([
      ["terminal", "dev@build:2222", "session-1"],
      ["file", "build", undefined],
      ["terminal", undefined, "session-2"],
    ]);
    // Built again, the document is the same.
    expect(buildCanvasState({ ...onHosts, windows: result.windows.map((win, i) => ({ ...win, id: onHosts.windows[i].id })) }, 1)).toBe(text);
  });

  it("brings a host's terminals back without a session while the host is out of reach, and the rest as usual", async () => {
    const text = JSON.stringify({
      windows: [
        { type: "terminal", name: "remote", host: "build", terminalKind: "claude", historyId: "r" },
        { type: "terminal", name: "local", historyId: "l" },
        // A damaged host is this machine.
        { type: "terminal", name: "odd", host: "a;b" },
      ],
    });
    const unreachable: [string, string][] = [];
    const histories: string[] = [];
    const deps = fakeDeps({
      createSession: async (_cwd, host) => {
        if (host === "build") throw "cannot reach build: ssh: Could not resolve hostname build";
        return `session-${host}-${histories.length}`;
      },
      hostUnreachable: (host, reason) => unreachable.push([host, reason]),
      showHistory: (_sessionId, historyId) => histories.push(historyId),
    });
    const result = await restore(text, deps);
    expect(result.windows.map((win) => [win.name, win.host, win.sessionId !== undefined])).toEqual([
      ["remote", "build", false],
      ["local", undefined, true],
      ["odd", undefined, true],
    ]);
    expect(unreachable).toEqual([["build", "cannot reach build: ssh: Could not resolve hostname build"]]);
    // Nothing to show a screen in, nothing to start an agent in.
    expect(histories).toEqual(["l"]);
    expect(deps.launched).toEqual([]);
  });

  it("drops a diff window whose terminal came back without a worktree, and an entry with a partial worktree", async () => {
    const text = JSON.stringify({
      windows: [
        { type: "terminal", historyId: "t", worktree: { path: "/w", branch: "loomdeck/x" } },
        { type: "diff", terminalId: "t" },
      ],
    });
    const result = await restore(text);
    expect(result.windows.map((win) => [win.type, win.worktree])).toEqual([["terminal", undefined]]);
  });

  it("fills missing values with the defaults, keeping a stored 0", async () => {
    const text = JSON.stringify({
      windows: [
        { type: "terminal" },
        { type: "terminal", name: "", x: 0, y: null, width: 0, z: null },
        { type: "file", path: "/p/notes.md" },
        { type: "file", name: "" , path: "/p/a.png", x: 5 },
      ],
    });
    const result = await restore(text);
    const geometry = result.windows.map(({ name, x, y, width, height, z }) => ({ name, x, y, width, height, z }));
    expect(geometry).toEqual([
      { name: "Terminal", x: 160, y: 160, width: 520, height: 320, z: 11 },
      { name: "Terminal", x: 0, y: 160, width: 0, height: 320, z: 12 },
      { name: "notes.md", x: 160, y: 160, width: 520, height: 360, z: 13 },
      { name: "a.png", x: 5, y: 160, width: 520, height: 360, z: 14 },
    ]);
    expect(result.transform).toEqual({ x: 80, y: 80, scale: 1 });
    // No activeIndex (an older document): the first restored window.
    expect(result.activeId).toBe(result.windows[0].id);
  });

  it("skips file entries without a path and entries of other types", async () => {
    const text = JSON.stringify({
      windows: [{ type: "file" }, { type: "browser", x: 1 }, 7, null, { type: "terminal", name: "kept" }],
      activeIndex: 0,
    });
    const result = await restore(text);
    expect(result.windows.map((win) => win.name)).toEqual(["kept"]);
    expect(result.activeId).toBe(result.windows[0].id);
  });

  it("raises the stacking counter over every saved z", async () => {
    const text = JSON.stringify({ windows: [{ type: "terminal", z: 900 }, { type: "terminal" }, { type: "terminal", z: 5 }] });
    const result = await restore(text);
    expect(result.windows.map((win) => win.z)).toEqual([900, 901, 5]);
  });

  it.each([
    ["an empty text object", "{}"],
    ["windows that is not an array", '{"windows":{}}'],
    ["a JSON array", "[]"],
    ["null", "null"],
  ])("gives nothing to restore for %s", (_, text) => {
    expect(parseCanvasState(text)).toBeNull();
  });

  it("restores an empty canvas from an empty windows array", async () => {
    const result = await restore('{"windows":[]}');
    expect(result).toMatchObject({ windows: [], activeId: null });
  });

  it("throws the parser's error for text that is not JSON", () => {
    expect(() => parseCanvasState("{not json")).toThrow(SyntaxError);
  });
});

describe("a restore that does not finish", () => {
  const text = JSON.stringify({ windows: [{ type: "terminal", terminalKind: "claude" }, { type: "terminal" }, { type: "terminal" }] });

  it("closes the sessions it created when a session cannot be created", async () => {
    let calls = 0;
    const deps = fakeDeps({
      createSession: async () => {
        if (++calls === 3) throw "spawn /bin/bash: No such file or directory";
        return `session-${calls}`;
      },
    });
    await expect(restore(text, deps)).rejects.toBe("spawn /bin/bash: No such file or directory");
    expect(deps.closed).toEqual(["session-1", "session-2"]);
    expect(deps.launched).toEqual([]);
  });

  it("closes every session it created, the one in flight included, when cancelled", async () => {
    const abort = new AbortController();
    let calls = 0;
    const deps = fakeDeps({
      createSession: async () => {
        if (++calls === 2) abort.abort();
        return `session-${calls}`;
      },
    });
    await expect(restore(text, deps, abort.signal)).rejects.toBeInstanceOf(RestoreCancelled);
    expect(deps.closed).toEqual(["session-1", "session-2"]);
    expect(deps.launched).toEqual([]);
  });

  it("creates sessions one after another", async () => {
    const order: string[] = [];
    const deps = fakeDeps({
      createSession: vi.fn(async () => {
        order.push("start");
        await new Promise((resolve) => setTimeout(resolve, 1));
        order.push("end");
        return "s";
      }),
    });
    await restore(text, deps);
    expect(order).toEqual(["start", "end", "start", "end", "start", "end"]);
  });
});
