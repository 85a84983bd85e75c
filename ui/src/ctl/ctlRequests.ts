// Carries out one request of the command line (`tessaloom ctl`) on the
// canvas's terminals, with the operations and target rules the voice
// controller uses, and builds the answer that goes back. A failure is thrown
// as a CtlError whose text the command line prints as it is.

import { hostNameError } from "../hosts/hostName";
import {
  describeTerminals,
  findTerminal,
  readOutput,
  runLine,
  terminalList,
  typeInto,
  ENTER,
  type Terminal,
  type TerminalCanvas,
} from "../canvas/terminalOperations";
import { applyAgentHookSignal, hookTerminal, readAgentHookSignal, type AgentHookTargets } from "./agentHookRequest";
import { isAgentKind, type AgentKind } from "../agents/agentKind";
import { agentLaunchLine } from "../agents/agentLaunchLine";
import type { WorktreeRequest } from "../worktrees/worktree";

export type CtlCanvas = Omit<TerminalCanvas, "spawnTerminal"> & {
  spawnTerminal: (x: number, y: number, name?: string, cwd?: string, host?: string) => Promise<{ id: string }>;
  /** Where a terminal spawned by the command line goes, given the number of windows. */
  spawnPosition: (windowCount: number) => { x: number; y: number };
  projectPath: () => string;
  getUnfinishedLine: (sessionId: string) => string;
  /** Each terminal's attention state by session id, where the page tracks it. */
  getAttention?: () => ReadonlyMap<string, TerminalAttentionLike>;
  /** Where the agents' own hooks (`tessaloom ctl hook`) are heard, where the page listens. */
  agentHooks?: AgentHookTargets;
};

/** What the command line reads of a terminal's attention state. */
export type TerminalAttentionLike = { attention: string; since: number; message?: string };

// The states in which a terminal needs the user, in the order they are listed.
const NEEDS_YOU = ["waiting", "done"];

export class CtlError extends Error {}

type Args = Record<string, unknown>;

// A wait looks again at most this often while output streams in.
const WAIT_CHECK_MS = 50;
const WAIT_SEARCH_LINES = 2000;

export const NO_PROJECT = "no project is open in Loomdeck yet: pick a folder in its page first";

function text(args: Args, key: string): string {
  const value = args[key];
  if (typeof value !== "string") throw new CtlError(`missing argument: ${key}`);
  return value;
}

function target(canvas: CtlCanvas, args: Args): Terminal {
  const wanted = text(args, "target");
  const found = findTerminal(terminalList(canvas.getWindows()), wanted);
  if (!found) throw new CtlError(`no terminal matches "${wanted}" (tessaloom ctl list shows them)`);
  return found;
}

function named(terminal: Terminal) {
  return { id: terminal.id, sessionId: terminal.sessionId, name: terminal.name };
}

// The newest line of the terminal's recent output (the unfinished last line
// included) that holds `wanted`, or null. Text is matched within one line.
export function findLineWith(lines: string[], unfinished: string, wanted: string): string | null {
  if (unfinished.includes(wanted)) return unfinished;
  for (let at = lines.length - 1; at >= 0; at--) if (lines[at].includes(wanted)) return lines[at];
  return null;
}

function waitForText(canvas: CtlCanvas, terminal: Terminal, wanted: string, timeoutMs: number) {
  const look = () =>
    findLineWith(canvas.getRecentOutput(terminal.sessionId, WAIT_SEARCH_LINES).lines, canvas.getUnfinishedLine(terminal.sessionId), wanted);
  const answer = (line: string | null) => (line === null ? { found: false, ...named(terminal) } : { found: true, ...named(terminal), line });
  const now = look();
  if (now !== null || timeoutMs <= 0) return Promise.resolve(answer(now));
  return new Promise<ReturnType<typeof answer>>((resolve) => {
    let check: ReturnType<typeof setTimeout> | null = null;
    const finish = (line: string | null) => {
      stop();
      clearTimeout(deadline);
      if (check !== null) clearTimeout(check);
      resolve(answer(line));
    };
    // Output can come in thousands of chunks a second: look at most every
    // WAIT_CHECK_MS, not at every chunk.
    const stop = canvas.onOutput((sessionId) => {
      if (sessionId !== terminal.sessionId || check !== null) return;
      check = setTimeout(() => {
        check = null;
        const line = look();
        if (line !== null) finish(line);
      }, WAIT_CHECK_MS);
    });
    const deadline = setTimeout(() => finish(look()), timeoutMs);
  });
}

// The terminals that wait for the user, then those done since the user last
// looked, the longest waiting first in each group.
function needingAttention(canvas: CtlCanvas) {
  if (!canvas.getAttention) throw new CtlError("attention is not available in this version of Loomdeck");
  const states = canvas.getAttention();
  const entries = describeTerminals(terminalList(canvas.getWindows()), canvas.getActiveId()).flatMap((entry) => {
    const state = states.get(entry.sessionId);
    if (!state || !NEEDS_YOU.includes(state.attention)) return [];
    const reason = state.message ? `${state.attention}: ${state.message}` : state.attention;
    return [{ ...entry, attention: state.attention, since: state.since, reason }];
  });
  return entries.sort(
    (a, b) => NEEDS_YOU.indexOf(a.attention) - NEEDS_YOU.indexOf(b.attention) || a.since - b.since,
  );
}

// The host a spawn opens its terminal on: "" for this machine. The core
// passes --host on; a name it would refuse is refused here in its words.
function spawnHost(args: Args): string {
  const host = args.host;
  if (host === undefined || host === null || host === "") return "";
  if (typeof host !== "string") throw new CtlError("--host must be a host name");
  const problem = hostNameError(host);
  if (problem !== null) throw new CtlError(problem);
  return host;
}

