import { describe, expect, it } from "vitest";
import {
  parseArgs,
  resolveTarget,
  runFunctionCalls,
  terminalList,
  type FunctionCallTarget,
} from "./functionCalls";
import type { CanvasWindowSummary } from "../canvas/canvasOperations";

const windows: CanvasWindowSummary[] = [
  { id: "w1", type: "terminal", name: "build", sessionId: "s1" },
  { id: "f1", type: "file", name: "notes.md" },
  { id: "w2", type: "terminal", name: "Server", sessionId: "s2" },
  { id: "w3", type: "terminal", name: "orphan" }, // no session yet
];

function fakeCanvas(activeId: string | null = "w2") {
  const calls: string[] = [];
  const writes: [string, string][] = [];
  const listeners = new Set<(sessionId: string, data: string) => void>();
  const list = [...windows];
  const ops: FunctionCallTarget = {
    getWindows: () => list,
    getActiveId: () => activeId,
    spawnTerminal: async (x, y, name, _folder, host) => {
      if (host === "down") throw "cannot reach down: ssh: connect to host down port 22: No route to host";
      calls.push(host ? `spawn ${x},${y},${name} on ${host}` : `spawn ${x},${y},${name}`);
      list.push({ id: "new", type: "terminal", name: name ?? "Terminal", sessionId: "s-new" });
    },
    spawnInWorktree: async (request, at) => {
      calls.push(`worktree ${JSON.stringify(request)} at ${at?.x},${at?.y}`);
      if (request.name === "taken") throw "a worktree named taken already exists at /p.worktrees/taken";
      list.push({ id: "wt", type: "terminal", name: request.name, sessionId: "s-wt" });
      return { win: { id: "wt" }, created: { path: `/p.worktrees/${request.name}` } };
    },
    focusTerminal: (id) => calls.push(`focus ${id}`),
    renameTerminal: (id, name) => calls.push(`rename ${id} ${name}`),
    closeTerminal: (id) => calls.push(`close ${id}`),
    getRecentOutput: (sessionId, lines) => {
      calls.push(`output ${sessionId} ${lines}`);
      return { lines: ["a", "b"], text: "a\nb" };
    },
    // The terminal echoes what is typed, so a submitted line's Enter follows its echo.
    writeSession: async (id, data) => {
      writes.push([id, data]);
      for (const listener of listeners) listener(id, data);
    },
    onOutput: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    log: (message) => calls.push(`log ${message}`),
  };
  return { ops, calls, writes };
}

async function one(name: string, args: unknown, activeId: string | null = "w2") {
  const canvas = fakeCanvas(activeId);
  const [reply] = await runFunctionCalls([{ id: "c1", name, args }], canvas.ops);
  return { reply, ...canvas };
}

describe("terminal list and target resolution", () => {
  const terminals = terminalList(windows);

  it("keeps terminals with a session, in list order", () => {
    expect(terminals.map((t) => t.id)).toEqual(["w1", "w2"]);
  });

  it.each([
    [{ id: "w2" }, "w2"],
    [{ id: "missing", name: "build" }, null],
    [{ name: "SERVER" }, "w2"],
    [{ name: "build " }, null],
    [{ name: "nope", index: 1 }, null],
    [{ id: "", name: "build" }, "w1"],
    [{ index: 2 }, "w2"],
    [{ index: 0 }, null],
    [{ index: 3 }, null],
    [{ index: 1.5 }, null],
    [{ index: "1" }, null],
    [{}, null],
  ])("%j finds %s", (args, expected) => {
    expect(resolveTarget(terminals, args)?.id ?? null).toBe(expected);
  });
});

describe("argument parsing", () => {
  it.each([
    [{ args: { a: 1 } }, { a: 1 }],
    [{ arguments: { b: 2 } }, { b: 2 }],
    [{ parameters: { c: 3 } }, { c: 3 }],
    [{ args: '{"d":4}' }, { d: 4 }],
    [{ args: "{not json" }, {}],
    [{ args: "[1,2]" }, {}],
    [{}, {}],
  ])("%j gives %j", (call, expected) => {
    expect(parseArgs(call)).toEqual(expected);
  });
});

