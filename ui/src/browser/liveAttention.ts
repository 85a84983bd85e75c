// The page's one attention tracker. Terminal output reaches it through the
// shared data listener, the foreground program and the shell's end through
// their events; the canvas tells it who looks where (connectAttentionView).

import { listen } from "./socket";
import { AttentionTracker } from "../attention/attentionTracker";
import type { ShellExitStatus, TerminalAttention } from "../attention/attentionState";

export type AttentionView = {
  isLooking: (sessionId: string) => boolean;
  isInView: (sessionId: string) => boolean;
  notify: (sessionId: string, state: TerminalAttention) => void;
  /** The rows the terminal's emulator shows, or null without one. */
  screen: (sessionId: string) => string | null;
};

const NOBODY_LOOKING: AttentionView = { isLooking: () => false, isInView: () => true, notify: () => {}, screen: () => null };
let view = NOBODY_LOOKING;

export const attention = new AttentionTracker({
  now: () => Date.now(),
  isLooking: (sessionId) => document.hasFocus() && view.isLooking(sessionId),
  shouldNotify: (sessionId) => !document.hasFocus() || !view.isInView(sessionId),
  notify: (sessionId, state) => view.notify(sessionId, state),
  screen: (sessionId) => view.screen(sessionId),
});

/** Installs the canvas's view of who looks where; answers the uninstall. */
export function connectAttentionView(next: AttentionView): () => void {
  view = next;
  return () => {
    if (view === next) view = NOBODY_LOOKING;
  };
}

const TICK_MS = 500;
let listening = false;

/** Registers the event listeners and the quiet timer once, for the life of the page. */
export function listenForAttention(): void {
  if (listening) return;
  listening = true;
  listen<{ id: string; name: string; cmdline: string }>("terminal:process", ({ payload }) =>
    attention.process(payload.id, payload.name, payload.cmdline),
  );
  listen<{ id: string } & ShellExitStatus>("terminal:exit", ({ payload }) =>
    attention.exit(payload.id, { code: payload.code, signal: payload.signal }),
  );
  setInterval(() => attention.tick(), TICK_MS);
}
