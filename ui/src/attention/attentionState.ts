// Whether a terminal needs the user, as a state worked out from what the
// terminal shows and does:
//   idle     a shell waits at its prompt
//   working  output flows, or a program runs
//   waiting  an agent needs the user: a bell, a notification, a title that
//            says so, or it went quiet at a question
//   done     an agent finished its turn since the user last looked
//   exited   the shell ended
// `waiting` and `done` stay until the user looks at the terminal or types
// in it: an agent that redraws its screen while it waits still waits.

import type { AgentKind } from "../agents/agentKind";
import { agentOfProcess, rulesFor } from "./agents";
import { lastLines } from "./agents/agentRules";

export type Attention = "idle" | "working" | "waiting" | "done" | "exited";

export type ShellExitStatus = { code: number | null; signal: number | null };

export type TerminalAttention = {
  attention: Attention;
  /** The foreground program's name; empty until the core has said. */
  process: string;
  /** The agent the foreground program is, if it is one. */
  agent: AgentKind | null;
  atShell: boolean;
  /** When `attention` last changed, in ms: the oldest waiting terminal is shown first. */
  since: number;
  lastOutputAt: number;
  /** Output arrived since the user last typed or looked: a quiet agent has then finished something. */
  outputSinceTurn: boolean;
  /** What the terminal says while waiting or done: a notification's text or the question's line. */
  message: string;
  exit: ShellExitStatus | null;
};

export type AttentionSignal =
  | { type: "output"; at: number }
  | { type: "bell"; at: number }
  | { type: "notification"; at: number; title: string; body: string }
  | { type: "title"; at: number; title: string }
  | { type: "process"; at: number; name: string; cmdline: string }
  | { type: "exit"; at: number; exit: ShellExitStatus }
  /** The user typed into the terminal. */
  | { type: "input"; at: number }
  /** The user looked at the terminal (focused it). */
  | { type: "seen"; at: number }
  /** Time passed; `screen` is the end of what the terminal shows, as plain text. */
  | { type: "tick"; at: number; screen: string }
  /** The agent's own hook said it waits for the user or finished its turn. */
  | { type: "agent"; at: number; attention: "waiting" | "done"; message: string };

/** How long an agent's output must pause before it counts as stopped. */
export const QUIET_MS = 1500;

const SHELLS = new Set(["bash", "zsh", "sh", "dash", "fish", "ksh", "mksh", "tcsh", "csh", "nu", "xonsh"]);

export function isShell(name: string): boolean {
  return SHELLS.has(name.replace(/^-/, ""));
}

export function initialAttention(at: number): TerminalAttention {
  return {
    attention: "idle",
    process: "",
    agent: null,
    atShell: true,
    since: at,
    lastOutputAt: 0,
    outputSinceTurn: false,
    message: "",
    exit: null,
  };
}

function moveTo(state: TerminalAttention, attention: Attention, at: number, message = ""): TerminalAttention {
  if (state.attention === attention && state.message === message) return state;
  return { ...state, attention, since: state.attention === attention ? state.since : at, message };
}

// What the terminal is when nothing asks for the user.
function settled(state: TerminalAttention): Attention {
  return state.atShell ? "idle" : "working";
}

const asksForUser = (attention: Attention) => attention === "waiting" || attention === "done";

export function nextAttention(state: TerminalAttention, signal: AttentionSignal): TerminalAttention {
  if (state.attention === "exited") return state;
  const at = signal.at;
  switch (signal.type) {
    case "output": {
      const next = { ...state, lastOutputAt: at, outputSinceTurn: true };
      return asksForUser(state.attention) ? next : moveTo(next, "working", at);
    }
    case "bell":
      // A shell rings at a failed completion; only a running program calls for the user.
      return state.atShell ? state : moveTo(state, "waiting", at, "rang the bell");
    case "notification":
      return moveTo(state, "waiting", at, [signal.title, signal.body].filter(Boolean).join(": "));
    case "title": {
      const rules = state.agent ? rulesFor(state.agent) : null;
      const waits = rules ? rules.titleWaits(signal.title) : /\b(waiting for (you|input)|needs? (your )?input)\b/i.test(signal.title);
      return waits ? moveTo(state, "waiting", at, signal.title) : state;
    }
    case "process": {
      const atShell = isShell(signal.name);
      const next = { ...state, process: signal.name, atShell, agent: atShell ? null : agentOfProcess(signal.name, signal.cmdline) };
      return asksForUser(state.attention) ? next : moveTo(next, settled(next), at);
    }
    case "exit":
      return { ...moveTo(state, "exited", at), exit: signal.exit, process: "" };
    case "input":
    case "seen": {
      const next = { ...state, outputSinceTurn: false };
      return asksForUser(state.attention) ? moveTo(next, settled(next), at) : next;
    }
    case "agent":
      // The agent says so itself: no quiet spell or screen rule to wait for.
      return moveTo(state, signal.attention, at, signal.message);
    case "tick": {
      if (state.attention !== "working" || at - state.lastOutputAt < QUIET_MS) return state;
      if (state.atShell) return moveTo(state, "idle", at);
      if (!state.agent || !state.outputSinceTurn) return state;
      const question = rulesFor(state.agent).asksQuestion(signal.screen);
      const lastLine = lastLines(signal.screen, 1)[0]?.trim() ?? "";
      return moveTo(state, question ? "waiting" : "done", at, lastLine.slice(0, 160));
    }
  }
}
