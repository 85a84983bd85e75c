// Claude Code: a Node program named "claude". It stops for permission with a
// numbered menu of choices under a question, and marks an idle input box
// with a prompt arrow.

import { processIsAgent, screenAsks, screenShows, titleSaysWaiting, type AgentRules } from "./agentRules";

const QUESTION_PATTERNS = [
  /^\s*[❯>]\s*1\.\s+yes\b/i, // the first choice of a permission menu, selected
  /\bdo you want to (proceed|make this edit|create|allow)\b/i,
];

// Its busy line, drawn and animated while it works.
const WORKING_PATTERNS = [/\besc to interrupt\b/i];

export const claudeRules: AgentRules = {
  kind: "claude",
  isProcess: (name, cmdline) => processIsAgent(name, cmdline, "claude", ["@anthropic-ai/claude-code"]),
  asksQuestion: (screen) => screenAsks(screen, QUESTION_PATTERNS, 8),
  showsWorking: (screen) => screenShows(screen, WORKING_PATTERNS),
  titleWaits: (title) => titleSaysWaiting(title, /\bclaude\b.*\b(waiting|permission)\b/i),
};
