// Turning a stored canvas document back into windows. Every saved terminal
// gets a fresh core session, created one after another; agents are started
// again through an injected launcher so that agent tracking owns the
// commands it writes.

import { isAgentKind } from "../agents/agentKind";
import { DIFF_SIZE, FILE_SIZE, TERMINAL_SIZE, type CanvasWindow } from "../canvas/canvasWindow";
import { storedWorktree } from "../worktrees/worktree";
import { baseName, classifyFile } from "../canvas/fileKind";
import { INITIAL_TRANSFORM, type Transform } from "../canvas/viewport";
import { storedNumber, type CanvasDocument } from "./canvasState";
import { storedHost } from "../hosts/hostName";

export const RESTORE_AT = { x: 160, y: 160 };
export const RESTORED_TERMINAL_NAME = "Terminal";

export type RestoreResult = {
  transform: Transform;
  windows: CanvasWindow[];
  activeId: string | null;
  /** Resume ids of the restored Codex terminals, for agent tracking. */
  codexSessionIds: string[];
};

export type RestoreDeps = {
  /**
   * Creates a core session in `cwd` on `host` ("" for this machine; there,
   * the project folder when `cwd` is gone or not given) and answers its id.
   */
  createSession: (cwd: string | null, host: string) => Promise<string>;
  /** Ends a session this restore created but will not show. */
  closeSession: (sessionId: string) => void;
  /** Starts the agent of a restored terminal that has a `terminalKind`; not awaited. */
  launchAgent: (win: CanvasWindow) => void;
  newId: () => string;
  /** The canvas's stacking counter when the restore starts. */
  stackStart: number;
  /** Hears of a host whose terminals came back without a session, with the link's reason. */
  hostUnreachable?: (host: string, reason: string) => void;
  /** Puts the saved screen of history id `historyId` above the new session's output, if there is one. */
  showHistory?: (sessionId: string, historyId: string) => void;
};

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function storedText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}


/**
 * A session for a restored terminal. A host out of reach does not keep the
 * rest of the canvas from coming back: its terminal comes back without a
 * session (null) and waits for its link. This machine's failure fails the
 * restore, as it always has.
 */
async function createOn(deps: RestoreDeps, cwd: string | null, host: string): Promise<string | null> {
  if (host === "") return deps.createSession(cwd, host);
  try {
    return await deps.createSession(cwd, host);
  } catch (error) {
    deps.hostUnreachable?.(host, error instanceof Error ? error.message : String(error));
    return null;
  }
}

export class RestoreCancelled extends Error {
  constructor() {
    super("restore cancelled");
  }
}

/**
 * Builds the windows of `doc`. Resolves with the result to apply, or rejects
 * (RestoreCancelled when `signal` aborted, else the failure). On rejection no
 * session created here is left running.
 */
export async function restoreCanvas(doc: CanvasDocument, deps: RestoreDeps, signal: AbortSignal): Promise<RestoreResult> {
  const created: string[] = [];
  const windows: CanvasWindow[] = [];
  const restoredFrom = new Map<number, CanvasWindow>();
  // Restored terminals by their saved historyId, which a diff window names its terminal by.
  const terminalsByHistoryId = new Map<string, CanvasWindow>();
  let stack = deps.stackStart;
  // Saved z values may be far above the counter; raising it past each one
  // keeps a window focused later above every restored window.
  const raiseStack = (z: number | null) => {
    stack = Math.max(stack + 1, z ?? stack);
    return z ?? stack;
  };
  try {
    for (const [index, entry] of doc.entries.entries()) {
      if (signal.aborted) throw new RestoreCancelled();
      if (!isObject(entry)) continue;
      const x = storedNumber(entry.x) ?? RESTORE_AT.x;
      const y = storedNumber(entry.y) ?? RESTORE_AT.y;
      const width = storedNumber(entry.width);
      const height = storedNumber(entry.height);
      const z = storedNumber(entry.z);
      let win: CanvasWindow;
      const host = storedHost(entry.host);
      if (entry.type === "terminal") {
        const cwd = storedText(entry.cwd);
        const sessionId = await createOn(deps, cwd, host);
        if (sessionId !== null) created.push(sessionId);
        const historyId = storedText(entry.historyId);
        if (historyId && sessionId !== null) deps.showHistory?.(sessionId, historyId);
        if (signal.aborted) throw new RestoreCancelled();
        win = {
          id: deps.newId(),
          x,
          y,
          z: raiseStack(z),
          title: "Terminal",
          name: storedText(entry.name) ?? RESTORED_TERMINAL_NAME,
          width: width ?? TERMINAL_SIZE.width,
          height: height ?? TERMINAL_SIZE.height,
          type: "terminal",
        };
        if (sessionId !== null) win.sessionId = sessionId;
        if (host) win.host = host;
        if (cwd) win.cwd = cwd;
        const kind = isAgentKind(entry.terminalKind) ? entry.terminalKind : undefined;
        const resumeId = storedText(entry.resumeSessionId);
        if (kind) win.terminalKind = kind;
        if (resumeId) win.resumeSessionId = resumeId;
        // A worktree removed meanwhile stays on the record: its title says so.
        const worktree = storedWorktree(entry.worktree);
        if (worktree) win.worktree = worktree;
        if (historyId) terminalsByHistoryId.set(historyId, win);
      } else if (entry.type === "file" && storedText(entry.path)) {
        const path = entry.path as string;
        const { kind, mime } = classifyFile(path);
        win = {
          id: deps.newId(),
          x,
          y,
          z: raiseStack(z),
          title: "File",
          name: storedText(entry.name) ?? baseName(path),
          width: width ?? FILE_SIZE.width,
          height: height ?? FILE_SIZE.height,
          type: "file",
          path,
          fileKind: kind,
        };
        if (mime !== undefined) win.fileMime = mime;
        if (host) win.host = host;
      } else if (entry.type === "diff" && storedText(entry.terminalId)) {
        // Placed once every terminal is back: its terminal may come later in the list.
        win = {
          id: deps.newId(),
          x,
          y,
          z: raiseStack(z),
          title: "Diff",
          name: storedText(entry.name) ?? "Review",
          width: width ?? DIFF_SIZE.width,
          height: height ?? DIFF_SIZE.height,
          type: "diff",
          terminalId: entry.terminalId as string,
        };
      } else {
        continue;
      }
      windows.push(win);
      restoredFrom.set(index, win);
    }
    // A diff window names its terminal by the saved id; one whose terminal
    // did not come back with a worktree has nothing to show.
    for (const [index, win] of [...restoredFrom]) {
      if (win.type !== "diff") continue;
      const terminal = terminalsByHistoryId.get(win.terminalId ?? "");
      if (terminal?.worktree) {
        win.terminalId = terminal.id;
      } else {
        restoredFrom.delete(index);
        windows.splice(windows.indexOf(win), 1);
      }
    }
    if (signal.aborted) throw new RestoreCancelled();
  } catch (error) {
    for (const sessionId of created) deps.closeSession(sessionId);
    throw error;
  }
  for (const win of windows) if (win.terminalKind && win.sessionId) deps.launchAgent(win);
  const active = doc.activeIndex !== null ? restoredFrom.get(doc.activeIndex) : undefined;
  return {
    transform: doc.transform ?? INITIAL_TRANSFORM,
    windows,
    activeId: (active ?? windows[0])?.id ?? null,
    codexSessionIds: windows.flatMap((win) =>
      win.terminalKind === "codex" && win.resumeSessionId ? [win.resumeSessionId] : [],
    ),
  };
}
