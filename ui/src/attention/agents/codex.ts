// Codex: a program named "codex" (a Node launcher around a native binary).
// It asks for approval before running a command or applying a patch, with
// its choices keyed by letters.

import { processIsAgent, screenAsks, screenShows, titleSaysWaiting, type AgentRules } from "./agentRules";

const QUESTION_PATTERNS = [
  /\ballow (this )?(command|edit|patch)\b/i,
  /\bwould you like to (run|apply|make)\b/i,
  /\(y\)\s*yes\b.*\(n\)\s*no\b/i,
];

// Its busy line, drawn and animated while it works.
const WORKING_PATTERNS = [/\besc to interrupt\b/i];

export const codexRules: AgentRules = {
  kind: "codex",
  isProcess: (name, cmdline) => processIsAgent(name, cmdline, "codex", ["@openai/codex"]),
  asksQuestion: (screen) => screenAsks(screen, QUESTION_PATTERNS, 8),
  showsWorking: (screen) => screenShows(screen, WORKING_PATTERNS),
  titleWaits: (title) => titleSaysWaiting(title, /\bcodex\b.*\bapproval\b/i),
};
