// Feeds terminal output to the emulators: one output scheduler for the page.
// Each mounted terminal window has a sink, the text waiting for its emulator;
// output for a session without a sink waits as early output until the window
// registers.
//
// Pacing, end to end: every chunk carries the session's running byte offset,
// and once the emulator has parsed a chunk the sink acknowledges its offset
// (batched, every ACK_STEP_BYTES or at the next frame). The core stops reading
// a terminal whose output is too far ahead of its acknowledgements, so a
// runaway command leaves at most a few hundred KiB to parse after Ctrl-C and
// the page's memory stays bounded.
//
// Each terminal keeps one pending string, the text received and not yet
// written, with the offsets where its chunks end. Scheduling, per animation
// frame: the emulators never have more than PAGE_IN_FLIGHT_LIMIT characters
// written and not yet parsed in all, nor SINK_IN_FLIGHT_LIMIT each. Small
// writes (an echo, a prompt: SMALL_OUTPUT_CHARS, the size the socket's worker
// lets overtake) go first whatever the bound, then the active window, then
// the others round robin. An inactive window still parses
// and acknowledges, so the program behind it is never stalled by the page;
// it only gets a smaller share while others flood. Output that arrives for an
// idle terminal (nothing waiting, nothing being parsed) is written at once,
// without waiting for a frame, so a keystroke's echo shows in the next frame.
//
// Nothing bound for an emulator is dropped, and writes never split a UTF-16
// surrogate pair. The emulator's parser is a stream parser, so a write may
// end inside an escape sequence.

import { SMALL_OUTPUT_CHARS } from "../bridge/deliveryQueue";

export const EARLY_OUTPUT_LIMIT = 200_000;
/** Characters all emulators together may have been given and not yet parsed.
 * Each emulator parses its backlog in tasks of its own, and a task that
 * writes an echo waits behind theirs: this bounds that wait to about a frame
 * however many terminals flood. It also bounds what one frame hands over. */
export const PAGE_IN_FLIGHT_LIMIT = 128 * 1024;
/** Characters one emulator may have been given and not yet parsed: less than
 * the page's, so the active window's flood leaves the others a share. */
export const SINK_IN_FLIGHT_LIMIT = 96 * 1024;
/** The emulator parses a written string in one go before it checks its time
 * budget: slices let it yield between them. */
export const WRITE_SLICE = 16_384;
/** Parsed output is acknowledged once this many bytes have built up, and
 * otherwise at the next frame. */
export const ACK_STEP_BYTES = 64 * 1024;
/** RIS: the emulator's full reset, screen, scrollback and modes. */
export const FULL_RESET = "\x1bc";

/** The part of an xterm.js Terminal a sink uses. */
export interface Emulator {
  write(data: string, parsed?: () => void): void;
}

export interface FrameScheduler {
  request(callback: () => void): number;
  cancel(handle: number): void;
}

export type SinkDiagnostics = {
  /** A page log line (the core's standard output). */
  log(line: string): void;
  /** A developer's console line. */
  trace(line: string): void;
};

/** Tells the core how far the page has parsed a session's output. */
export type Acknowledge = (sessionId: string, offset: number) => void;

/** Where a chunk received ends in a pending string, and the core's byte count there. */
type OffsetMark = { at: number; offset: number };

type TerminalSink = {
  sessionId: string;
  term: Emulator;
  /** The text received and not yet handed to the emulator. */
  pending: string;
  /** The ends of the chunks in `pending`, in order: a write acknowledges the last one it reaches. */
  marks: OffsetMark[];
  active: boolean;
  inFlight: number;
  /** The end offset of the last chunk received. */
  receivedOffset: number | undefined;
};

type AckState = { parsed: number; sent: number };

