// The coding agents the page recognises in its terminals.

// Stored in canvas documents as a window's `terminalKind`: these names never change.
export const AGENT_KINDS = ["codex", "claude", "gemini"] as const;

export type AgentKind = (typeof AGENT_KINDS)[number];

export function isAgentKind(value: unknown): value is AgentKind {
  return typeof value === "string" && (AGENT_KINDS as readonly string[]).includes(value);
}

/** What tracking reads and writes of a canvas window. */
export type TrackedWindow = {
  id: string;
  type: "terminal" | "file" | "diff";
  sessionId?: string;
  terminalKind?: AgentKind;
  resumeSessionId?: string;
  /** The git worktree the terminal works in: its agent's sessions are stored under that folder. */
  worktree?: { path: string };
  /** The machine the terminal runs on ("" or absent: this one): its agent's store is there. */
  host?: string;
  /** The terminal's current folder, as last read. */
  cwd?: string;
};

export type AgentFields = { terminalKind?: AgentKind; resumeSessionId?: string };