// The agent a spawn starts, if any.
function spawnAgent(args: Args): AgentKind | undefined {
  const agent = args.agent;
  if (agent === undefined || agent === null || agent === "") return undefined;
  if (!isAgentKind(agent)) throw new CtlError("--agent must be claude, codex or gemini");
  return agent;
}

function spawnedAnswer(canvas: CtlCanvas, id: string) {
  const terminals = terminalList(canvas.getWindows());
  const index = terminals.findIndex((t) => t.id === id);
  if (index < 0) throw new CtlError("the new terminal is not on the canvas");
  return { ...named(terminals[index]), index: index + 1 };
}

// The core has checked the options' forms; the core's refusal of the
// worktree itself (a name taken, no repository, no such base) comes back as
// its own text.
async function spawnInWorktree(canvas: CtlCanvas, args: Args, name: string | undefined, at: { x: number; y: number }) {
  if (!canvas.spawnInWorktree) throw new CtlError("worktrees are not available in this version of Loomdeck");
  const agent = spawnAgent(args);
  const request: WorktreeRequest = { name: args.worktree as string };
  if (typeof args.base === "string" && args.base !== "") request.base = args.base;
  if (agent) request.agent = agent;
  if (name) request.windowName = name;
  try {
    return await canvas.spawnInWorktree(request, at);
  } catch (failure) {
    throw new CtlError(failure instanceof Error ? failure.message : String(failure));
  }
}

export async function carryOutCtlRequest(verb: string, args: Args, canvas: CtlCanvas): Promise<unknown> {
  if (canvas.projectPath() === "") throw new CtlError(NO_PROJECT);
  switch (verb) {
    case "list":
      return { terminals: describeTerminals(terminalList(canvas.getWindows()), canvas.getActiveId()) };
    case "spawn": {
      const name = typeof args.name === "string" ? args.name : undefined;
      const cwd = typeof args.cwd === "string" ? args.cwd : undefined;
      const at = canvas.spawnPosition(canvas.getWindows().length);
      const host = spawnHost(args);
      if (host !== "") {
        if (typeof args.worktree === "string") throw new CtlError("--worktree and --host cannot be used together: worktrees are made on this machine");
        const agent = spawnAgent(args);
        let win: { id: string };
        try {
          win = await canvas.spawnTerminal(at.x, at.y, name, cwd, host);
        } catch (failure) {
          throw new CtlError(failure instanceof Error ? failure.message : String(failure));
        }
        const answer = { ...spawnedAnswer(canvas, win.id), host };
        if (agent) await runLine(canvas, { ...answer, type: "terminal" }, "ctl spawn", agentLaunchLine(agent));
        return answer;
      }
      if (typeof args.worktree === "string") {
        const spawned = await spawnInWorktree(canvas, args, name, at);
        return { ...spawnedAnswer(canvas, spawned.win.id), worktree: spawned.created.path };
      }
      const agent = spawnAgent(args);
      const win = await canvas.spawnTerminal(at.x, at.y, name, cwd);
      const answer = spawnedAnswer(canvas, win.id);
      if (agent) await runLine(canvas, { ...answer, type: "terminal" }, "ctl spawn", agentLaunchLine(agent));
      return answer;
    }
    case "focus": {
      const found = target(canvas, args);
      canvas.focusTerminal(found.id);
      return { focused: found.id, ...named(found) };
    }
    case "rename": {
      const found = target(canvas, args);
      const newName = text(args, "newName");
      if (newName.trim() === "") throw new CtlError("a terminal's name cannot be empty");
      canvas.renameTerminal(found.id, newName);
      return { renamed: found.id, ...named(found), name: newName };
    }
    case "close": {
      const found = target(canvas, args);
      await canvas.closeTerminal(found.id);
      return { closed: found.id, ...named(found) };
    }
    case "send": {
      const found = target(canvas, args);
      await typeInto(canvas, found, "ctl send", text(args, "text"));
      return { sent: found.id, ...named(found) };
    }
    case "run": {
      const found = target(canvas, args);
      // Answered only once the text and its Enter were both written.
      await runLine(canvas, found, "ctl run", text(args, "command"));
      return { ran: found.id, ...named(found) };
    }
    case "enter": {
      const found = target(canvas, args);
      await typeInto(canvas, found, "ctl enter", ENTER);
      return { pressed: found.id, ...named(found) };
    }
    case "read": {
      const found = target(canvas, args);
      const output = readOutput(canvas, found, args.lines);
      return { ...named(found), lines: output.lines, text: output.text };
    }
    case "wait": {
      const found = target(canvas, args);
      const wanted = text(args, "for");
      if (wanted === "") throw new CtlError("wait needs a text that is not empty");
      const timeoutMs = typeof args.timeoutMs === "number" ? args.timeoutMs : 30_000;
      return waitForText(canvas, found, wanted, timeoutMs);
    }
    case "attention":
      return { terminals: needingAttention(canvas) };
    case "hook": {
      if (!canvas.agentHooks) throw new CtlError("agent hooks are not available in this version of Loomdeck");
      const signal = readAgentHookSignal(args);
      if (typeof signal === "string") throw new CtlError(signal);
      const found = hookTerminal(canvas.getWindows(), args.terminal);
      if (!found) throw new CtlError(`no terminal matches "${String(args.terminal)}"`);
      applyAgentHookSignal(found, signal, canvas.agentHooks);
      return { terminal: found.id };
    }
    default:
      throw new CtlError(`unknown verb "${verb}"`);
  }
}
