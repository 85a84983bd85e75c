import { describe, expect, it } from "vitest";
import { carryOutCtlRequest, findLineWith, NO_PROJECT, type CtlCanvas } from "./ctlRequests";
import { OutputStore } from "../terminal/outputStore";
import type { CanvasWindowLike } from "../canvas/terminalOperations";

function fakeCanvas(projectPath = "/project") {
  const list: CanvasWindowLike[] = [
    { id: "s1", type: "terminal", name: "build", sessionId: "s1" },
    { id: "w2", type: "terminal", name: "server", sessionId: "s2" },
  ];
  const store = new OutputStore();
  const effects: string[] = [];
  let active: string | null = "s1";
  let failWrites: string | null = null;
  const canvas: CtlCanvas = {
    getWindows: () => list,
    getActiveId: () => active,
    spawnTerminal: async (x, y, name, cwd, host) => {
      if (host === "down") throw "cannot reach down: ssh: Could not resolve hostname down: Name or service not known";
      effects.push(host ? `spawn ${x},${y} ${name} ${cwd} on ${host}` : `spawn ${x},${y} ${name} ${cwd}`);
      const win = { id: "s9", type: "terminal" as const, name: name ?? "term-3", sessionId: "s9" };
      list.push(win);
      return win;
    },
    spawnPosition: (count) => ({ x: count, y: count }),
    focusTerminal: (id) => {
      effects.push(`focus ${id}`);
      active = id;
    },
    renameTerminal: (id, name) => effects.push(`rename ${id} ${name}`),
    closeTerminal: async (id) => effects.push(`close ${id}`),
    getRecentOutput: (sessionId, lines) => store.getRecentOutput(sessionId, lines),
    getUnfinishedLine: (sessionId) => store.getUnfinishedLine(sessionId),
    onOutput: (listener) => store.onAppend(listener),
    // The terminal echoes what is typed, so a submitted line's Enter follows its echo.
    writeSession: async (sessionId, data) => {
      if (failWrites) throw failWrites;
      effects.push(`write ${sessionId} ${JSON.stringify(data)}`);
      store.appendOutput(sessionId, data);
    },
    log: (message) => effects.push(`log ${message}`),
    projectPath: () => projectPath,
    spawnInWorktree: async (request, at) => {
      effects.push(`worktree ${JSON.stringify(request)} at ${at?.x},${at?.y}`);
      if (request.name === "taken") throw "the branch loomdeck/taken already exists";
      const win = { id: "s8", type: "terminal" as const, name: request.windowName ?? request.name, sessionId: "s8" };
      list.push(win);
      return { win, created: { path: `/project.worktrees/${request.name}` } };
    },
  };
  return { canvas, store, effects, failWrites: (error: string) => (failWrites = error) };
}

