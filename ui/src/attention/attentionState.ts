// Whether a terminal needs the user, as a state worked out from what the
// terminal shows and does:
//   idle     a shell waits at its prompt, or an agent at its input box
//            shows nothing the user has not seen
//   working  output flows, a program runs, or an agent shows it is busy
//   waiting  an agent needs the user: a bell, a notification, a title that
//            says so, or it went quiet at a question
//   done     an agent finished its turn, and the screen changed since the
//            user last looked
//   exited   the shell ended
// Looking at a terminal ends `done` and a notification's `waiting`, but not a
// question still on the screen: that waits until the user answers it in the
// terminal or the agent moves on. An agent that redraws its screen while it
// waits still waits.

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
  /** The screen as it was when the user last looked or typed; an agent whose screen still reads so has nothing new. */
  seenScreen: string;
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
  /** The user looked at the terminal (focused it); `screen` is what it shows. */
  | { type: "seen"; at: number; screen: string }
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
    seenScreen: "",
    message: "",
    exit: null,
  };
}

function moveTo(state: TerminalAttention, attention: Attention, at: number, message = ""): TerminalAttention {
  if (state.attention === attention && state.message === message) return state;
  return { ...state, attention, since: state.attention === attention ? state.since : at, message };
}

// What the terminal is when nothing asks for the user: an agent that has
// gone quiet rests at its input box, any other program works.
function settled(state: TerminalAttention, at: number): Attention {
  if (state.atShell) return "idle";
  return state.agent && at - state.lastOutputAt >= QUIET_MS ? "idle" : "working";
}

// Blank ends of rows and blank rows do not count as a change on the screen.
const screenContent = (screen: string) =>
  screen
    .split("\n")
    .map((line) => line.trimEnd())
    .filter((line) => line !== "")
    .join("\n");

/** Where a quiet agent stands, from its screen: at a question, busy, finished something new, or idle. */
function resting(state: TerminalAttention, screen: string, at: number, said = ""): TerminalAttention {
  const rules = rulesFor(state.agent!);
  const lastLine = said || (lastLines(screen, 1)[0]?.trim().slice(0, 160) ?? "");
  if (rules.asksQuestion(screen)) return moveTo(state, "waiting", at, lastLine);
  if (rules.showsWorking(screen)) return moveTo(state, "working", at);
  const changed = state.outputSinceTurn && screenContent(screen) !== screenContent(state.seenScreen);
  return changed ? moveTo(state, "done", at, lastLine) : moveTo(state, "idle", at);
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
      // A program that starts works until its screen says otherwise. A
      // question goes with the program that asked it; a finished turn stays
      // to be seen.
      const asked = state.attention === "waiting" && signal.name !== state.process;
      return asksForUser(state.attention) && !asked ? next : moveTo(next, atShell ? "idle" : "working", at);
    }
    case "exit":
      return { ...moveTo(state, "exited", at), exit: signal.exit, process: "" };
    case "input": {
      // Typing answers whatever was asked.
      const next = { ...state, outputSinceTurn: false };
      return asksForUser(state.attention) ? moveTo(next, settled(next, at), at) : next;
    }
    case "seen": {
      const next = { ...state, outputSinceTurn: false, seenScreen: signal.screen };
      if (!asksForUser(state.attention)) return next;
      // A question still on the screen is not answered by a glance.
      if (state.attention === "waiting" && state.agent && rulesFor(state.agent).asksQuestion(signal.screen)) return next;
      return moveTo(next, settled(next, at), at);
    }
    case "agent":
      // The agent says so itself: no quiet spell or screen rule to wait for.
      return moveTo(state, signal.attention, at, signal.message);
    case "tick": {
      const quiet = at - state.lastOutputAt >= QUIET_MS;
      if (state.attention === "working") {
        if (!quiet) return state;
        if (state.atShell) return moveTo(state, "idle", at);
        return state.agent ? resting(state, signal.screen, at) : state;
      }
      if (state.attention === "waiting" && state.agent) {
        const rules = rulesFor(state.agent);
        if (rules.asksQuestion(signal.screen)) return state;
        // It drew since it began to wait and shows its busy line: it moved on.
        if (state.lastOutputAt > state.since && rules.showsWorking(signal.screen)) return moveTo(state, "working", at);
        // Quiet with no question on the screen: the bell or notification
        // said the turn ended (in its words), or it moved on and finished.
        const movedOn = state.lastOutputAt > state.since;
        return quiet ? resting(state, signal.screen, at, movedOn ? "" : state.message) : state;
      }
      return state;
    }
  }
}
