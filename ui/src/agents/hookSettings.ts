// Loomdeck's hooks in the agents' own settings files, as the page offers
// them: each agent's state, the change shown before it is made, and the
// write of exactly that change (the core refuses it when the file changed
// since it was shown). The same change as `tessaloom ctl hooks`.

import type { Invoke } from "../bridge/protocol";
import { AGENT_KINDS, type AgentKind } from "./agentKind";

export type HookAction = "install" | "uninstall";

export type HookPreview = {
  agent: AgentKind;
  /** What people call the agent: "Claude Code". */
  title: string;
  file: string;
  /** False when the change is already made: installing finds our hooks there, uninstalling finds none. */
  changes: boolean;
  diff: string;
  /** Where the file as it is now will be kept; null when there is no file yet. */
  backup: string | null;
  fingerprint: string;
};

/** An agent's hooks: installed or not, or why its settings cannot be changed. */
export type HookStatus = { agent: AgentKind; installed: boolean; file: string; error?: undefined } | { agent: AgentKind; error: string };

export function previewHooks(invoke: Invoke, agent: AgentKind, action: HookAction): Promise<HookPreview> {
  return invoke<HookPreview>("preview_agent_hooks", { agent, action });
}

export async function applyHooks(invoke: Invoke, preview: HookPreview, action: HookAction): Promise<void> {
  await invoke("apply_agent_hooks", { agent: preview.agent, action, fingerprint: preview.fingerprint });
}

export function hookStatuses(invoke: Invoke): Promise<HookStatus[]> {
  return Promise.all(
    AGENT_KINDS.map(async (agent): Promise<HookStatus> => {
      try {
        const preview = await previewHooks(invoke, agent, "install");
        return { agent, installed: !preview.changes, file: preview.file };
      } catch (error) {
        return { agent, error: error instanceof Error ? error.message : String(error) };
      }
    }),
  );
}

export const AGENT_TITLES: Record<AgentKind, string> = { claude: "Claude Code", codex: "Codex", gemini: "Gemini CLI" };
