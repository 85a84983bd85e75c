// The page's plain-text record of every session's output: the last complete
// lines and the unfinished tail, escape sequences removed. Agent tracking and
// the voice controller read it through `getRecentOutput`.
//
// Every chunk of every terminal passes through here, so receiving must cost
// next to nothing. Chunks are kept raw and cleaned when the record is read or
// when enough have piled up. Each chunk is cleaned on its own, so the newest
// chunks alone decide the newest lines: settling walks back from the newest
// chunk and stops once it holds more line ends than the record keeps, and
// under a flood most chunks are never cleaned at all.

import { cleanOutputText } from "./cleanOutput";

export const MAX_STORED_LINES = 2000;
export const DEFAULT_RECENT_LINES = 50;
// Raw text held per session before it is settled into lines.
const MAX_PENDING_CHARS = 1_000_000;

type SessionOutput = { lines: string[]; tail: string; pending: string[]; pendingChars: number };

export type RecentOutput = { lines: string[]; text: string };

function countLineEnds(text: string): number {
  let count = 0;
  for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) count++;
  return count;
}

export class OutputStore {
  private readonly sessions = new Map<string, SessionOutput>();
  private readonly appendListeners = new Set<(sessionId: string, data: string) => void>();

  /** Calls `listener` with the session id and the raw chunk after every chunk; the returned function stops it. */
  onAppend(listener: (sessionId: string, data: string) => void): () => void {
    this.appendListeners.add(listener);
    return () => this.appendListeners.delete(listener);
  }

  appendOutput(sessionId: string, data: string): void {
    if (data === "") return;
    let record = this.sessions.get(sessionId);
    if (!record) this.sessions.set(sessionId, (record = { lines: [], tail: "", pending: [], pendingChars: 0 }));
    record.pending.push(data);
    record.pendingChars += data.length;
    if (record.pendingChars > MAX_PENDING_CHARS) this.settle(record);
    for (const listener of this.appendListeners) listener(sessionId, data);
  }

  /** Forgets a session's output: it is about to be replayed. */
  clear(sessionId: string): void {
    this.sessions.delete(sessionId);
  }

  /** The last max(1, n) complete lines; the unfinished tail is never included. */
  getRecentOutput(sessionId: string, n: number = DEFAULT_RECENT_LINES): RecentOutput {
    const record = this.sessions.get(sessionId);
    if (!record) return { lines: [], text: "" };
    this.settle(record);
    const count = Math.min(Math.max(1, n), MAX_STORED_LINES);
    const lines = record.lines.slice(-count);
    return { lines, text: lines.join("\n") };
  }

  /** The unfinished last line (a prompt, say), cleaned like the others. */
  getUnfinishedLine(sessionId: string): string {
    const record = this.sessions.get(sessionId);
    if (!record) return "";
    this.settle(record);
    return record.tail;
  }

  private settle(record: SessionOutput): void {
    const { pending } = record;
    if (pending.length === 0) return;
    record.pending = [];
    record.pendingChars = 0;
    const cleaned: string[] = [];
    let lineEnds = 0;
    let next = pending.length;
    while (next > 0 && lineEnds <= MAX_STORED_LINES) {
      const text = cleanOutputText(pending[--next]);
      cleaned.push(text);
      lineEnds += countLineEnds(text);
    }
    let text = cleaned.reverse().join("");
    if (next > 0) {
      // Older chunks end before the oldest line kept; so does the text up to
      // the first line end here.
      record.lines = [];
      record.tail = "";
      text = text.slice(text.indexOf("\n") + 1);
    }
    const pieces = (record.tail + text).split("\n");
    record.tail = pieces.pop()!;
    for (const line of pieces) record.lines.push(line);
    if (record.lines.length > MAX_STORED_LINES) record.lines = record.lines.slice(-MAX_STORED_LINES);
  }
}

/** The one store of the page. */
export const outputStore = new OutputStore();

export function appendOutput(sessionId: string, data: string): void {
  outputStore.appendOutput(sessionId, data);
}

export function getRecentOutput(sessionId: string, n?: number): RecentOutput {
  return outputStore.getRecentOutput(sessionId, n);
}

export function getUnfinishedLine(sessionId: string): string {
  return outputStore.getUnfinishedLine(sessionId);
}

export function onOutputAppended(listener: (sessionId: string, data: string) => void): () => void {
  return outputStore.onAppend(listener);
}
