// What one coding agent looks like from outside its terminal: the process it
// runs as, the screens on which it waits for the user, and the window titles
// it sets while it waits. One small module per agent holds its rules; they
// are rules of thumb, tested against captured-looking screens in ../fixtures.

import type { AgentKind } from "../../agents/agentKind";

export type AgentRules = {
  kind: AgentKind;
  /** Whether the foreground program (its name and command line) is this agent. */
  isProcess: (name: string, cmdline: string) => boolean;
  /** Whether the end of the screen shows the agent asking the user something. */
  asksQuestion: (screenTail: string) => boolean;
  /** Whether the end of the screen shows the agent busy (its "esc to interrupt" line), quiet or not. */
  showsWorking: (screenTail: string) => boolean;
  /** Whether a window title the agent set says it waits for the user. */
  titleWaits: (title: string) => boolean;
};

// Box borders that agents draw around their prompts and menus.
const BORDERS = /^[\s│┃║]+|[\s│┃║]+$/g;

/** The last `count` lines of `text` that hold more than blanks, without box borders. */
export function lastLines(text: string, count: number): string[] {
  return text
    .split("\n")
    .map((line) => line.replace(BORDERS, ""))
    .filter((line) => line.trim() !== "")
    .slice(-count);
}

// Said by any agent (and many programs) when they stop for an answer.
const COMMON_QUESTION_PATTERNS: readonly RegExp[] = [
  /\?\s*(\[[yn]\/[yn]\]|\([yn]\/[yn]\))?\s*$/i, // a line ending in a question mark, maybe with [y/N]
  /\[y\/n\]|\(y\/n\)|\byes\/no\b/i,
  /\bpress enter to (continue|confirm)\b/i,
];

// A line in an agent's input box, or the echo of one the user sent: the
// user's words, which may well end in a question mark. A numbered choice
// after the marker is a menu's selection, not the user's words.
const USER_LINE = /^\s*[❯›>]\s+(?!\d+\.)/;

/** Whether one of the last few lines is a question by the common patterns or `extra`. */
export function screenAsks(screenTail: string, extra: readonly RegExp[], lineCount = 6): boolean {
  return lastLines(screenTail, lineCount).some(
    (line) =>
      extra.some((pattern) => pattern.test(line)) ||
      (!USER_LINE.test(line) && COMMON_QUESTION_PATTERNS.some((pattern) => pattern.test(line))),
  );
}

/** Whether one of the last lines matches `patterns`: the agents draw their busy line just above the input box. */
export function screenShows(screenTail: string, patterns: readonly RegExp[], lineCount = 10): boolean {
  return lastLines(screenTail, lineCount).some((line) => patterns.some((pattern) => pattern.test(line)));
}

const COMMON_WAITING_TITLE = /\b(waiting for (you|input|approval)|needs? (your )?(input|approval|attention)|action required)\b/i;

export function titleSaysWaiting(title: string, extra?: RegExp): boolean {
  return COMMON_WAITING_TITLE.test(title) || (extra?.test(title) ?? false);
}

/**
 * Whether the program is `agent`: its name is the agent's, or it is a
 * runtime (node, bun, python) whose command line runs the agent's script.
 */
export function processIsAgent(name: string, cmdline: string, agent: string, packages: readonly string[] = []): boolean {
  if (name === agent) return true;
  const words = cmdline.split(" ");
  if (words.some((word) => word === agent || word.endsWith("/" + agent) || word.endsWith("/" + agent + ".js"))) return true;
  return packages.some((name) => cmdline.includes(name));
}
