// The records of the windows on the canvas and the pure rules that create,
// place, name and stack them. Positions and sizes are canvas units.

import type { AgentKind } from "../agents/agentKind";
import type { WorktreeRecord, WorktreeStatus } from "../worktrees/worktree";
import { baseName, classifyFile, type FileKind } from "./fileKind";
import type { Point } from "./viewport";

export type CanvasWindow = {
  id: string;
  type: "terminal" | "file" | "diff";
  x: number;
  y: number;
  z: number;
  width: number;
  height: number;
  title: "Terminal" | "File" | "Diff";
  name: string;
  sessionId?: string;
  terminalKind?: AgentKind;
  resumeSessionId?: string;
  /** A terminal's current folder, as last read from the core. */
  cwd?: string;
  path?: string;
  fileKind?: FileKind;
  fileMime?: string;
  /** The line a file window shows first; not part of the saved canvas. */
  line?: number;
  /** The git worktree a terminal works in. */
  worktree?: WorktreeRecord;
  /** The worktree's last counts; not part of the saved canvas. */
  worktreeStatus?: WorktreeStatus;
  /** The terminal window whose worktree a diff window reviews. */
  terminalId?: string;
  /**
   * The host a terminal's session or a file lives on; absent for this
   * machine. A terminal of a host without a session waits for its link.
   */
  host?: string;
};

export const TERMINAL_SIZE = { width: 520, height: 320 };
export const FILE_SIZE = { width: 520, height: 360 };
export const DIFF_SIZE = { width: 680, height: 460 };
// The gap between a terminal and the diff window placed beside it.
const BESIDE_GAP = 24;
export const INITIAL_STACK = 10;

// Where the named triggers put a new terminal's top-left corner.
export const FIRST_PROJECT_TERMINAL_AT: Point = { x: 160, y: 160 };
export const VOICE_SPAWN_AT: Point = { x: 180, y: 180 };

/** The "+ Terminal" button staggers new windows by 24 units per window on the canvas. */
export function buttonSpawnPosition(windowCount: number): Point {
  return { x: 120 + 24 * windowCount, y: 120 + 24 * windowCount };
}

/** Windows of both kinds count, so names follow the canvas, not the terminals. */
export function defaultTerminalName(windowCount: number): string {
  return `term-${windowCount + 1}`;
}

export function makeTerminalWindow(
  sessionId: string,
  at: Point,
  z: number,
  name: string,
  host = "",
): CanvasWindow {
  const win: CanvasWindow = {
    id: sessionId,
    x: at.x,
    y: at.y,
    z,
    title: "Terminal",
    name,
    sessionId,
    ...TERMINAL_SIZE,
    type: "terminal",
  };
  if (host !== "") win.host = host;
  return win;
}

/**
 * A file window's top-left corner lands at the view centre, pushed 18 units
 * down and right per window already on the canvas.
 */
export function makeFileWindow(
  id: string,
  path: string,
  centre: Point,
  windowCount: number,
  z: number,
  host = "",
): CanvasWindow {
  const { kind, mime } = classifyFile(path);
  const offset = 18 * windowCount;
  const win: CanvasWindow = {
    id,
    x: centre.x + offset,
    y: centre.y + offset,
    z,
    title: "File",
    name: baseName(path),
    ...FILE_SIZE,
    type: "file",
    path,
    fileKind: kind,
  };
  if (mime !== undefined) win.fileMime = mime;
  if (host !== "") win.host = host;
  return win;
}

/** The host of a window: "" for this machine. */
export function hostOf(win: Pick<CanvasWindow, "host">): string {
  return win.host ?? "";
}

/** The same path on another host is another file. */
export function findFileWindow(windows: readonly CanvasWindow[], path: string, host = ""): CanvasWindow | undefined {
  return windows.find((win) => win.type === "file" && win.path === path && hostOf(win) === host);
}

export function updateWindowIn(
  windows: readonly CanvasWindow[],
  id: string,
  fields: Partial<CanvasWindow>,
): CanvasWindow[] {
  return windows.map((win) => (win.id === id ? { ...win, ...fields, id: win.id } : win));
}

/** A diff window reviewing `terminal`'s worktree, placed to its right at the same height. */
export function makeDiffWindow(id: string, terminal: CanvasWindow, z: number): CanvasWindow {
  return {
    id,
    x: terminal.x + terminal.width + BESIDE_GAP,
    y: terminal.y,
    z,
    title: "Diff",
    name: `Review ${terminal.worktree?.branch ?? terminal.name}`,
    ...DIFF_SIZE,
    type: "diff",
    terminalId: terminal.id,
  };
}

export function findDiffWindow(windows: readonly CanvasWindow[], terminalId: string): CanvasWindow | undefined {
  return windows.find((win) => win.type === "diff" && win.terminalId === terminalId);
}
