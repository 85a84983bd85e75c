// Starts an agent again in a restored terminal by writing its command straight
// into the session. Written to the session, not typed into the emulator, so
// the command detector does not see it and no new binding starts.

import { agentCommand } from "./agentCommands";

export type Invoke = <T = unknown>(cmd: string, args: Record<string, unknown>) => Promise<T>;

export type LaunchAgent = (sessionId: string, kind: string | undefined, resumeId?: string) => Promise<void>;

export function createLaunchAgent(invoke: Invoke): LaunchAgent {
  return async (sessionId, kind, resumeId) => {
    if (!kind) return;
    try {
      await invoke("write_session", { id: sessionId, data: agentCommand(kind, resumeId) + "\r" });
    } catch {
      // The terminal then simply shows a shell; the user can start the agent by hand.
    }
  };
}
