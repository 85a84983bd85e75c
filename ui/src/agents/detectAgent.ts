// Recognises an agent being started from the line a user typed.

import { AGENT_KINDS, type AgentKind } from "./agentKind";

/**
 * The agent a typed line starts, or null. The name must be the whole line or
 * be followed by a blank, so "codexx" or "claude-dev" is some other program;
 * the comparison is case-sensitive because the shell's is.
 */
export function detectAgentLaunch(line: string): AgentKind | null {
  const trimmed = line.trim();
  if (trimmed === "") return null;
  // Checked in the list's order; the first name the line starts with wins.
  return AGENT_KINDS.find((name) => trimmed === name || trimmed.startsWith(name + " ")) ?? null;
}
