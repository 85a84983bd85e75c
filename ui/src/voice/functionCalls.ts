// Carries out the speech model's function calls on the canvas's terminals
// and builds the answers it gets back.

import type { CanvasOperations, CanvasWindowSummary } from "../canvas/canvasOperations";
import type { RecentOutput } from "../terminal/outputStore";

// What the calls reach beyond the canvas: a terminal's recent output and
// input, and the core's log.
export type TerminalAccess = {
  getRecentOutput: (sessionId: string, lines: number) => RecentOutput;
  writeSession: (sessionId: string, data: string) => Promise<unknown>;
  log: (message: string) => void;
};

// What the controller may do to the canvas and the core. The canvas fills
// it; tests fill it with fakes.
export type FunctionCallTarget = CanvasOperations & TerminalAccess;

export type FunctionCall = {
  id?: string;
  name?: string;
  args?: unknown;
  arguments?: unknown;
  parameters?: unknown;
};

export type FunctionResponse = { id?: string; name?: string; response: Record<string, unknown> };

type Terminal = CanvasWindowSummary & { sessionId: string };
type Args = Record<string, unknown>;

const SPAWN_POINT = { x: 180, y: 180 };
const DEFAULT_OUTPUT_LINES = 20;
const ENTER = "\r";

export function terminalList(windows: CanvasWindowSummary[]): Terminal[] {
  return windows.filter((w): w is Terminal => w.type === "terminal" && typeof w.sessionId === "string");
}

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

function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

// An id that matches nothing does not fall back to the name, nor a name to
// the index: the model meant that one window.
export function resolveTarget(terminals: Terminal[], args: Args): Terminal | null {
  const id = nonEmptyText(args.id);
  if (id !== null) return terminals.find((t) => t.id === id) ?? null;
  const name = nonEmptyText(args.name);
  if (name !== null) return terminals.find((t) => t.name.toLowerCase() === name.toLowerCase()) ?? null;
  const index = args.index;
  if (typeof index === "number" && Number.isInteger(index) && index >= 1 && index <= terminals.length)
    return terminals[index - 1];
  return null;
}

function activeTerminal(terminals: Terminal[], ops: FunctionCallTarget): Terminal | null {
  const activeId = ops.getActiveId();
  return terminals.find((t) => t.id === activeId) ?? null;
}

const NOT_FOUND = { ok: false, error: "Session not found" };

function missing(name: string) {
  return { ok: false, error: `Missing argument: ${name}` };
}

// Types into the target after saying so in the log; false without a target.
async function typeInto(target: Terminal | null, what: string, data: string, ops: FunctionCallTarget): Promise<boolean> {
  if (!target) return false;
  ops.log(`voice ${what} -> ${target.name}`);
  await ops.writeSession(target.sessionId, data);
  return true;
}

async function carryOut(name: string, args: Args, terminals: Terminal[], ops: FunctionCallTarget) {
  const target = () => resolveTarget(terminals, args);
  const typingTarget = () => target() ?? activeTerminal(terminals, ops);
  switch (name) {
    case "list_sessions": {
      const activeId = ops.getActiveId();
      return {
        sessions: terminals.map((t, i) => ({ id: t.id, name: t.name, index: i + 1, active: t.id === activeId })),
      };
    }
    case "spawn_terminal":
      await ops.spawnTerminal(SPAWN_POINT.x, SPAWN_POINT.y, typeof args.name === "string" ? args.name : undefined);
      return { spawned: true };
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
      return (await typeInto(typingTarget(), "send_text", args.text, ops)) ? { sent: true } : NOT_FOUND;
    case "run_command":
      if (typeof args.command !== "string") return missing("command");
      return (await typeInto(typingTarget(), "run_command", args.command + ENTER, ops)) ? { ran: true } : NOT_FOUND;
    case "press_enter":
      return (await typeInto(typingTarget(), "press_enter", ENTER, ops)) ? { pressed: true } : NOT_FOUND;
    case "get_terminal_output": {
      const found = typingTarget();
      if (!found) return NOT_FOUND;
      const count = typeof args.lines === "number" ? args.lines : DEFAULT_OUTPUT_LINES;
      const output = ops.getRecentOutput(found.sessionId, count);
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
