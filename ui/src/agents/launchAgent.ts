// Starts an agent again in a restored terminal by writing its launch line straight
// into the session. Written to the session, not typed into the emulator, so
// the typed-line detector does not see it and no new binding starts.

import type { Invoke } from "../bridge/protocol";
import { agentLaunchLine } from "./agentLaunchLine";

export type LaunchAgent = (sessionId: string, kind: string | undefined, resumeId?: string) => Promise<void>;

export function createLaunchAgent(invoke: Invoke): LaunchAgent {
  return async (sessionId, kind, resumeId) => {
    if (!kind) return;
    try {
      await invoke("write_session", { id: sessionId, data: agentLaunchLine(kind, resumeId) + "\r" });
    } catch {
      // The terminal then simply shows a shell; the user can start the agent by hand.
    }
  };
}
