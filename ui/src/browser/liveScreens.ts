// The screens of the mounted terminals, read for the history file, and the
// saved screens waiting for their restored terminals to mount.

import { SerializeAddon } from "@xterm/addon-serialize";
import type { Terminal } from "@xterm/xterm";
import { HISTORY_LINES, historyBlock, type SavedScreen } from "../terminal/screenHistory";
import { dropOldestLines, fitScrollback, HISTORY_CHARS_PER_TERMINAL } from "../terminal/historyBudget";

type Tracked = {
  term: Terminal;
  serializer: SerializeAddon;
  /** The saved screen written into the emulator, until it has parsed it. */
  unparsedHistory: SavedScreen | null;
  /**
   * The last serialized screen, kept while the emulator has parsed nothing
   * and kept its size: serializing a full scrollback takes long enough to
   * hold up every terminal on the page, and most terminals are idle. One
   * screen per budget asked for.
   */
  cached: { screens: Map<number, string | null>; shape: string } | null;
};

// Changes that are not writes (a cleared scrollback, the other buffer) move
// one of these.
function bufferShape(term: Terminal): string {
  const buffer = term.buffer.active;
  return `${buffer.type} ${buffer.length} ${buffer.baseY} ${buffer.cursorX} ${buffer.cursorY} ${term.cols}x${term.rows}`;
}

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
  const entry: Tracked = { term, serializer, unparsedHistory: waitingHistory.get(sessionId) ?? null, cached: null };
  const parsed = term.onWriteParsed(() => (entry.cached = null));
  const resized = term.onResize(() => (entry.cached = null));
  waitingHistory.delete(sessionId);
  tracked.set(sessionId, entry);
  if (entry.unparsedHistory)
    term.write(historyBlock(entry.unparsedHistory), () => {
      entry.unparsedHistory = null;
    });
  return () => {
    parsed.dispose();
    resized.dispose();
    if (tracked.get(sessionId) === entry) tracked.delete(sessionId);
  };
}

/**
 * What the history file keeps for the terminal of `sessionId`, or null for
 * nothing: its screen and as much scrollback as `budget` allows (see
 * historyBudget).
 */
export function currentScreen(sessionId: string, budget = HISTORY_CHARS_PER_TERMINAL): string | null {
  const entry = tracked.get(sessionId);
  // Not mounted yet, or its history not parsed yet: what it had is kept as it was.
  if (!entry) {
    const waiting = waitingHistory.get(sessionId)?.screen;
    return waiting ? dropOldestLines(waiting, budget) : null;
  }
  if (entry.unparsedHistory) return dropOldestLines(entry.unparsedHistory.screen, budget);
  const shape = bufferShape(entry.term);
  if (entry.cached?.shape !== shape) entry.cached = { screens: new Map(), shape };
  const cached = entry.cached.screens.get(budget);
  if (cached !== undefined) return cached;
  const serialized = fitScrollback(
    (scrollback) => entry.serializer.serialize({ scrollback, excludeAltBuffer: true, excludeModes: true }),
    HISTORY_LINES,
    budget,
  );
  const screen = serialized.trim() === "" ? null : serialized;
  entry.cached.screens.set(budget, screen);
  return screen;
}

/** Whether `currentScreen` of `sessionId` has to serialize the emulator (it changed since it last did). */
export function screenNeedsSerializing(sessionId: string): boolean {
  const entry = tracked.get(sessionId);
  if (!entry || entry.unparsedHistory) return false;
  return entry.cached?.shape !== bufferShape(entry.term);
}

/** The rows a mounted terminal shows now (not its scrollback), as text; null when it is not mounted. */
export function visibleRows(sessionId: string): string | null {
  const term = tracked.get(sessionId)?.term;
  if (!term) return null;
  const buffer = term.buffer.active;
  const rows: string[] = [];
  for (let row = buffer.baseY; row < buffer.baseY + term.rows; row++) rows.push(buffer.getLine(row)?.translateToString(true) ?? "");
  return rows.join("\n");
}
