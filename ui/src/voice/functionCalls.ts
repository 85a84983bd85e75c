// Carries out the speech model's function calls on the canvas's terminals
// and builds the answers it gets back.

import { hostNameError } from "../hosts/hostName";
import {
  activeTerminal,
  readOutput,
  resolveTarget,
  runLine,
  terminalList,
  typeInto,
  ENTER,
  type CanvasWindowLike,
  type RecentOutput,
  type Terminal,
  type TerminalCanvas,
} from "../canvas/terminalOperations";
import { isAgentKind } from "../agents/agentKind";
import type { WorktreeRequest } from "../worktrees/worktree";

// What the controller may do to the canvas and the core: the operations
// shared with the command line. The canvas fills it; tests fill it with fakes.
export type FunctionCallTarget = TerminalCanvas;
// What the calls reach beyond the canvas: a terminal's recent output and
// input, and the core's log.
export type TerminalAccess = Pick<TerminalCanvas, "getRecentOutput" | "writeSession" | "onOutput" | "log">;
export type { CanvasWindowLike, RecentOutput };
export { resolveTarget, terminalList };

export type FunctionCall = {
  id?: string;
  name?: string;
  args?: unknown;
  arguments?: unknown;
  parameters?: unknown;
};

export type FunctionResponse = { id?: string; name?: string; response: Record<string, unknown> };

type Args = Record<string, unknown>;

const SPAWN_POINT = { x: 180, y: 180 };

export function parseArgs(call: FunctionCall): Args {
  const raw = call.args ?? call.arguments ?? call.parameters;
  if (raw === undefined || raw === null) return {};
  if (typeof raw === "string") {
    try {
      const parsed: unknown = JSON.parse(raw);
      return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Args) : {};
    } catch {
      return {};
    }
  }
  return typeof raw === "object" && !Array.isArray(raw) ? (raw as Args) : {};
}

const NOT_FOUND = { ok: false, error: "Session not found" };

function missing(name: string) {
  return { ok: false, error: `Missing argument: ${name}` };
}

// Types into the target after saying so in the log; false without a target.
async function typeIntoTarget(target: Terminal | null, what: string, data: string, ops: FunctionCallTarget): Promise<boolean> {
  if (!target) return false;
  await typeInto(ops, target, `voice ${what}`, data);
  return true;
}

// A worktree the core refuses (a name taken, no repository, no such base)
// is answered with the core's text, for the model to tell the user.
async function spawnInWorktree(args: Args, name: string | undefined, ops: FunctionCallTarget) {
  if (!ops.spawnInWorktree) return { ok: false, error: "Worktrees are not available" };
  const agent = args.agent === "" || args.agent === "none" ? undefined : args.agent;
  if (agent !== undefined && !isAgentKind(agent)) return { ok: false, error: "agent must be claude, codex or gemini" };
  const request: WorktreeRequest = { name: args.worktree as string };
  if (typeof args.base === "string" && args.base !== "") request.base = args.base;
  if (agent) request.agent = agent;
  if (name) request.windowName = name;
  try {
    const { created } = await ops.spawnInWorktree(request, SPAWN_POINT);
    return { spawned: true, worktree: created.path };
  } catch (failure) {
    return { ok: false, error: failure instanceof Error ? failure.message : String(failure) };
  }
}

async function carryOut(name: string, args: Args, terminals: Terminal[], ops: FunctionCallTarget) {
  const target = () => resolveTarget(terminals, args);
  const typingTarget = () => target() ?? activeTerminal(terminals, ops.getActiveId());
  switch (name) {
    case "list_sessions": {
      const activeId = ops.getActiveId();
      return {
        sessions: terminals.map((t, i) => ({ id: t.id, name: t.name, index: i + 1, active: t.id === activeId })),
      };
    }
    case "spawn_terminal": {
      const name = typeof args.name === "string" && args.name !== "" ? args.name : undefined;
      const host = typeof args.host === "string" ? args.host.trim() : "";
      if (host !== "") {
        if (typeof args.worktree === "string" && args.worktree !== "") return { ok: false, error: "Worktrees are made on this machine only" };
        const problem = hostNameError(host);
        if (problem !== null) return { ok: false, error: problem };
        try {
          await ops.spawnTerminal(SPAWN_POINT.x, SPAWN_POINT.y, name, undefined, host);
        } catch (failure) {
          // Unreachable, or no server there: the model tells the user why.
          return { ok: false, error: failure instanceof Error ? failure.message : String(failure) };
        }
        return { spawned: true, host };
      }
      if (typeof args.worktree === "string" && args.worktree !== "") return spawnInWorktree(args, name, ops);
      await ops.spawnTerminal(SPAWN_POINT.x, SPAWN_POINT.y, name);
      return { spawned: true };
    }
    case "focus_session": {
      const found = target();
      if (!found) return NOT_FOUND;
      ops.focusTerminal(found.id);
      return { focused: found.id };
    }
    case "rename_session": {
      if (typeof args.new_name !== "string") return missing("new_name");
      const found = target();
      if (!found) return NOT_FOUND;
      ops.renameTerminal(found.id, args.new_name);
      return { renamed: found.id, name: args.new_name };
    }
    case "close_session": {
      const found = target();
      if (!found) return NOT_FOUND;
      ops.closeTerminal(found.id);
      return { closed: found.id };
    }
    case "send_text":
      if (typeof args.text !== "string") return missing("text");
      return (await typeIntoTarget(typingTarget(), "send_text", args.text, ops)) ? { sent: true } : NOT_FOUND;
    case "run_command": {
      if (typeof args.command !== "string") return missing("command");
      const found = typingTarget();
      if (!found) return NOT_FOUND;
      await runLine(ops, found, "voice run_command", args.command);
      return { ran: true };
    }
    case "press_enter":
      return (await typeIntoTarget(typingTarget(), "press_enter", ENTER, ops)) ? { pressed: true } : NOT_FOUND;
    case "get_terminal_output": {
      const found = typingTarget();
      if (!found) return NOT_FOUND;
      const output = readOutput(ops, found, args.lines);
      return { ok: true, lines: output.lines, text: output.text };
    }
    default:
      return { ok: false, error: "Unknown tool" };
  }
}

// All calls of one message see the terminal list as it was before the first
// of them. A failing core command or spawn rejects, and the whole message is
// then left unanswered.
export async function runFunctionCalls(calls: FunctionCall[], ops: FunctionCallTarget): Promise<FunctionResponse[]> {
  const terminals = terminalList(ops.getWindows());
  const responses: FunctionResponse[] = [];
  for (const call of calls) {
    const response = await carryOut(call.name ?? "", parseArgs(call), terminals, ops);
    responses.push({ id: call.id, name: call.name, response });
  }
  return responses;
}