export class SinkRegistry {
  private readonly sinks = new Map<string, TerminalSink>();
  private readonly earlyOutput = new Map<string, { text: string; endOffset: number | undefined }>();
  // Sessions whose window was closed: a closing shell may still print, and
  // holding that for a window that will never come would only cost memory.
  private readonly closed = new Set<string>();
  // Sessions taken back from the core whose windows are not there yet: their
  // replayed output is kept whole (the core bounds it), never cut.
  private readonly replaying = new Set<string>();
  private readonly acks = new Map<string, AckState>();
  private readonly parsedWaiters = new Map<string, { offset: number; resolve: () => void }[]>();
  private frame: number | null = null;
  private rotation = 0;

  constructor(
    private readonly frames: FrameScheduler,
    private readonly diagnostics: SinkDiagnostics,
    private readonly acknowledge: Acknowledge = () => {},
  ) {}

  /** A chunk of a session's output; `endOffset` is the core's byte count up to its end. */
  receive(sessionId: string, data: string, endOffset?: number): void {
    const sink = this.sinks.get(sessionId);
    if (!sink) {
      if (this.closed.has(sessionId)) {
        // Nobody will ever parse it: count it as taken.
        this.noteParsed(sessionId, endOffset);
        return;
      }
      this.diagnostics.trace("[IPC] Received data for non-existent terminal " + sessionId);
      // Held unacknowledged: the core stops at its high mark until the window
      // comes and parses it. What the cap cuts off is covered by the later
      // offset. A replay is never cut: the core bounds it.
      const held = (this.earlyOutput.get(sessionId)?.text ?? "") + data;
      const cut = held.length > EARLY_OUTPUT_LIMIT && !this.replaying.has(sessionId);
      this.earlyOutput.set(sessionId, {
        text: cut ? cutFront(held, held.length - EARLY_OUTPUT_LIMIT) : held,
        endOffset,
      });
      return;
    }
    if (endOffset !== undefined) sink.receivedOffset = endOffset;
    if (sink.pending.length === 0 && sink.inFlight === 0) {
      // An idle terminal: write now rather than a frame later.
      this.diagnostics.log("xterm write len=" + data.length);
      this.writeSlices(sink, data, endOffset === undefined ? [] : [{ at: data.length, offset: endOffset }]);
      return;
    }
    append(sink, data, endOffset);
    this.diagnostics.trace(`[IPC] Terminal ${sessionId} chunk=${data.length} buffer=${sink.pending.length}`);
    this.requestFrame();
  }

  /** Keeps all output of `sessionId` until its window registers: a replay is coming. */
  expectReplay(sessionId: string): void {
    this.replaying.add(sessionId);
    this.closed.delete(sessionId);
  }

  /**
   * The session's output starts again from the core's record (the page
   * reconnected): what has not reached the emulator yet is dropped, and the
   * emulator is reset before the replay, so nothing shows twice.
   */
  restart(sessionId: string): void {
    this.earlyOutput.delete(sessionId);
    // The replay's offsets start below what was acknowledged on the old
    // connection; the core counts them as unacknowledged again.
    this.acks.delete(sessionId);
    const sink = this.sinks.get(sessionId);
    if (!sink) return;
    sink.pending = FULL_RESET;
    sink.marks = [];
    sink.receivedOffset = undefined;
    this.requestFrame();
  }

  registerSink(sessionId: string, term: Emulator): void {
    this.replaying.delete(sessionId);
    const existing = this.sinks.get(sessionId);
    const sink: TerminalSink = {
      sessionId,
      term,
      pending: existing?.pending ?? "",
      marks: existing?.marks ?? [],
      active: true,
      inFlight: 0,
      receivedOffset: existing?.receivedOffset,
    };
    this.sinks.set(sessionId, sink);
    const early = this.earlyOutput.get(sessionId);
    if (early !== undefined) {
      this.earlyOutput.delete(sessionId);
      const shift = early.text.length;
      sink.marks = [
        ...(early.endOffset === undefined ? [] : [{ at: shift, offset: early.endOffset }]),
        ...sink.marks.map((mark) => ({ at: mark.at + shift, offset: mark.offset })),
      ];
      sink.pending = early.text + sink.pending;
      sink.receivedOffset ??= early.endOffset;
    }
    if (sink.pending.length > 0) this.requestFrame();
  }