describe("function results", () => {
  it("lists the terminals with 1-based index and focus", async () => {
    const { reply } = await one("list_sessions", {});
    expect(reply).toEqual({
      id: "c1",
      name: "list_sessions",
      response: {
        sessions: [
          { id: "w1", name: "build", index: 1, active: false },
          { id: "w2", name: "Server", index: 2, active: true },
        ],
      },
    });
  });

  it.each([
    ["spawn_terminal", { name: "logs" }, { spawned: true }, ["spawn 180,180,logs"]],
    [
      "spawn_terminal",
      { worktree: "fix", base: "dev", agent: "codex" },
      { spawned: true, worktree: "/p.worktrees/fix" },
      ['worktree {"name":"fix","base":"dev","agent":"codex"} at 180,180'],
    ],
    [
      "spawn_terminal",
      { worktree: "taken" },
      { ok: false, error: "a worktree named taken already exists at /p.worktrees/taken" },
      ['worktree {"name":"taken"} at 180,180'],
    ],
    ["spawn_terminal", { worktree: "fix", agent: "vim" }, { ok: false, error: "agent must be claude, codex or gemini" }, []],
    ["spawn_terminal", { name: "gpu", host: "dev@gpu" }, { spawned: true, host: "dev@gpu" }, ["spawn 180,180,gpu on dev@gpu"]],
    [
      "spawn_terminal",
      { host: "down" },
      { ok: false, error: "cannot reach down: ssh: connect to host down port 22: No route to host" },
      [],
    ],
    ["spawn_terminal", { host: "x y" }, { ok: false, error: "x y is not a host name: it holds a space or a control character" }, []],
    ["focus_session", { index: 1 }, { focused: "w1" }, ["focus w1"]],
    ["focus_session", { id: "zzz" }, { ok: false, error: "Session not found" }, []],
    ["rename_session", { name: "build", new_name: "tests" }, { renamed: "w1", name: "tests" }, ["rename w1 tests"]],
    ["rename_session", { name: "build" }, { ok: false, error: "Missing argument: new_name" }, []],
    ["close_session", { name: "server" }, { closed: "w2" }, ["close w2"]],
    ["close_session", { index: 9 }, { ok: false, error: "Session not found" }, []],
    ["get_terminal_output", { index: 1 }, { ok: true, lines: ["a", "b"], text: "a\nb" }, ["output s1 20"]],
    ["get_terminal_output", { lines: 0 }, { ok: true, lines: ["a", "b"], text: "a\nb" }, ["output s2 0"]],
    ["dance", {}, { ok: false, error: "Unknown tool" }, []],
  ])("%s %j answers %j", async (name, args, response, effects) => {
    const { reply, calls } = await one(name, args);
    expect(reply.response).toEqual(response);
    expect(calls).toEqual(effects);
  });

  it.each([
    ["send_text", { text: "ls" }, { sent: true }, ["ls"], "voice send_text -> Server"],
    // The command and its Enter are two writes, so agents do not take them for a paste.
    ["run_command", { command: "ls" }, { ran: true }, ["ls", "\r"], "voice run_command -> Server"],
    ["press_enter", {}, { pressed: true }, ["\r"], "voice press_enter -> Server"],
  ])("%s logs, then types into the active terminal when no target is given", async (name, args, response, data, line) => {
    const { reply, calls, writes } = await one(name, { ...args, id: "no-such-window" });
    expect(reply.response).toEqual(response);
    expect(calls).toEqual([`log ${line}`]);
    expect(writes).toEqual(data.map((chunk) => ["s2", chunk]));
  });

  it.each([
    ["send_text", {}, "Missing argument: text"],
    ["run_command", { index: 1 }, "Missing argument: command"],
  ])("%s without its text types nothing", async (name, args, error) => {
    const { reply, writes } = await one(name, args);
    expect(reply.response).toEqual({ ok: false, error });
    expect(writes).toEqual([]);
  });

  it("has no fallback when the active window is not a terminal", async () => {
    const { reply, writes } = await one("run_command", { command: "ls" }, "f1");
    expect(reply.response).toEqual({ ok: false, error: "Session not found" });
    expect(writes).toEqual([]);
  });

  it("works on the list as it was before the first call of a message", async () => {
    const { ops } = fakeCanvas();
    const replies = await runFunctionCalls(
      [
        { id: "1", name: "spawn_terminal", args: { name: "fresh" } },
        { id: "2", name: "focus_session", args: { name: "fresh" } },
      ],
      ops,
    );
    expect(replies.map((r) => r.response)).toEqual([{ spawned: true }, { ok: false, error: "Session not found" }]);
  });

  it("stops at a failing core command: later calls are not carried out", async () => {
    const { ops, calls } = fakeCanvas();
    ops.writeSession = async () => {
      throw new Error("Session not found: s2");
    };
    await expect(
      runFunctionCalls(
        [
          { id: "1", name: "run_command", args: { command: "ls" } },
          { id: "2", name: "focus_session", args: { index: 1 } },
        ],
        ops,
      ),
    ).rejects.toThrow("Session not found: s2");
    expect(calls).toEqual(["log voice run_command -> Server"]);
  });
});
