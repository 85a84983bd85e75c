import { afterEach, describe, expect, it, vi } from "vitest";
import type { AgentFields, TrackedWindow } from "./agentKind";
import {
  AgentTracker,
  BINDING_POLL_MS,
  FOREGROUND_SEEN_LATE_MS,
  PROBE_CLOSE_AFTER_MS,
  TYPING_QUIET_MS,
  startAgentTimers,
} from "./agentTracker";
import type { TypingActivity } from "../terminal/typingActivity";

const CODEX_BANNER = ">_ OpenAI Codex (v0.40.0)\nmodel: gpt-5-codex";

type Call = [string, Record<string, unknown>];
type Answer = unknown | ((args: Record<string, unknown>) => unknown);

/**
 * A canvas of terminal windows, their output, what their emulators show, the
 * user's typing, a clock and a core whose locators answer what each test
 * scripts (nothing by default). Lines the tracker submits are recorded as
 * "submit_line" calls.
 */
function fixture(windowIds: string[] = ["w1"]) {
  let windows: TrackedWindow[] = windowIds.map((id) => ({ id, type: "terminal", sessionId: "s-" + id }));
  const output = new Map<string, string>();
  const screens = new Map<string, string>();
  const typing = new Map<string, TypingActivity>();
  const answers = new Map<string, Answer>();
  const calls: Call[] = [];
  let now = 1_765_000_000_500;
  let projectPath = "/work/app";
  const tracker = new AgentTracker({
    invoke: async <T,>(cmd: string, args?: Record<string, unknown>) => {
      calls.push([cmd, args ?? {}]);
      const answer = answers.get(cmd);
      const value = typeof answer === "function" ? await answer(args) : answer;
      if (value instanceof Error) throw value.message;
      return (value ?? (cmd === "get_codex_threads_after" ? [] : null)) as T;
    },
    getRecentOutput: (sessionId, n) => {
      const lines = (output.get(sessionId) ?? "").split("\n");
      return { text: lines.slice(-n).join("\n") };
    },
    getScreenText: (sessionId) => screens.get(sessionId) ?? null,
    submitLine: async (id, text) => {
      calls.push(["submit_line", { id, text }]);
      const answer = answers.get("submit_line");
      if (answer instanceof Error) throw answer.message;
    },
    typingActivity: (sessionId) => typing.get(sessionId),
    getWindows: () => windows,
    updateWindow: (id: string, fields: AgentFields) => {
      windows = windows.map((win) => (win.id === id ? { ...win, ...fields } : win));
    },
    getProjectPath: () => projectPath,
    // Another machine's core is asked the same, its calls named by the host.
    invokeOn: (host) => async <T,>(cmd: string, args?: Record<string, unknown>) => {
      calls.push([`${host}:${cmd}`, args ?? {}]);
      return (cmd === "get_codex_threads_after" ? [] : null) as T;
    },
    now: () => now,
  });
  return {
    tracker,
    calls,
    answers,
    win: (id: string) => windows.find((win) => win.id === id),
    print: (windowId: string, text: string) => output.set("s-" + windowId, (output.get("s-" + windowId) ?? "") + text + "\n"),
    /** What the window's emulator shows from now on (it then stands for the output). */
    show: (windowId: string, text: string) => screens.set("s-" + windowId, text),
    type: (windowId: string, msAgo: number, unfinishedLine = false) =>
      typing.set("s-" + windowId, { at: now - msAgo, unfinishedLine }),
    close: (id: string) => (windows = windows.filter((win) => win.id !== id)),
    addWindow: (win: TrackedWindow) => (windows = [...windows, win]),
    tick: (ms: number) => (now += ms),
    setProjectPath: (path: string) => (projectPath = path),
    locatorCalls: () => calls.filter(([cmd]) => cmd !== "write_session" && cmd !== "submit_line"),
    writes: () => calls.filter(([cmd]) => cmd === "write_session" || cmd === "submit_line"),
  };
}

const thread = (session_id: string) => ({ session_id, created_at: 1_765_000_000, cwd: "/work/app" });