  /** Removes the sink of `sessionId`, only if it still belongs to `term` when given. */
  unregisterSink(sessionId: string, term?: Emulator): void {
    const sink = this.sinks.get(sessionId);
    if (!sink || (term && sink.term !== term)) return;
    this.sinks.delete(sessionId);
    // Its unwritten text is discarded and its emulator gone: acknowledge all
    // of it, so the core goes on.
    this.noteParsed(sessionId, sink.receivedOffset);
  }

  /** The active window's output goes before the others'. */
  setSinkActive(sessionId: string, active: boolean): void {
    const sink = this.sinks.get(sessionId);
    if (!sink) return;
    sink.active = active;
    if (sink.pending.length > 0) this.requestFrame();
  }

  /** Schedules a frame for the session's waiting output, if any. */
  scheduleFlush(sessionId: string): void {
    if ((this.sinks.get(sessionId)?.pending.length ?? 0) > 0) this.requestFrame();
  }

  /** Drops what is held for a session whose window has closed, now and later. */
  forgetSession(sessionId: string): void {
    this.closed.add(sessionId);
    const early = this.earlyOutput.get(sessionId);
    this.earlyOutput.delete(sessionId);
    this.noteParsed(sessionId, early?.endOffset);
    this.resolveWaiters(sessionId, Infinity);
  }

  /**
   * Resolves once the emulator of `sessionId` has parsed its output up to
   * `offset` (the core's count), or once nobody ever will: its window has
   * closed. What arrives meanwhile for an emulator still parsing is written
   * at the scheduler's pace; this only tells when it is done.
   */
  whenParsed(sessionId: string, offset: number): Promise<void> {
    if (this.closed.has(sessionId) || (this.acks.get(sessionId)?.parsed ?? 0) >= offset) return Promise.resolve();
    return new Promise((resolve) => {
      const waiting = this.parsedWaiters.get(sessionId) ?? [];
      waiting.push({ offset, resolve });
      this.parsedWaiters.set(sessionId, waiting);
    });
  }

  hasSink(sessionId: string): boolean {
    return this.sinks.has(sessionId);
  }

  earlyOutputOf(sessionId: string): string | undefined {
    return this.earlyOutput.get(sessionId)?.text;
  }

  bufferedLength(sessionId: string): number {
    return this.sinks.get(sessionId)?.pending.length ?? 0;
  }

  /** Characters of all sinks waiting for their emulators or being parsed. */
  pendingLength(): number {
    let total = 0;
    for (const sink of this.sinks.values()) total += sink.pending.length + sink.inFlight;
    return total;
  }

  private requestFrame(): void {
    if (this.frame !== null) return;
    this.frame = this.frames.request(() => {
      this.frame = null;
      this.runFrame();
    });
  }

  /** One frame's share of output, within what the emulators may have unparsed. */
  private runFrame(): void {
    const waiting = [...this.sinks.values()].filter((sink) => sink.pending.length > 0);
    let inFlight = 0;
    for (const sink of this.sinks.values()) inFlight += sink.inFlight;
    let budget = PAGE_IN_FLIGHT_LIMIT - inFlight;
    const small = waiting.filter((sink) => sink.pending.length <= SMALL_OUTPUT_CHARS);
    for (const sink of small) {
      budget -= sink.pending.length;
      this.writeFromPending(sink, sink.pending.length);
    }
    const large = waiting.filter((sink) => sink.pending.length > 0 && sink.inFlight < SINK_IN_FLIGHT_LIMIT);
    const start = large.length ? this.rotation++ % large.length : 0;
    const order = [...large.slice(start), ...large.slice(0, start)];
    order.sort((a, b) => Number(b.active) - Number(a.active));
    for (const sink of order) {
      if (budget <= 0) break;
      const share = Math.min(sink.pending.length, SINK_IN_FLIGHT_LIMIT - sink.inFlight, budget);
      budget -= share;
      this.writeFromPending(sink, share);
    }
    this.flushAcks();
    for (const sink of this.sinks.values()) if (sink.pending.length > 0) return this.requestFrame();
  }

