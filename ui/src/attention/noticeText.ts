// The words of a notification about a terminal that needs the user, and of
// an exited shell's status.

import type { ShellExitStatus, TerminalAttention } from "./attentionState";

export type TerminalNotice = { terminalId: string; title: string; body: string };

export function noticeFor(terminalId: string, name: string, state: TerminalAttention): TerminalNotice {
  const program = state.process && state.process !== name ? ` (${state.process})` : "";
  const waiting = state.attention === "waiting";
  return {
    terminalId,
    title: `${name}${program} ${waiting ? "is waiting for you" : "is done"}`,
    body: state.message || (waiting ? "needs your attention" : "finished its turn"),
  };
}

// The signals a shell most often ends by; others go by number.
const SIGNAL_NAMES: Record<number, string> = { 1: "SIGHUP", 2: "SIGINT", 3: "SIGQUIT", 6: "SIGABRT", 9: "SIGKILL", 11: "SIGSEGV", 15: "SIGTERM" };

export function exitText(exit: ShellExitStatus | null): string {
  if (exit?.signal != null) {
    const name = SIGNAL_NAMES[exit.signal];
    return `Shell killed by signal ${exit.signal}${name ? ` (${name})` : ""}`;
  }
  if (exit?.code != null) return `Shell exited with status ${exit.code}`;
  return "Shell exited";
}

export const ATTENTION_LABELS = {
  idle: "idle",
  working: "working",
  waiting: "waiting",
  done: "done",
  exited: "exited",
} as const;
