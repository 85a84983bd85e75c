// Taking the page instance's terminals back from the core: after a reload,
// a crash of the web process or a dropped connection, the sessions the core
// kept for this instance come back with their recent output.

import { invoke, onReconnect } from "./socket";
import { ensureDataListener, sinks } from "./dataListener";

export type AttachedSession = { id: string; cols?: number; rows?: number; cwd?: string | null };

/**
 * Asks the core for this instance's detached sessions. Their replayed output
 * follows the answer at once, so each is marked for a whole replay before any
 * of it is handled.
 */
export async function attachSessions(): Promise<AttachedSession[]> {
  await ensureDataListener();
  return invoke<AttachedSession[]>("attach_sessions", undefined, {
    onReply: (sessions) => {
      for (const session of sessions) sinks.expectReplay(session.id);
    },
  });
}

/**
 * While the page runs, a new connection takes its sessions back: their
 * windows are still there, and the replay resets each emulator first.
 */
export function reattachOnReconnect(): () => void {
  return onReconnect(() => {
    attachSessions().catch((error) => console.warn("reattach failed", error));
  });
}