  /** Writes up to `limit` characters from the front of the sink's pending text. */
  private writeFromPending(sink: TerminalSink, limit: number): void {
    const length = safeCut(sink.pending, limit);
    if (length === 0) return;
    const text = sink.pending.slice(0, length);
    const reached = sink.marks.findIndex((mark) => mark.at > length);
    const marks = reached === -1 ? sink.marks : sink.marks.slice(0, reached);
    sink.marks = reached === -1 ? [] : sink.marks.slice(reached).map((mark) => ({ at: mark.at - length, offset: mark.offset }));
    sink.pending = sink.pending.slice(length);
    this.diagnostics.log("xterm write len=" + length);
    this.writeSlices(sink, text, marks);
  }

  /**
   * Hands `text` to the emulator in slices of at most WRITE_SLICE characters;
   * each slice, once parsed, acknowledges the last mark it reaches.
   */
  private writeSlices(sink: TerminalSink, text: string, marks: OffsetMark[]): void {
    let start = 0;
    let next = 0;
    while (start < text.length) {
      const end = safeCut(text, start + WRITE_SLICE);
      let offset: number | undefined;
      while (next < marks.length && marks[next].at <= end) offset = marks[next++].offset;
      const length = end - start;
      sink.inFlight += length;
      sink.term.write(text.slice(start, end), () => this.parsed(sink, length, offset));
      start = end;
    }
  }

  private parsed(sink: TerminalSink, length: number, endOffset: number | undefined): void {
    sink.inFlight -= length;
    this.noteParsed(sink.sessionId, endOffset);
    if (sink.pending.length > 0 && this.sinks.get(sink.sessionId) === sink) this.requestFrame();
  }

  private noteParsed(sessionId: string, endOffset: number | undefined): void {
    if (endOffset === undefined) return;
    let state = this.acks.get(sessionId);
    if (!state) this.acks.set(sessionId, (state = { parsed: 0, sent: 0 }));
    if (endOffset <= state.parsed) return;
    state.parsed = endOffset;
    this.resolveWaiters(sessionId, endOffset);
    if (state.parsed - state.sent >= ACK_STEP_BYTES) this.sendAck(sessionId, state);
    else this.requestFrame();
  }

  private resolveWaiters(sessionId: string, parsed: number): void {
    const waiting = this.parsedWaiters.get(sessionId);
    if (!waiting) return;
    const left = waiting.filter((waiter) => waiter.offset > parsed);
    if (left.length) this.parsedWaiters.set(sessionId, left);
    else this.parsedWaiters.delete(sessionId);
    for (const waiter of waiting) if (waiter.offset <= parsed) waiter.resolve();
  }

  private flushAcks(): void {
    for (const [sessionId, state] of this.acks) if (state.parsed > state.sent) this.sendAck(sessionId, state);
  }

  private sendAck(sessionId: string, state: AckState): void {
    state.sent = state.parsed;
    this.acknowledge(sessionId, state.parsed);
  }
}

/** Adds a received chunk to the end of the sink's pending text. */
function append(sink: TerminalSink, data: string, endOffset: number | undefined): void {
  sink.pending += data;
  if (endOffset !== undefined) sink.marks.push({ at: sink.pending.length, offset: endOffset });
}

/** The largest cut at or below `at` that does not split a surrogate pair. */
function safeCut(text: string, at: number): number {
  if (at <= 0 || at >= text.length) return Math.max(0, Math.min(at, text.length));
  const code = text.charCodeAt(at - 1);
  return code >= 0xd800 && code <= 0xdbff ? at - 1 : at;
}

/** Drops `count` characters from the front, without leaving half a surrogate pair. */
function cutFront(text: string, count: number): string {
  const code = text.charCodeAt(count);
  return text.slice(code >= 0xdc00 && code <= 0xdfff ? count + 1 : count);
}