describe("the typed-line detector", () => {
  it("marks the window and starts a binding at the time of the typed line", async () => {
    const f = fixture();
    f.tracker.handleTypedLine("w1", "codex");
    expect(f.win("w1")?.terminalKind).toBe("codex");
    expect(f.tracker.pendingBinding("w1")).toEqual({ kind: "codex", startedAt: 1_765_000_000_500 });
    await f.tracker.runBindingPass();
    expect(f.locatorCalls()).toEqual([
      ["get_codex_threads_after", { cwd: "/work/app", minTsMs: 1_765_000_000_500, limit: 50 }],
    ]);
  });

  it("ignores other programs and leaves an earlier resume id until a new one is found", () => {
    const f = fixture();
    f.tracker.handleTypedLine("w1", "claude");
    f.tracker.handleTypedLine("w1", "codexx");
    f.tracker.handleTypedLine("w1", "Gemini");
    expect(f.tracker.pendingBinding("w1")?.kind).toBe("claude");
    f.addWindow({ id: "w2", type: "terminal", sessionId: "s-w2", terminalKind: "claude", resumeSessionId: "old" });
    f.tracker.handleTypedLine("w2", "gemini");
    expect(f.win("w2")).toMatchObject({ terminalKind: "gemini", resumeSessionId: "old" });
  });
});

