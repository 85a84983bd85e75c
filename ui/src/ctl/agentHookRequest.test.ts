// The "hook" request of the command line, carried out on a real agent
// tracker and a real attention tracker over a small canvas.

import { describe, expect, it } from "vitest";
import { carryOutCtlRequest, CtlError, type CtlCanvas } from "./ctlRequests";
import { AgentTracker } from "../agents/agentTracker";
import type { AgentFields } from "../agents/agentKind";
import { AttentionTracker } from "../attention/attentionTracker";
import type { CanvasWindowLike } from "../canvas/terminalOperations";

const CLAUDE_ID = "3f2c9a8e-1b7d-4c55-9e0a-5d4b2c1a0f99";

function fixture() {
  let windows: (CanvasWindowLike & AgentFields)[] = [
    { id: "s1", type: "terminal", name: "build", sessionId: "s1" },
    { id: "w2", type: "terminal", name: "agent", sessionId: "s2" },
  ];
  const invoked: string[] = [];
  const notices: string[] = [];
  const tracker = new AgentTracker({
    invoke: async <T,>(cmd: string) => {
      invoked.push(cmd);
      return null as T;
    },
    getRecentOutput: () => ({ text: "Claude Code\n> " }),
    getScreenText: () => null,
    submitLine: async () => {},
    typingActivity: () => undefined,
    getWindows: () => windows,
    updateWindow: (id, fields) => (windows = windows.map((win) => (win.id === id ? { ...win, ...fields } : win))),
    getProjectPath: () => "/project",
    now: () => 1000,
  });
  const attention = new AttentionTracker({
    now: () => 2000,
    isLooking: () => false,
    shouldNotify: () => true,
    notify: (sessionId, state) => notices.push(`${sessionId} ${state.attention} ${state.message}`),
  });
  const canvas = {
    getWindows: () => windows,
    getActiveId: () => "s1",
    projectPath: () => "/project",
    agentHooks: {
      bindExactly: (windowId: string, kind: "claude" | "codex" | "gemini", id: string) => tracker.bindExactly(windowId, kind, id),
      agentSaid: (sessionId: string, state: "waiting" | "done", message: string) => attention.agentSaid(sessionId, state, message),
    },
  } as unknown as CtlCanvas;
  const hook = (args: Record<string, unknown>) => carryOutCtlRequest("hook", { agent: "claude", terminal: "s2", ...args }, canvas);
  return { tracker, attention, hook, invoked, notices, win: (id: string) => windows.find((w) => w.id === id) };
}

describe("the agents' own hooks", () => {
  it("bind the terminal's agent session exactly, with no status probe and no locator", async () => {
    const f = fixture();
    f.tracker.handleTypedLine("w2", "claude");
    expect(await f.hook({ event: "session", sessionId: CLAUDE_ID })).toEqual({ terminal: "w2" });
    expect(f.win("w2")).toMatchObject({ terminalKind: "claude", resumeSessionId: CLAUDE_ID });
    expect(f.tracker.pendingBinding("w2")).toBeUndefined();
    await f.tracker.runBindingPass();
    expect(f.invoked).toEqual([]);
  });

  it("set waiting with the agent's message, then done, and announce each once", async () => {
    const f = fixture();
    await f.hook({ event: "waiting", sessionId: CLAUDE_ID, message: "Claude needs your permission to use Bash" });
    expect(f.attention.get("s2")).toMatchObject({ attention: "waiting", message: "Claude needs your permission to use Bash" });
    f.attention.input("s2", "1");
    await f.hook({ event: "done", sessionId: CLAUDE_ID });
    expect(f.attention.get("s2")).toMatchObject({ attention: "done" });
    expect(f.notices).toEqual(["s2 waiting Claude needs your permission to use Bash", "s2 done "]);
    expect(f.attention.get("s1")).toBeUndefined();
  });

  it.each([
    [{ terminal: "agent" }, 'no terminal matches "agent"'],
    [{ terminal: "2" }, 'no terminal matches "2"'],
    [{ agent: "aider" }, 'unknown agent "aider"'],
    [{ event: "exploded" }, 'unknown agent event "exploded"'],
  ])("refuse %j: a hook names its terminal by id only", async (args, text) => {
    const f = fixture();
    await expect(f.hook({ event: "done", ...args })).rejects.toThrow(new CtlError(text));
    expect(f.attention.get("s2")).toBeUndefined();
  });
});
