// Starts an agent again in a restored terminal by typing its launch line
// straight into the session. Written to the session, not typed into the
// emulator, so the typed-line detector does not see it and no new binding
// starts.

import { submitLine, type LinePort } from "../terminal/submitLine";
import { agentLaunchLine } from "./agentLaunchLine";

export type LaunchAgent = (sessionId: string, kind: string | undefined, resumeId?: string) => Promise<void>;

export function createLaunchAgent(port: LinePort): LaunchAgent {
  return async (sessionId, kind, resumeId) => {
    if (!kind) return;
    try {
      await submitLine(port, sessionId, agentLaunchLine(kind, resumeId));
    } catch {
      // The terminal then simply shows a shell; the user can start the agent by hand.
    }
  };
}
