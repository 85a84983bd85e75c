// The per-project canvas document. The page is its only writer and reader;
// the core stores it as opaque text and reads `projectPath` and `lastUsed` to
// list the saved projects, so those two keys keep their names and meaning.
//
// Key order is fixed (JSON.stringify keeps insertion order) and optional
// entry keys are left out rather than written as null, so documents written
// by older and newer pages read the same way.

import type { CanvasWindow } from "../canvas/canvasWindow";
import type { Transform } from "../canvas/viewport";

/** The fields of a canvas window that the document keeps. */
export type PersistableWindow = Pick<
  CanvasWindow,
  | "id"
  | "type"
  | "name"
  | "x"
  | "y"
  | "width"
  | "height"
  | "z"
  | "terminalKind"
  | "resumeSessionId"
  | "path"
  | "cwd"
  | "worktree"
  | "terminalId"
  | "host"
>;

export type CanvasSnapshot = {
  projectPath: string;
  transform: Transform;
  activeId: string | null;
  windows: readonly PersistableWindow[];
};

export const DOCUMENT_VERSION = 1;

function terminalEntry(win: PersistableWindow) {
  const entry: Record<string, unknown> = {
    type: "terminal",
    name: win.name,
    x: win.x,
    y: win.y,
    width: win.width,
    height: win.height,
    z: win.z,
  };
  if (win.terminalKind) entry.terminalKind = win.terminalKind;
  if (win.resumeSessionId) entry.resumeSessionId = win.resumeSessionId;
  // Written after the original keys: older pages ignore it, and a restore
  // starts the shell there.
  if (win.cwd) entry.cwd = win.cwd;
  // The key of this window's screen in the project's history file, and
  // what a diff window names its terminal by.
  entry.historyId = win.id;
  if (win.worktree) {
    const { path, branch, base, repo } = win.worktree;
    entry.worktree = { path, branch, base, repo };
  }
  // Last, and only for another machine: a document without it is this
  // machine's, as every older one is.
  if (win.host) entry.host = win.host;
  return entry;
}

function diffEntry(win: PersistableWindow) {
  return {
    type: "diff",
    name: win.name,
    x: win.x,
    y: win.y,
    width: win.width,
    height: win.height,
    z: win.z,
    // The reviewed terminal's historyId.
    terminalId: win.terminalId,
  };
}

function windowEntry(win: PersistableWindow) {
  if (win.type === "terminal") return terminalEntry(win);
  return win.type === "diff" ? diffEntry(win) : fileEntry(win);
}

function fileEntry(win: PersistableWindow) {
  const entry: Record<string, unknown> = {
    type: "file",
    name: win.name,
    path: win.path,
    x: win.x,
    y: win.y,
    width: win.width,
    height: win.height,
    z: win.z,
  };
  if (win.host) entry.host = win.host;
  return entry;
}

/**
 * The document text for `snapshot`, saved at `lastUsedMs`.
 *
 * Window ids are new on every restore, so `activeId` can never name a
 * restored window. `activeIndex`, written after the original keys, is the
 * active window's position in `windows` (null when none is active); a restore
 * uses it to make the same window active again. Readers that do not know it
 * ignore it.
 */
export function buildCanvasState(snapshot: CanvasSnapshot, lastUsedMs: number): string {
  const active = snapshot.windows.findIndex((win) => win.id === snapshot.activeId);
  return JSON.stringify({
    version: DOCUMENT_VERSION,
    projectPath: snapshot.projectPath,
    lastUsed: Math.floor(lastUsedMs),
    transform: { x: snapshot.transform.x, y: snapshot.transform.y, scale: snapshot.transform.scale },
    activeId: snapshot.activeId,
    windows: snapshot.windows.map(windowEntry),
    activeIndex: active >= 0 ? active : null,
  });
}

/** A parsed document: what a restore needs, still unchecked entry by entry. */
export type CanvasDocument = {
  transform: Transform | null;
  activeId: string | null;
  activeIndex: number | null;
  entries: unknown[];
};

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A stored number, or null when it is absent, null or not a finite number: a stored 0 stays 0. */
export function storedNumber(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function storedTransform(value: unknown): Transform | null {
  if (!isObject(value)) return null;
  const x = storedNumber(value.x);
  const y = storedNumber(value.y);
  const scale = storedNumber(value.scale);
  if (x === null || y === null || scale === null || scale <= 0) return null;
  return { x, y, scale };
}

/**
 * Reads a document. Returns null for a text that is JSON but not a document
 * (no object, or no `windows` array): there is nothing to restore. Throws the
 * parser's error for a text that is not JSON.
 */
export function parseCanvasState(text: string): CanvasDocument | null {
  const parsed: unknown = JSON.parse(text);
  if (!isObject(parsed) || !Array.isArray(parsed.windows)) return null;
  const activeIndex = storedNumber(parsed.activeIndex);
  return {
    transform: storedTransform(parsed.transform),
    activeId: typeof parsed.activeId === "string" && parsed.activeId !== "" ? parsed.activeId : null,
    activeIndex: activeIndex !== null && Number.isInteger(activeIndex) ? activeIndex : null,
    entries: parsed.windows,
  };
}
