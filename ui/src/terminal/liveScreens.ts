// The screens of the mounted terminals, read for the history file, and the
// saved screens waiting for their restored terminals to mount.

import { SerializeAddon } from "@xterm/addon-serialize";
import type { Terminal } from "@xterm/xterm";
import { HISTORY_LINES, historyBlock, type SavedScreen } from "./screenHistory";

type Tracked = {
  serializer: SerializeAddon;
  /** The saved screen written into the emulator, until it has parsed it. */
  unparsedHistory: SavedScreen | null;
};

const tracked = new Map<string, Tracked>();
const waitingHistory = new Map<string, SavedScreen>();

/** The terminal of `sessionId` shows `saved` above its output once it mounts. */
export function showHistoryOnMount(sessionId: string, saved: SavedScreen): void {
  waitingHistory.set(sessionId, saved);
}

/**
 * Follows the screen of a newly opened emulator, first writing the history
 * waiting for it. Call before any output reaches it. Answers the undo.
 */
export function trackScreen(sessionId: string, term: Terminal): () => void {
  const serializer = new SerializeAddon();
  term.loadAddon(serializer);
  const entry: Tracked = { serializer, unparsedHistory: waitingHistory.get(sessionId) ?? null };
  waitingHistory.delete(sessionId);
  tracked.set(sessionId, entry);
  if (entry.unparsedHistory)
    term.write(historyBlock(entry.unparsedHistory), () => {
      entry.unparsedHistory = null;
    });
  return () => {
    if (tracked.get(sessionId) === entry) tracked.delete(sessionId);
  };
}

/** What the history file keeps for the terminal of `sessionId`, or null for nothing. */
export function currentScreen(sessionId: string): string | null {
  const entry = tracked.get(sessionId);
  // Not mounted yet, or its history not parsed yet: what it had is kept as it was.
  if (!entry) return waitingHistory.get(sessionId)?.screen ?? null;
  if (entry.unparsedHistory) return entry.unparsedHistory.screen;
  const screen = entry.serializer.serialize({ scrollback: HISTORY_LINES, excludeAltBuffer: true, excludeModes: true });
  return screen.trim() === "" ? null : screen;
}
