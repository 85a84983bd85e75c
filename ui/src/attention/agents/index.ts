// The rules of every agent, and the agent a foreground program is.

import type { AgentKind } from "../../agents/agentKind";
import type { AgentRules } from "./agentRules";
import { claudeRules } from "./claude";
import { codexRules } from "./codex";
import { geminiRules } from "./gemini";

export const AGENT_RULES: readonly AgentRules[] = [claudeRules, codexRules, geminiRules];

export function rulesFor(kind: AgentKind): AgentRules {
  return AGENT_RULES.find((rules) => rules.kind === kind)!;
}

/** The agent the foreground program is, or null for any other program. */
export function agentOfProcess(name: string, cmdline: string): AgentKind | null {
  return AGENT_RULES.find((rules) => rules.isProcess(name, cmdline))?.kind ?? null;
}
