// The coding agents the page recognises in its terminals.

export type AgentKind = "codex" | "claude" | "gemini";

/** What tracking reads and writes of a canvas window. */
export type TrackedWindow = {
  id: string;
  type: "terminal" | "file";
  sessionId?: string;
  terminalKind?: AgentKind;
  resumeSessionId?: string;
};

export type AgentFields = { terminalKind?: AgentKind; resumeSessionId?: string };
