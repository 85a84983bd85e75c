// Guesses which agent runs in a terminal from what it printed. Used for
// terminals where no agent command was seen being typed (for example one
// recalled from the shell's history).

import type { AgentKind } from "./agentKind";

// "gpt-" followed on the same line by "codex", as in a model name banner.
const CODEX_MODEL_LINE = /gpt-[^\n]*codex/i;
const CODEX_WORDS = ["openai codex", "tip:", "model:"];

/** Whether the text looks like the Codex agent's screen. */
export function matchesCodexBanner(text: string): boolean {
  const lower = text.toLowerCase();
  return (
    CODEX_WORDS.some((word) => lower.includes(word)) || CODEX_MODEL_LINE.test(text) || text.includes("Use /fork")
  );
}

/** Whether the text mentions Claude in any letter case. */
export function mentionsClaude(text: string): boolean {
  return text.toLowerCase().includes("claude");
}

/** The agent the output points to, testing Codex first, then Claude, then Gemini. */
export function sniffAgentKind(text: string): AgentKind | null {
  if (matchesCodexBanner(text)) return "codex";
  if (mentionsClaude(text)) return "claude";
  if (text.toLowerCase().includes("gemini")) return "gemini";
  return null;
}
