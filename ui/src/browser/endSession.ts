// Ends a core session whose window is gone. Output still in flight for it is
// dropped rather than kept for a window that will never come.

import { forgetSessionHost, invoke } from "./socket";
import { attention } from "./liveAttention";
import { sinks } from "./dataListener";

export async function endSession(sessionId: string): Promise<void> {
  sinks.forgetSession(sessionId);
  attention.forget(sessionId);
  try {
    // To the session's host: socket.ts routes session commands by session.
    await invoke("close_session", { id: sessionId });
  } catch (error) {
    console.error("close session failed", error);
  } finally {
    forgetSessionHost(sessionId);
  }
}
