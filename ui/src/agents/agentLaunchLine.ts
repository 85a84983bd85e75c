// The lines, typed into a shell, that start or resume each agent.

import type { AgentKind } from "./agentKind";

/**
 * The line (without its CR) that starts `kind`, resuming `resumeId` when one is
 * given. Any other kind gets Codex's lines.
 */
export function agentLaunchLine(kind: string, resumeId?: string): string {
  const resuming = resumeId !== undefined && resumeId !== "";
  switch (kind as AgentKind) {
    case "claude":
      return resuming ? "claude --resume " + resumeId : "claude";
    case "gemini":
      return resuming ? "gemini --resume " + resumeId : "gemini";
    default:
      return resuming ? "codex resume " + resumeId : "codex";
  }
}