describe("the binding poll", () => {
  it("binds a window to a whole id its screen shows, and keeps asking the store, whose id wins", async () => {
    const f = fixture();
    f.tracker.handleTypedLine("w1", "claude");
    f.show("w1", "│ Session ID: 0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b │");
    await f.tracker.runBindingPass();
    expect(f.win("w1")?.resumeSessionId).toBe("0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
    expect(f.tracker.pendingBinding("w1")).toBeDefined();
    f.answers.set("get_claude_latest_session_after", "c0ffee00-0000-4000-8000-000000000001");
    await f.tracker.runBindingPass();
    expect(f.win("w1")?.resumeSessionId).toBe("c0ffee00-0000-4000-8000-000000000001");
    expect(f.tracker.pendingBinding("w1")).toBeUndefined();
    expect(f.writes()).toEqual([]);
  });

  it.each([
    ["cut at the screen's end", "Session ID: 0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f", undefined],
    ["too short to be an id", "Session ID: 0199a1b2", undefined],
    ["broken over two rows", " Session ID: 0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f\n 4a5b\n cwd: /work/app", "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"],
  ])("writes an id %s only when whole", async (_, screen, id) => {
    const f = fixture();
    f.tracker.handleTypedLine("w1", "codex");
    f.show("w1", screen);
    await f.tracker.runBindingPass();
    expect(f.win("w1")?.resumeSessionId).toBe(id);
  });

  it("passes over an id that was on screen before the agent started", async () => {
    const f = fixture();
    f.show("w1", "Session ID: aaaaaaaa-0000-4000-8000-000000000001\n$ codex");
    f.tracker.handleTypedLine("w1", "codex");
    await f.tracker.runBindingPass();
    expect(f.win("w1")?.resumeSessionId).toBeUndefined();
    f.show("w1", "Session ID: aaaaaaaa-0000-4000-8000-000000000001\n$ codex\nSession ID: bbbbbbbb-0000-4000-8000-000000000002");
    await f.tracker.runBindingPass();
    expect(f.win("w1")?.resumeSessionId).toBe("bbbbbbbb-0000-4000-8000-000000000002");
  });

  it("binds the screen's id at once when the store has it too, and passes over a store id another window holds", async () => {
    const f = fixture(["w1", "w2"]);
    f.addWindow({ id: "w3", type: "terminal", sessionId: "s-w3", terminalKind: "claude", resumeSessionId: "held-by-w3" });
    f.answers.set("get_claude_latest_session_after", "held-by-w3");
    f.tracker.handleTypedLine("w1", "claude");
    await f.tracker.runBindingPass();
    expect(f.win("w1")?.resumeSessionId).toBeUndefined();

    f.answers.set("get_codex_threads_after", [thread("t-other"), thread("cccccccc-0000-4000-8000-000000000003")]);
    f.tracker.handleTypedLine("w2", "codex");
    f.show("w2", "Session ID: cccccccc-0000-4000-8000-000000000003");
    await f.tracker.runBindingPass();
    expect(f.win("w2")?.resumeSessionId).toBe("cccccccc-0000-4000-8000-000000000003");
    expect(f.tracker.pendingBinding("w2")).toBeUndefined();
  });

  it("sends /status to a Claude window once per binding, and only once its screen is up; never to Codex", async () => {
    const f = fixture(["w1", "w2"]);
    f.tracker.handleTypedLine("w1", "claude");
    f.tracker.handleTypedLine("w2", "codex");
    await f.tracker.runBindingPass();
    expect(f.writes()).toEqual([]);
    f.print("w1", "Welcome to Claude Code");
    // Codex opens its status on a tab that does not show the id.
    f.print("w2", CODEX_BANNER);
    await f.tracker.runBindingPass();
    await f.tracker.runBindingPass();
    expect(f.writes()).toEqual([["submit_line", { id: "s-w1", text: "/status" }]]);
    f.tracker.handleTypedLine("w1", "claude --continue");
    await f.tracker.runBindingPass();
    expect(f.writes()).toHaveLength(2);
  });

  it("probes a Claude window once its output mentions Claude, after asking its store, and ignores a failed probe", async () => {
    const f = fixture();
    f.answers.set("submit_line", new Error("no session with id s-w1"));
    f.tracker.handleTypedLine("w1", "claude");
    f.print("w1", "$ claude");
    await f.tracker.runBindingPass();
    await f.tracker.runBindingPass();
    expect(f.calls.map(([cmd]) => cmd)).toEqual([
      "get_claude_latest_session_after",
      "submit_line",
      "get_claude_latest_session_after",
    ]);
  });

  it.each([
    ["claude", "get_claude_latest_session_after"],
    ["gemini", "get_gemini_latest_session_after"],
  ])("binds %s through %s, counting a failure as nothing found", async (kind, command) => {
    const f = fixture();
    f.setProjectPath("");
    f.tracker.handleTypedLine("w1", kind);
    f.answers.set(command, new Error("Permission denied (os error 13)"));
    await f.tracker.runBindingPass();
    expect(f.tracker.pendingBinding("w1")).toBeDefined();
    f.answers.set(command, "c0ffee00-0000-4000-8000-000000000001");
    await f.tracker.runBindingPass();
    expect(f.win("w1")?.resumeSessionId).toBe("c0ffee00-0000-4000-8000-000000000001");
    expect(f.locatorCalls()).toEqual([
      [command, { projectPath: "", minTsMs: 1_765_000_000_500 }],
      [command, { projectPath: "", minTsMs: 1_765_000_000_500 }],
    ]);
    await f.tracker.runBindingPass();
    expect(f.locatorCalls()).toHaveLength(2);
  });

  it("never scrapes or probes a Gemini window", async () => {
    const f = fixture();
    f.tracker.handleTypedLine("w1", "gemini");
    f.print("w1", "Gemini CLI\nSession ID: 0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
    await f.tracker.runBindingPass();
    expect(f.win("w1")?.resumeSessionId).toBeUndefined();
    expect(f.calls.map(([cmd]) => cmd)).toEqual(["get_gemini_latest_session_after"]);
  });

  it("gives two Codex windows two different threads, and none already resumed elsewhere", async () => {
    const f = fixture(["w1", "w2"]);
    f.tracker.replaceKnownCodexIds(["restored"]);
    f.answers.set("get_codex_threads_after", [thread("restored"), thread("t-first"), thread("t-second")]);
    f.tracker.handleTypedLine("w1", "codex");
    f.tracker.handleTypedLine("w2", "codex");
    await f.tracker.runBindingPass();
    expect(f.win("w1")?.resumeSessionId).toBe("t-first");
    expect(f.win("w2")?.resumeSessionId).toBe("t-second");
  });

  it("keeps a Codex window waiting while every thread is taken", async () => {
    const f = fixture(["w1", "w2"]);
    f.print("w1", "Session ID: aaaaaaaa-0000-4000-8000-000000000001");
    f.answers.set("get_codex_threads_after", [thread("aaaaaaaa-0000-4000-8000-000000000001")]);
    f.tracker.handleTypedLine("w1", "codex");
    f.tracker.handleTypedLine("w2", "codex");
    await f.tracker.runBindingPass();
    expect(f.win("w1")?.resumeSessionId).toBe("aaaaaaaa-0000-4000-8000-000000000001");
    expect(f.win("w2")?.resumeSessionId).toBeUndefined();
    expect(f.tracker.pendingBinding("w2")).toBeDefined();
  });

  it("takes bindings in the order they were first stored", async () => {
    const f = fixture(["w1", "w2"]);
    f.tracker.handleTypedLine("w1", "gemini");
    f.tracker.handleTypedLine("w2", "claude");
    f.tick(1000);
    f.tracker.handleTypedLine("w1", "gemini");
    await f.tracker.runBindingPass();
    expect(f.locatorCalls()).toEqual([
      ["get_gemini_latest_session_after", { projectPath: "/work/app", minTsMs: 1_765_000_001_500 }],
      ["get_claude_latest_session_after", { projectPath: "/work/app", minTsMs: 1_765_000_000_500 }],
    ]);
  });

  it("asks for a worktree terminal's sessions under the worktree's folder", async () => {
    const f = fixture(["w1"]);
    f.addWindow({ id: "w2", type: "terminal", sessionId: "s-w2", worktree: { path: "/work/app.worktrees/fix" } });
    f.tracker.handleTypedLine("w2", "claude");
    f.tracker.handleTypedLine("w1", "codex");
    await f.tracker.runBindingPass();
    expect(f.locatorCalls()).toEqual([
      ["get_claude_latest_session_after", { projectPath: "/work/app.worktrees/fix", minTsMs: 1_765_000_000_500 }],
      ["get_codex_threads_after", { cwd: "/work/app", minTsMs: 1_765_000_000_500, limit: expect.any(Number) }],
    ]);
  });

  it("asks the store of the machine a terminal runs on, under that terminal's folder there", async () => {
    const f = fixture(["w1"]);
    f.addWindow({ id: "w2", type: "terminal", sessionId: "s-w2", host: "build", cwd: "/srv/app" });
    f.tracker.handleTypedLine("w2", "gemini");
    f.tracker.handleTypedLine("w1", "codex");
    await f.tracker.runBindingPass();
    expect(f.locatorCalls()).toEqual([
      ["build:get_gemini_latest_session_after", { projectPath: "/srv/app", minTsMs: 1_765_000_000_500 }],
      ["get_codex_threads_after", { cwd: "/work/app", minTsMs: 1_765_000_000_500, limit: expect.any(Number) }],
    ]);
  });

  it("ends the binding of a closed window without asking for it", async () => {
    const f = fixture();
    f.tracker.handleTypedLine("w1", "codex");
    f.close("w1");
    await f.tracker.runBindingPass();
    expect(f.tracker.pendingBinding("w1")).toBeUndefined();
    expect(f.calls).toEqual([]);
  });

  it("drops an answer for a window closed meanwhile, leaving the thread free", async () => {
    const f = fixture(["w1", "w2"]);
    f.answers.set("get_codex_threads_after", () => {
      f.close("w1");
      return [thread("t-only")];
    });
    f.tracker.handleTypedLine("w1", "codex");
    await f.tracker.runBindingPass();
    expect(f.tracker.pendingBinding("w1")).toBeUndefined();
    f.answers.set("get_codex_threads_after", [thread("t-only")]);
    f.tracker.handleTypedLine("w2", "codex");
    await f.tracker.runBindingPass();
    expect(f.win("w2")?.resumeSessionId).toBe("t-only");
  });

  it("drops an answer for a binding that a newer launch line replaced meanwhile", async () => {
    const f = fixture();
    f.answers.set("get_claude_latest_session_after", () => {
      f.tick(5000);
      f.tracker.handleTypedLine("w1", "claude");
      return "old-conversation";
    });
    f.tracker.handleTypedLine("w1", "claude");
    await f.tracker.runBindingPass();
    expect(f.win("w1")?.resumeSessionId).toBeUndefined();
    expect(f.tracker.pendingBinding("w1")).toEqual({ kind: "claude", startedAt: 1_765_000_005_500 });
  });
});

describe("the status probe", () => {
  const FRESH = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

  it.each([
    ["a line typed and not yet sent", 10_000, true, false],
    ["a key typed a moment ago", TYPING_QUIET_MS - 1, false, false],
    ["the last key long enough ago", TYPING_QUIET_MS, false, true],
  ])("waits while the user types: %s", async (_, msAgo, unfinishedLine, probes) => {
    const f = fixture();
    f.tracker.handleTypedLine("w1", "claude");
    f.show("w1", "Welcome to Claude Code");
    f.type("w1", msAgo, unfinishedLine);
    await f.tracker.runBindingPass();
    expect(f.writes().length).toBe(probes ? 1 : 0);
  });

  it("is not sent when the store gives the id", async () => {
    const f = fixture();
    f.answers.set("get_claude_latest_session_after", FRESH);
    f.tracker.handleTypedLine("w1", "claude");
    f.show("w1", "Welcome to Claude Code");
    await f.tracker.runBindingPass();
    expect(f.win("w1")?.resumeSessionId).toBe(FRESH);
    expect(f.writes()).toEqual([]);
  });

  it.each([
    ["once its id is read", "Session ID: " + FRESH, 0, [["write_session", { id: "s-w1", data: "\x1b" }]]],
    ["when its id never shows, after a while", "Status", PROBE_CLOSE_AFTER_MS, [["write_session", { id: "s-w1", data: "\x1b" }]]],
    ["not while it had little time", "Status", PROBE_CLOSE_AFTER_MS - 1, []],
  ])("closes Claude's status dialog: %s", async (_, statusScreen, waitMs, closing) => {
    const f = fixture();
    f.tracker.handleTypedLine("w1", "claude");
    f.show("w1", "Welcome to Claude Code");
    await f.tracker.runBindingPass();
    expect(f.writes()).toEqual([["submit_line", { id: "s-w1", text: "/status" }]]);
    f.show("w1", statusScreen);
    f.tick(waitMs);
    await f.tracker.runBindingPass();
    await f.tracker.runBindingPass();
    expect(f.writes().slice(1)).toEqual(closing);
  });

  it("sends no key into what the user typed after the probe", async () => {
    const f = fixture();
    f.tracker.handleTypedLine("w1", "claude");
    f.show("w1", "Welcome to Claude Code");
    await f.tracker.runBindingPass();
    f.tick(500);
    f.type("w1", 0);
    f.show("w1", "Session ID: " + FRESH);
    await f.tracker.runBindingPass();
    expect(f.win("w1")?.resumeSessionId).toBe(FRESH);
    expect(f.writes()).toEqual([["submit_line", { id: "s-w1", text: "/status" }]]);
  });
});

describe("the poll timer", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("does not start a pass while the last one still awaits the core", async () => {
    vi.useFakeTimers();
    const f = fixture();
    let answer: (id: string) => void = () => {};
    f.answers.set("get_gemini_latest_session_after", () => new Promise((resolve) => (answer = resolve)));
    f.tracker.handleTypedLine("w1", "gemini");
    const stop = startAgentTimers(f.tracker);
    await vi.advanceTimersByTimeAsync(BINDING_POLL_MS * 3);
    expect(f.locatorCalls()).toHaveLength(1);
    answer("");
    await vi.advanceTimersByTimeAsync(BINDING_POLL_MS);
    expect(f.locatorCalls()).toHaveLength(2);
    stop();
    await vi.advanceTimersByTimeAsync(BINDING_POLL_MS * 3);
    expect(f.locatorCalls()).toHaveLength(2);
  });
});

describe("the output sniffer", () => {
  it("names the agent of terminals without a binding, and leaves bound and waiting ones alone", () => {
    const f = fixture(["plain", "waiting", "named"]);
    f.addWindow({ id: "bound", type: "terminal", sessionId: "s-bound", terminalKind: "claude", resumeSessionId: "r" });
    f.addWindow({ id: "restored", type: "terminal", sessionId: "s-restored", terminalKind: "claude" });
    for (const id of ["plain", "waiting", "bound", "restored"]) f.print(id, "Tip: use /review");
    f.print("named", "gemini");
    f.tracker.handleTypedLine("waiting", "gemini");
    f.tracker.sniffOutput();
    expect(f.win("plain")?.terminalKind).toBe("codex");
    expect(f.win("waiting")?.terminalKind).toBe("gemini");
    expect(f.win("bound")?.terminalKind).toBe("claude");
    expect(f.win("restored")?.terminalKind).toBe("codex");
    expect(f.win("named")?.terminalKind).toBe("gemini");
    expect(f.tracker.pendingBinding("plain")).toBeUndefined();
  });

  it("reads only the last 120 lines", () => {
    const f = fixture();
    f.print("w1", "OpenAI Codex");
    for (let line = 0; line < 120; line++) f.print("w1", "output " + line);
    f.tracker.sniffOutput();
    expect(f.win("w1")?.terminalKind).toBeUndefined();
  });
});

describe("the foreground agent", () => {
  it("starts a binding for an agent the command detector did not see, a little before it was seen", () => {
    const f = fixture();
    f.tracker.handleForegroundAgent("w1", "claude");
    expect(f.win("w1")?.terminalKind).toBe("claude");
    expect(f.tracker.pendingBinding("w1")).toEqual({ kind: "claude", startedAt: 1_765_000_000_500 - FOREGROUND_SEEN_LATE_MS });
  });

  it("leaves a typed command's binding and a bound window alone", () => {
    const f = fixture(["w1", "w2"]);
    f.tracker.handleTypedLine("w1", "codex");
    const typed = f.tracker.pendingBinding("w1");
    f.tick(300);
    f.tracker.handleForegroundAgent("w1", "codex");
    expect(f.tracker.pendingBinding("w1")).toBe(typed);

    f.addWindow({ id: "w3", type: "terminal", sessionId: "s-w3", terminalKind: "gemini", resumeSessionId: "g-1" });
    f.tracker.handleForegroundAgent("w3", "gemini");
    expect(f.tracker.pendingBinding("w3")).toBeUndefined();
    f.tracker.handleForegroundAgent("w3", "claude");
    expect(f.win("w3")?.terminalKind).toBe("claude");
    expect(f.tracker.pendingBinding("w3")?.kind).toBe("claude");
  });
});
