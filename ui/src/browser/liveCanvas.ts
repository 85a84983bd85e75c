// The canvas as it is right now, session ids included, kept in the tab's
// session storage on every change. A reloaded page (or one whose web process
// died) reads it back to put each terminal the core kept for it into the
// window it had, in the project it had open. The saved canvas document is
// for a later start; this is only for coming back to running terminals.

import { buttonSpawnPosition, makeTerminalWindow, type CanvasWindow } from "../canvas/canvasWindow";
import { INITIAL_TRANSFORM, type Transform } from "../canvas/viewport";
import type { AttachedSession } from "./reattach";

/** A session handed back by a host's core ("" or absent: this machine). */
export type AttachedOn = AttachedSession & { host?: string };

export const LIVE_CANVAS_KEY = "loomdeck.canvas";

export type LiveCanvas = {
  projectPath: string;
  transform: Transform;
  activeId: string | null;
  windows: CanvasWindow[];
};

type KeyValueStorage = Pick<Storage, "getItem" | "setItem">;

export function saveLiveCanvas(storage: KeyValueStorage | null, canvas: LiveCanvas): void {
  try {
    storage?.setItem(LIVE_CANVAS_KEY, JSON.stringify(canvas));
  } catch (error) {
    // A full or disabled storage only costs the way back after a reload.
    console.warn("live canvas not kept", error);
  }
}

export function readLiveCanvas(storage: KeyValueStorage | null): LiveCanvas | null {
  try {
    const parsed = JSON.parse(storage?.getItem(LIVE_CANVAS_KEY) ?? "null");
    if (typeof parsed?.projectPath !== "string" || !Array.isArray(parsed.windows)) return null;
    return {
      projectPath: parsed.projectPath,
      transform: parsed.transform ?? INITIAL_TRANSFORM,
      activeId: typeof parsed.activeId === "string" ? parsed.activeId : null,
      windows: parsed.windows.filter((win: CanvasWindow) => typeof win?.id === "string"),
    };
  } catch {
    return null; // Not ours or damaged: start as a new page does.
  }
}

export type ReattachPlan = {
  projectPath: string;
  transform: Transform;
  windows: CanvasWindow[];
  activeId: string | null;
};

/**
 * The canvas to show after the cores handed back `attached`: the kept windows
 * whose terminal came back (file windows always, a diff window with its terminal), then a new window for each
 * session that had none. This machine's terminals whose session is gone are
 * left out; another host's stay, without a session, and wait for their link
 * (its core may be out of reach for now, or have lost them: a new shell
 * starts there once the link is back).
 */
export function planReattach(live: LiveCanvas | null, attached: readonly AttachedOn[]): ReattachPlan {
  const ids = new Set(attached.map((session) => session.id));
  const saved = (live?.windows ?? []).map((win): CanvasWindow => {
    if (win.type !== "terminal" || !win.host || (win.sessionId !== undefined && ids.has(win.sessionId))) return win;
    const waiting = { ...win };
    delete waiting.sessionId;
    return waiting;
  });
  const terminalKept = (win: CanvasWindow) =>
    win.type === "terminal" && (win.sessionId === undefined ? Boolean(win.host) : ids.has(win.sessionId));
  const keptTerminals = new Set(saved.filter(terminalKept).map((win) => win.id));
  // A diff window stays with the terminal it reviews.
  const kept = saved.filter(
    (win) => win.type === "file" || terminalKept(win) || (win.type === "diff" && keptTerminals.has(win.terminalId ?? "")),
  );
  const shown = new Set(kept.flatMap((win) => (win.sessionId ? [win.sessionId] : [])));
  let z = Math.max(10, ...kept.map((win) => win.z));
  const added = attached
    .filter((session) => !shown.has(session.id))
    .map((session, index) =>
      makeTerminalWindow(session.id, buttonSpawnPosition(kept.length + index), ++z, `term-${kept.length + index + 1}`, session.host),
    );
  const windows = [...kept, ...added];
  const activeId = windows.some((win) => win.id === live?.activeId) ? live!.activeId : (windows[0]?.id ?? null);
  return { projectPath: live?.projectPath ?? "", transform: live?.transform ?? INITIAL_TRANSFORM, windows, activeId };
}