describe("command-line requests", () => {
  it("passes the core's refusal of a worktree on as its text, and refuses an unknown agent", async () => {
    const fake = fakeCanvas();
    await expect(carryOutCtlRequest("spawn", { worktree: "taken" }, fake.canvas)).rejects.toThrow("the branch loomdeck/taken already exists");
    await expect(carryOutCtlRequest("spawn", { worktree: "fix", agent: "vim" }, fake.canvas)).rejects.toThrow(
      "--agent must be claude, codex or gemini",
    );
    expect(fake.canvas.getWindows()).toHaveLength(2);
  });

  it.each([
    ["focus", { target: "2" }, { focused: "w2", id: "w2", sessionId: "s2", name: "server" }, ["focus w2"]],
    ["rename", { target: "s2", newName: "api" }, { renamed: "w2", id: "w2", sessionId: "s2", name: "api" }, ["rename w2 api"]],
    ["close", { target: "BUILD" }, { closed: "s1", id: "s1", sessionId: "s1", name: "build" }, ["close s1"]],
    ["send", { target: "1", text: "ls" }, { sent: "s1", id: "s1", sessionId: "s1", name: "build" }, ["log ctl send -> build", 'write s1 "ls"']],
    ["run", { target: "1", command: "ls" }, { ran: "s1", id: "s1", sessionId: "s1", name: "build" }, ["log ctl run -> build", 'write s1 "ls"', 'write s1 "\\r"']],
    ["enter", { target: "server" }, { pressed: "w2", id: "w2", sessionId: "s2", name: "server" }, ["log ctl enter -> server", 'write s2 "\\r"']],
    ["spawn", { name: "tests", cwd: "/tmp" }, { id: "s9", sessionId: "s9", name: "tests", index: 3 }, ["spawn 2,2 tests /tmp"]],
    [
      "spawn",
      { worktree: "fix", base: "dev", agent: "claude" },
      { id: "s8", sessionId: "s8", name: "fix", index: 3, worktree: "/project.worktrees/fix" },
      ['worktree {"name":"fix","base":"dev","agent":"claude"} at 2,2'],
    ],
    [
      "spawn",
      { name: "agent", agent: "gemini" },
      { id: "s9", sessionId: "s9", name: "agent", index: 3 },
      ["spawn 2,2 agent undefined", "log ctl spawn -> agent", 'write s9 "gemini"', 'write s9 "\\r"'],
    ],
    [
      "spawn",
      { worktree: "fix", name: "review" },
      { id: "s8", sessionId: "s8", name: "review", index: 3, worktree: "/project.worktrees/fix" },
      ['worktree {"name":"fix","windowName":"review"} at 2,2'],
    ],
    [
      "spawn",
      { name: "remote", cwd: "/srv", host: "dev@build:2222", agent: "claude" },
      { id: "s9", sessionId: "s9", name: "remote", index: 3, host: "dev@build:2222" },
      ["spawn 2,2 remote /srv on dev@build:2222", "log ctl spawn -> remote", 'write s9 "claude"', 'write s9 "\\r"'],
    ],
    ["spawn", { host: "" }, { id: "s9", sessionId: "s9", name: "term-3", index: 3 }, ["spawn 2,2 undefined undefined"]],
  ])("%s %j answers %j", async (verb, args, result, effects) => {
    const fake = fakeCanvas();
    expect(await carryOutCtlRequest(verb, args, fake.canvas)).toEqual(result);
    expect(fake.effects).toEqual(effects);
  });

  it.each([
    [{ host: "a;b" }, "a;b is not a host name: the character ; is not allowed"],
    [{ host: "down" }, "cannot reach down: ssh: Could not resolve hostname down: Name or service not known"],
    [{ host: "build", worktree: "fix" }, "--worktree and --host cannot be used together: worktrees are made on this machine"],
  ])("refuses a spawn on a host with %j in so many words", async (args, error) => {
    const fake = fakeCanvas();
    await expect(carryOutCtlRequest("spawn", args, fake.canvas)).rejects.toThrow(error);
    expect(fake.canvas.getWindows()).toHaveLength(2);
  });

  it("reports a run as done only once its text and Enter were written", async () => {
    const fake = fakeCanvas();
    fake.failWrites("no session with id s1");
    await expect(carryOutCtlRequest("run", { target: "1", command: "ls" }, fake.canvas)).rejects.toBe("no session with id s1");
    expect(fake.effects).toEqual(["log ctl run -> build"]);
  });

  it("lists the terminals with their session ids and the focused one", async () => {
    const { canvas } = fakeCanvas();
    expect(await carryOutCtlRequest("list", {}, canvas)).toEqual({
      terminals: [
        { id: "s1", sessionId: "s1", name: "build", index: 1, active: true },
        { id: "w2", sessionId: "s2", name: "server", index: 2, active: false },
      ],
    });
  });

  it("reads the last complete lines, 20 unless told", async () => {
    const { canvas, store } = fakeCanvas();
    store.appendOutput("s2", Array.from({ length: 30 }, (_, i) => `line ${i}\n`).join("") + "$ ");
    const some = (await carryOutCtlRequest("read", { target: "server", lines: 2 }, canvas)) as { lines: string[]; text: string };
    expect(some.lines).toEqual(["line 28", "line 29"]);
    expect(some.text).toBe("line 28\nline 29");
    const all = (await carryOutCtlRequest("read", { target: "server" }, canvas)) as { lines: string[] };
    expect(all.lines).toHaveLength(20);
  });

  it.each([
    ["focus", { target: "nope" }, 'no terminal matches "nope" (tessaloom ctl list shows them)'],
    ["read", { target: "3" }, 'no terminal matches "3" (tessaloom ctl list shows them)'],
    ["run", { target: "1" }, "missing argument: command"],
    ["rename", { target: "1", newName: " " }, "a terminal's name cannot be empty"],
    ["focus", {}, "missing argument: target"],
    ["dance", {}, 'unknown verb "dance"'],
    ["attention", {}, "attention is not available in this version of Loomdeck"], // no attention source given
  ])("%s %j fails with %j and changes nothing", async (verb, args, error) => {
    const { canvas, effects } = fakeCanvas();
    await expect(carryOutCtlRequest(verb, args, canvas)).rejects.toThrow(error);
    expect(effects).toEqual([]);
  });

  it("lists the terminals that wait, then those done, the longest waiting first", async () => {
    const { canvas } = fakeCanvas();
    canvas.getWindows().push({ id: "w3", type: "terminal" as const, name: "codex", sessionId: "s3" });
    canvas.getAttention = () =>
      new Map([
        ["s1", { attention: "done", since: 5 }],
        ["s2", { attention: "waiting", since: 30, message: "Allow edit?" }],
        ["s3", { attention: "waiting", since: 10 }],
        ["s9", { attention: "waiting", since: 1 }], // no terminal of this canvas
      ]);
    const answer = (await carryOutCtlRequest("attention", {}, canvas)) as { terminals: { id: string; reason: string }[] };
    expect(answer.terminals.map((t) => [t.id, t.reason])).toEqual([
      ["w3", "waiting"],
      ["w2", "waiting: Allow edit?"],
      ["s1", "done"],
    ]);
    expect(answer.terminals[0]).toEqual({
      id: "w3",
      sessionId: "s3",
      name: "codex",
      index: 3,
      active: false,
      attention: "waiting",
      since: 10,
      reason: "waiting",
    });
  });

  it("refuses every verb until a project is open", async () => {
    const { canvas } = fakeCanvas("");
    await expect(carryOutCtlRequest("list", {}, canvas)).rejects.toThrow(NO_PROJECT);
  });
});

