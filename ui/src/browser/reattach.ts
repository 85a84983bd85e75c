// Taking the page instance's terminals back from a core: after a reload, a
// crash of the web process or a dropped connection, the sessions a core
// kept for this instance come back with their recent output. Each host's
// core keeps its own.

import { allLinks, linkFor, noteSessionHost, onNewLink, type BridgeLink } from "./socket";
import { ensureDataListener, sinks } from "./dataListener";

export type AttachedSession = { id: string; cols?: number; rows?: number; cwd?: string | null };

/**
 * Asks `host`'s core ("" for this machine) for this instance's detached
 * sessions. Their replayed output follows the answer at once, so each is
 * marked for a whole replay before any of it is handled.
 */
export async function attachSessions(host = ""): Promise<AttachedSession[]> {
  await ensureDataListener();
  return linkFor(host).invoke<AttachedSession[]>("attach_sessions", undefined, {
    onReply: (sessions) => {
      for (const session of sessions) {
        noteSessionHost(session.id, host);
        sinks.expectReplay(session.id);
      }
    },
  });
}

/**
 * While the page runs, a new connection of any link takes that host's
 * sessions back: their windows are still there, and the replay resets each
 * emulator first.
 */
export function reattachOnReconnect(): () => void {
  const watch = (link: BridgeLink) =>
    link.onReconnect(() => {
      attachSessions(link.host).catch((error) => console.warn(`reattach${link.host ? ` on ${link.host}` : ""} failed`, error));
    });
  const stops = allLinks().map(watch);
  const stopNew = onNewLink((link) => stops.push(watch(link)));
  return () => {
    stopNew();
    for (const stop of stops) stop();
  };
}
