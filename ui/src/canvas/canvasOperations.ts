// What others may do to the canvas's windows: the voice controller drives the
// canvas through this. The canvas fills it; tests fill it with fakes, which
// need only the fields of a window that the callers read.

import type { CanvasWindow } from "./canvasWindow";
import type { WorktreeRequest } from "../worktrees/worktree";
import type { Point } from "./viewport";

export type CanvasWindowSummary = Pick<CanvasWindow, "id" | "type" | "name" | "sessionId" | "host">;

export type CanvasOperations<Window extends CanvasWindowSummary = CanvasWindowSummary> = {
  getWindows: () => Window[];
  getActiveId: () => string | null;
  /** `host`: where the shell runs ("" or absent: this machine); rejects with the core's text. */
  spawnTerminal: (x: number, y: number, name?: string, folder?: string, host?: string) => Promise<unknown>;
  focusTerminal: (id: string) => void;
  renameTerminal: (id: string, name: string) => void;
  closeTerminal: (id: string) => unknown;
  /** Makes a worktree and opens a terminal in it; rejects with the core's text. */
  spawnInWorktree?: (request: WorktreeRequest, at?: Point) => Promise<{ win: { id: string }; created: { path: string } }>;
};
