// The page's one listener for "terminal:data": every chunk of every session
// goes to the output store, then to its window's sink (or waits as early
// output until the window registers).

import { listen } from "../bridge";
import { addLog } from "../bridge/log";
import { appendOutput } from "./outputStore";
import { SinkRegistry, type FrameScheduler } from "./terminalSink";

export type TerminalData = { id: string; data: string };

const animationFrames: FrameScheduler = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle),
};

// Per-chunk traces go to console.debug: console.log is forwarded to a
// developer's collector with one HTTP request per call, which a flood of
// output cannot afford.
export const sinks = new SinkRegistry(animationFrames, {
  log: addLog,
  trace: (line) => console.debug(line),
});

export function handleTerminalData({ id, data }: TerminalData): void {
  addLog(`IPC_RECV ${id.slice(0, 5)} len=${data.length}`);
  appendOutput(id, data);
  sinks.receive(id, data);
}

let listening: Promise<void> | null = null;

/** Registers the shared listener once; openSession calls it before create_session. */
export function ensureDataListener(): Promise<void> {
  if (!listening) {
    listen<TerminalData>("terminal:data", (event) => handleTerminalData(event.payload));
    listening = Promise.resolve();
  }
  return listening;
}
