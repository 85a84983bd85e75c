// Feeds terminal output to the emulators. Each mounted terminal window has a
// sink: the text waiting for its emulator, written at most once per animation
// frame while the window is active. Output for a session without a sink waits
// as early output until the window registers.
//
// Nothing bound for an emulator is dropped. A sink holding more than
// SINK_BUFFER_LIMIT characters (an inactive window under a flood) writes them
// at once instead of cutting its buffer: a cut could split an escape sequence
// or lose a switch to the alternate screen, and the emulator would then draw
// the rest wrongly.

export const SINK_BUFFER_LIMIT = 200_000;
export const EARLY_OUTPUT_LIMIT = 200_000;
// The emulator parses a written string in one go before it checks its time
// budget, so one write of megabytes stalls the page for hundreds of
// milliseconds. Writing slices lets it yield between them.
export const WRITE_SLICE = 16_384;
// xterm.js throws away writes once 50 MB wait unparsed in it. Past this many
// characters in flight the sink keeps the text itself until the emulator has
// caught up.
export const MAX_IN_FLIGHT = 4_000_000;
// RIS: the emulator's full reset, screen, scrollback and modes.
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

type TerminalSink = {
  sessionId: string;
  term: Emulator;
  chunks: string[];
  length: number;
  raf: number | null;
  paused: boolean;
  inFlight: number;
};

export class SinkRegistry {
  private readonly sinks = new Map<string, TerminalSink>();
  private readonly earlyOutput = new Map<string, string>();
  // Sessions whose window was closed: a closing shell may still print, and
  // holding that for a window that will never come would only cost memory.
  private readonly closed = new Set<string>();
  // Sessions taken back from the core whose windows are not there yet: their
  // replayed output is kept whole (the core bounds it), never cut.
  private readonly replaying = new Set<string>();

  constructor(
    private readonly frames: FrameScheduler,
    private readonly diagnostics: SinkDiagnostics,
  ) {}

  receive(sessionId: string, data: string): void {
    const sink = this.sinks.get(sessionId);
    if (!sink) {
      if (this.closed.has(sessionId)) return;
      this.diagnostics.trace("[IPC] Received data for non-existent terminal " + sessionId);
      const held = (this.earlyOutput.get(sessionId) ?? "") + data;
      const cut = held.length > EARLY_OUTPUT_LIMIT && !this.replaying.has(sessionId);
      this.earlyOutput.set(sessionId, cut ? held.slice(-EARLY_OUTPUT_LIMIT) : held);
      return;
    }
    sink.chunks.push(data);
    sink.length += data.length;
    this.diagnostics.trace(`[IPC] Terminal ${sessionId} chunk=${data.length} buffer=${sink.length}`);
    if (sink.length > SINK_BUFFER_LIMIT) this.writeBuffered(sink);
    this.requestFlush(sink);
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
    const sink = this.sinks.get(sessionId);
    if (!sink) return;
    sink.chunks = [FULL_RESET];
    sink.length = FULL_RESET.length;
  }

  registerSink(sessionId: string, term: Emulator): void {
    this.replaying.delete(sessionId);
    const existing = this.sinks.get(sessionId);
    if (existing?.raf != null) this.frames.cancel(existing.raf);
    const sink: TerminalSink = { sessionId, term, chunks: [], length: 0, raf: null, paused: false, inFlight: 0 };
    this.sinks.set(sessionId, sink);
    const early = this.earlyOutput.get(sessionId);
    if (early !== undefined) {
      this.earlyOutput.delete(sessionId);
      sink.chunks.push(early);
      sink.length = early.length;
      this.scheduleFlush(sessionId);
    }
  }

  /** Removes the sink of `sessionId`, only if it still belongs to `term` when given. */
  unregisterSink(sessionId: string, term?: Emulator): void {
    const sink = this.sinks.get(sessionId);
    if (!sink || (term && sink.term !== term)) return;
    if (sink.raf !== null) this.frames.cancel(sink.raf);
    this.sinks.delete(sessionId);
  }

  setSinkPaused(sessionId: string, paused: boolean): void {
    const sink = this.sinks.get(sessionId);
    if (!sink) return;
    sink.paused = paused;
    if (!paused) this.scheduleFlush(sessionId);
  }

  scheduleFlush(sessionId: string): void {
    const sink = this.sinks.get(sessionId);
    if (sink) this.requestFlush(sink);
  }

  private requestFlush(sink: TerminalSink): void {
    if (sink.raf !== null || sink.paused || sink.length === 0) return;
    sink.raf = this.frames.request(() => {
      sink.raf = null;
      if (sink.length === 0 || sink.paused) return;
      this.writeBuffered(sink);
    });
  }

  /** Drops what is held for a session whose window has closed, now and later. */
  forgetSession(sessionId: string): void {
    this.closed.add(sessionId);
    this.earlyOutput.delete(sessionId);
  }

  hasSink(sessionId: string): boolean {
    return this.sinks.has(sessionId);
  }

  earlyOutputOf(sessionId: string): string | undefined {
    return this.earlyOutput.get(sessionId);
  }

  bufferedLength(sessionId: string): number {
    return this.sinks.get(sessionId)?.length ?? 0;
  }

  private writeBuffered(sink: TerminalSink): void {
    if (sink.inFlight >= MAX_IN_FLIGHT) return; // The parse callbacks write it.
    const text = sink.chunks.length === 1 ? sink.chunks[0] : sink.chunks.join("");
    sink.chunks = [];
    sink.length = 0;
    this.diagnostics.log("xterm write len=" + text.length);
    for (let start = 0; start < text.length; start += WRITE_SLICE) {
      const slice = text.slice(start, start + WRITE_SLICE);
      sink.inFlight += slice.length;
      sink.term.write(slice, () => this.parsed(sink, slice.length));
    }
  }

  private parsed(sink: TerminalSink, length: number): void {
    const wasFull = sink.inFlight >= MAX_IN_FLIGHT;
    sink.inFlight -= length;
    if (!wasFull || sink.inFlight >= MAX_IN_FLIGHT || this.sinks.get(sink.sessionId) !== sink) return;
    // The emulator has caught up: pass on what waited meanwhile.
    if (sink.length > SINK_BUFFER_LIMIT) this.writeBuffered(sink);
    else this.requestFlush(sink);
  }
}
