// The operations on the canvas's terminals and their target rules, shared by
// the voice controller's function calls and the command line's requests: the
// terminal list, finding a target, typing into a terminal and reading its
// recent output. Plain logic: the canvas and the core come in as functions.

import type { CanvasOperations, CanvasWindowSummary } from "./canvasOperations";
import type { RecentOutput } from "../terminal/outputStore";
import { ENTER, submitLine, type LinePort } from "../terminal/submitLine";

export type CanvasWindowLike = CanvasWindowSummary;
export type { RecentOutput };

// What the operations act through: the canvas's operations, a terminal's
// recent output, its input and its output as it arrives, and the core's log.
// The canvas fills it; tests fill it with fakes.
export type TerminalCanvas = CanvasOperations &
  LinePort & {
    getRecentOutput: (sessionId: string, lines: number) => RecentOutput;
    log: (message: string) => void;
  };

/** A window of the terminal list: a terminal with a session. */
export type Terminal = CanvasWindowLike & { sessionId: string };

/** `host`: only for a terminal on another host. */
export type TerminalEntry = { id: string; sessionId: string; name: string; index: number; active: boolean; host?: string };

/** The target arguments of the voice tools: each may be missing. */
export type TargetArgs = { id?: unknown; name?: unknown; index?: unknown };

export { ENTER };
export const DEFAULT_OUTPUT_LINES = 20;

/** The terminals with a session, in the canvas's list order; a terminal's 1-based index is its place here. */
export function terminalList(windows: CanvasWindowLike[]): Terminal[] {
  return windows.filter((w): w is Terminal => w.type === "terminal" && typeof w.sessionId === "string");
}

export function describeTerminals(terminals: Terminal[], activeId: string | null): TerminalEntry[] {
  return terminals.map((t, i) => {
    const entry: TerminalEntry = { id: t.id, sessionId: t.sessionId, name: t.name, index: i + 1, active: t.id === activeId };
    if (t.host) entry.host = t.host;
    return entry;
  });
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

// A terminal spawned here has its session id as window id; a restored one
// has a window id of its own. Both name it, and a shell knows only the
// session id (LOOMDECK_TERMINAL).
function byId(terminals: Terminal[], id: string): Terminal | null {
  return terminals.find((t) => t.id === id) ?? terminals.find((t) => t.sessionId === id) ?? null;
}

function byName(terminals: Terminal[], name: string): Terminal | null {
  return terminals.find((t) => t.name.toLowerCase() === name.toLowerCase()) ?? null;
}

function byIndex(terminals: Terminal[], index: number): Terminal | null {
  return Number.isInteger(index) && index >= 1 && index <= terminals.length ? terminals[index - 1] : null;
}

/**
 * The voice tools' rule: an id, else a name (case ignored), else a 1-based
 * index. An id that matches nothing does not fall back to the name, nor a
 * name to the index: the caller meant that one window.
 */
export function resolveTarget(terminals: Terminal[], args: TargetArgs): Terminal | null {
  const id = nonEmptyText(args.id);
  if (id !== null) return byId(terminals, id);
  const name = nonEmptyText(args.name);
  if (name !== null) return byName(terminals, name);
  return typeof args.index === "number" ? byIndex(terminals, args.index) : null;
}

/**
 * The command line's rule for its one TARGET word: a window or session id,
 * else a whole number within the list as the 1-based index, else a name
 * (case ignored).
 */
export function findTerminal(terminals: Terminal[], target: string): Terminal | null {
  if (target === "") return null;
  const found = byId(terminals, target) ?? (/^[0-9]+$/.test(target) ? byIndex(terminals, Number(target)) : null);
  return found ?? byName(terminals, target);
}

export function activeTerminal(terminals: Terminal[], activeId: string | null): Terminal | null {
  return terminals.find((t) => t.id === activeId) ?? null;
}

/** Logs "<who> -> <name>", then writes `data` into the terminal as typed input. */
export async function typeInto(canvas: TerminalCanvas, target: Terminal, who: string, data: string): Promise<void> {
  canvas.log(`${who} -> ${target.name}`);
  await canvas.writeSession(target.sessionId, data);
}

/** Logs "<who> -> <name>", then types `line` into the terminal and submits it (see submitLine). */
export async function runLine(canvas: TerminalCanvas, target: Terminal, who: string, line: string): Promise<void> {
  canvas.log(`${who} -> ${target.name}`);
  await submitLine(canvas, target.sessionId, line);
}

/** The last `lines` complete lines of the terminal's output (20 when not a number). */
export function readOutput(canvas: TerminalCanvas, target: Terminal, lines: unknown): RecentOutput {
  const count = typeof lines === "number" ? lines : DEFAULT_OUTPUT_LINES;
  return canvas.getRecentOutput(target.sessionId, count);
}
