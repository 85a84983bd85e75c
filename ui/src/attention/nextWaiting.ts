// The way to the terminals that wait: the shortcut that jumps to the next
// one, and choosing which one that is.

import type { TerminalAttention } from "./attentionState";
import { oldestWaiting } from "./attentionTracker";

export const NEXT_WAITING_SHORTCUT_LABEL = "Ctrl+Alt+J";

/** Ctrl+Alt+J, whatever the keyboard layout makes of the letter. */
/** The fields of a key event the shortcut reads. */
export type KeyPress = { ctrlKey: boolean; altKey: boolean; metaKey: boolean; shiftKey: boolean; code: string };

export function isNextWaitingShortcut(event: KeyPress): boolean {
  return event.ctrlKey && event.altKey && !event.metaKey && !event.shiftKey && event.code === "KeyJ";
}

type TerminalRef = { id: string; type: string; sessionId?: string };

/** The window of the terminal that has waited longest, or null. */
export function nextWaitingWindow<T extends TerminalRef>(windows: readonly T[], states: ReadonlyMap<string, TerminalAttention>): T | null {
  const terminals = windows.filter((win) => win.type === "terminal" && win.sessionId);
  const sessionId = oldestWaiting(
    states,
    terminals.map((win) => win.sessionId!),
  );
  return terminals.find((win) => win.sessionId === sessionId) ?? null;
}

export function waitingCount(windows: readonly TerminalRef[], states: ReadonlyMap<string, TerminalAttention>): number {
  return windows.filter((win) => win.type === "terminal" && win.sessionId && states.get(win.sessionId)?.attention === "waiting").length;
}
