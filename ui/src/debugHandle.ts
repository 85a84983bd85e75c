// A handle on the page's state for the browser tests and the throughput
// benchmark, which read it with page.evaluate. It changes nothing.

import type { Terminal } from "@xterm/xterm";
import type { CanvasStore } from "./canvas/canvasStore";
import { terminalWindowRenders } from "./components/TerminalWindow";
import { liveEmulators } from "./hooks/useTerminal";
import { getRecentOutput, type RecentOutput } from "./terminal/outputStore";
import { sinks } from "./browser/dataListener";
import type { CanvasWindow } from "./canvas/canvasWindow";
import type { Transform } from "./canvas/viewport";
import { socketPlace } from "./browser/socket";

export type DebugHandle = {
  getWindows: () => CanvasWindow[];
  getActiveId: () => string | null;
  getTransform: () => Transform;
  getRecentOutput: (sessionId: string, n?: number) => RecentOutput;
  emulator: (sessionId: string) => Terminal | undefined;
  /** The emulator's whole buffer as text, one line per row. */
  screenText: (sessionId: string) => string;
  /** Characters of output the page holds for its emulators or they are parsing. */
  pendingOutput: () => number;
  /** Where the page's socket lives (see browser/socket.ts). */
  socketPlace: () => "worker" | "page" | null;
  /** How many times a terminal window has rendered since the page loaded. */
  terminalWindowRenders: (windowId: string) => number;
};

declare global {
  interface Window {
    __loomdeck?: DebugHandle;
  }
}

export function installDebugHandle(canvas: CanvasStore): void {
  window.__loomdeck = {
    getWindows: canvas.getWindows,
    getActiveId: canvas.getActiveId,
    getTransform: canvas.getTransform,
    getRecentOutput,
    emulator: (sessionId) => liveEmulators.get(sessionId),
    screenText: (sessionId) => {
      const buffer = liveEmulators.get(sessionId)?.buffer.active;
      if (!buffer) return "";
      const rows: string[] = [];
      for (let row = 0; row < buffer.length; row++) rows.push(buffer.getLine(row)?.translateToString(true) ?? "");
      return rows.join("\n");
    },
    pendingOutput: () => sinks.pendingLength(),
    socketPlace,
    terminalWindowRenders: (windowId) => terminalWindowRenders.get(windowId) ?? 0,
  };
}