describe("waiting for text", () => {
  it.each([
    [["a", "done here", "b"], "", "done", "done here"],
    [["done 1", "done 2"], "", "done", "done 2"],
    [["a"], "$ ", "$", "$ "],
    [["do", "ne"], "", "done", null],
    [[], "", "x", null],
  ])("lines %j with unfinished %j: %j is on %j", (lines, unfinished, wanted, expected) => {
    expect(findLineWith(lines, unfinished, wanted)).toBe(expected);
  });

  it("answers at once when the text is already there", async () => {
    const { canvas, store } = fakeCanvas();
    store.appendOutput("s1", "BUILD-OK\n");
    expect(await carryOutCtlRequest("wait", { target: "build", for: "OK", timeoutMs: 0 }, canvas)).toEqual({
      found: true,
      id: "s1",
      sessionId: "s1",
      name: "build",
      line: "BUILD-OK",
    });
  });

  it("reads and finds text beyond ASCII as the terminal shows it", async () => {
    const { canvas, store } = fakeCanvas();
    store.appendOutput("s1", "\x1b[1mcafé\x1b[0m 日本 😀\r\nnaïve prompt ❯ ");
    const read = (await carryOutCtlRequest("read", { target: "build" }, canvas)) as { lines: string[] };
    expect(read.lines).toEqual(["café 日本 😀"]);
    expect(await carryOutCtlRequest("wait", { target: "build", for: "café", timeoutMs: 0 }, canvas)).toMatchObject({ line: "café 日本 😀" });
    expect(await carryOutCtlRequest("wait", { target: "build", for: "❯", timeoutMs: 0 }, canvas)).toMatchObject({ line: "naïve prompt ❯ " });
  });

  it("answers when the text arrives, in a line that is not finished yet", async () => {
    const { canvas, store } = fakeCanvas();
    const waiting = carryOutCtlRequest("wait", { target: "server", for: "ready", timeoutMs: 10_000 }, canvas);
    store.appendOutput("s1", "ready in the other terminal\n");
    store.appendOutput("s2", "starting\nserver re");
    store.appendOutput("s2", "ady on :80");
    expect(await waiting).toMatchObject({ found: true, id: "w2", line: "server ready on :80" });
  });

  it("answers found false at its timeout", async () => {
    const { canvas, store } = fakeCanvas();
    const started = Date.now();
    const waiting = carryOutCtlRequest("wait", { target: "server", for: "never", timeoutMs: 100 }, canvas);
    store.appendOutput("s2", "something else\n");
    expect(await waiting).toEqual({ found: false, id: "w2", sessionId: "s2", name: "server" });
    expect(Date.now() - started).toBeGreaterThanOrEqual(90);
  });
});
