// Gemini CLI: a Node program named "gemini". It asks before a tool runs
// with a list of allow choices.

import { processIsAgent, screenAsks, screenShows, titleSaysWaiting, type AgentRules } from "./agentRules";

const QUESTION_PATTERNS = [/\bapply this change\b/i, /\ballow (once|always|execution)\b/i, /\bwaiting for user confirmation\b/i];

// Its busy line, drawn and animated while it works.
const WORKING_PATTERNS = [/\besc to cancel\b/i];

export const geminiRules: AgentRules = {
  kind: "gemini",
  isProcess: (name, cmdline) => processIsAgent(name, cmdline, "gemini", ["@google/gemini-cli"]),
  asksQuestion: (screen) => screenAsks(screen, QUESTION_PATTERNS, 8),
  showsWorking: (screen) => screenShows(screen, WORKING_PATTERNS),
  titleWaits: (title) => titleSaysWaiting(title, /\bgemini\b.*\b(confirm|waiting)\b/i),
};
