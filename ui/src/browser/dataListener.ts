// The page's one listener for "terminal:data": every chunk of every session,
// on whichever host, goes to the output store, then to its window's sink (or
// waits as early output until the window registers). Acknowledgements go back
// to the session's host (socket.ts routes them by session).

import { allLinks, currentConnection, listen, noteSessionHost, notify } from "./socket";
import { addDebugLog, addLog } from "./log";
import { attention, listenForAttention } from "./liveAttention";
import { appendOutput, outputStore } from "../terminal/outputStore";
import { SinkRegistry, type FrameScheduler } from "../terminal/terminalSink";
import { TraceLines } from "../terminal/traceLines";

const TRACE_TIMEOUT_MS = 100;

/** The page's one packer: console.debug, once per frame. */
const pageTrace = new TraceLines(
  (text) => console.debug(text),
  (flush) => {
    requestAnimationFrame(flush);
    setTimeout(flush, TRACE_TIMEOUT_MS);
  },
);

/** `offset`: the session's UTF-8 bytes of output up to the end of `data`. */
export type TerminalData = { id: string; data: string; offset?: number };

// Animation frames, with a timer behind them: a page in the background gets
// no frames, and its terminals must still parse and acknowledge.
const FRAME_FALLBACK_MS = 100;
const animationFrames: FrameScheduler = {
  request: (callback) => {
    let done = false;
    const once = () => {
      if (done) return;
      done = true;
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      callback();
    };
    const frame = requestAnimationFrame(once);
    const timer = setTimeout(once, FRAME_FALLBACK_MS);
    return frame;
  },
  cancel: (handle) => cancelAnimationFrame(handle),
};

// Per-chunk traces go to console.debug, packed per frame: console.log is
// forwarded to a developer's collector with one HTTP request per call, and
// every console call is a message to an attached inspector, which a flood of
// output cannot afford.
export const sinks = new SinkRegistry(
  animationFrames,
  {
    log: (line) => addDebugLog(() => line),
    trace: (line) => pageTrace.add(line),
  },
  (id, offset) => notify("ack_session", { id, offset }, { now: true }),
);

// The connection each session's output last came on. On a new connection a
// session's output starts with the core's replay of its recent output.
const lastConnection = new Map<string, number>();

let chunksReceived = 0;
/** How many chunks of output have arrived so far: a cheap way to tell that a screen may have changed. */
export function outputChunkCount(): number {
  return chunksReceived;
}

export function handleTerminalData({ id, data, offset }: TerminalData, connection = currentConnection()): void {
  addDebugLog(() => `IPC_RECV ${id.slice(0, 5)} len=${data.length}`);
  chunksReceived++;
  const previous = lastConnection.get(id);
  if (previous !== connection) {
    lastConnection.set(id, connection);
    if (previous !== undefined) {
      outputStore.clear(id);
      sinks.restart(id);
    }
  }
  appendOutput(id, data);
  attention.output(id, data);
  sinks.receive(id, data, offset);
}

/**
 * Resolves once the emulators have parsed every byte of output that each
 * host's core had handed this page when asked, or after `limitMs` with what
 * they have by then. A save of the screens that must show what the terminals
 * printed (the window closing) waits for it: that output may still be on its
 * way, or waiting for its emulator.
 */
export async function outputParsedSoFar(limitMs: number): Promise<void> {
  const caughtUp = Promise.all(
    allLinks().map(async (link) => {
      let offsets: Record<string, number>;
      try {
        offsets = await link.invoke<Record<string, number>>("output_offsets");
      } catch (error) {
        // A host whose server predates the command, or a lost link: its
        // screens are saved as they are.
        addLog(`output of ${link.host || "this machine"} not awaited: ${error instanceof Error ? error.message : String(error)}`);
        return;
      }
      await Promise.all(Object.entries(offsets).map(([id, offset]) => sinks.whenParsed(id, offset)));
    }),
  );
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => (timer = setTimeout(resolve, limitMs)));
  await Promise.race([caughtUp, limit]);
  clearTimeout(timer);
}

let listening: Promise<void> | null = null;

/** Registers the shared listener once; openSession calls it before create_session. */
export function ensureDataListener(): Promise<void> {
  if (!listening) {
    listen<TerminalData>("terminal:data", (event) => {
      if (event.host) noteSessionHost(event.payload.id, event.host);
      handleTerminalData(event.payload, event.connection ?? currentConnection());
    });
    listenForAttention();
    listening = Promise.resolve();
  }
  return listening;
}
