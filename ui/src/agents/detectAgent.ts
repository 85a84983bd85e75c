// Recognises an agent being started from the command line a user typed.

import type { AgentKind } from "./agentKind";

// Checked in this order; the first name the line starts with wins.
const AGENT_NAMES: readonly AgentKind[] = ["codex", "claude", "gemini"];

/**
 * The agent a typed line starts, or null. The name must be the whole line or
 * be followed by a blank, so "codexx" or "claude-dev" is some other program;
 * the comparison is case-sensitive because the shell's is.
 */
export function detectAgentCommand(line: string): AgentKind | null {
  const trimmed = line.trim();
  if (trimmed === "") return null;
  return AGENT_NAMES.find((name) => trimmed === name || trimmed.startsWith(name + " ")) ?? null;
}
