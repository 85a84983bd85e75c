// What an agent's own hook said about the terminal it runs in, relayed by
// `tessaloom ctl hook` as the request "hook": which agent session runs there,
// and whether the agent waits for the user or finished its turn. These are
// exact where the screen rules and the store guess, so they go straight to
// the binding and to the attention state; the screen rules stay for agents
// without hooks.

import { isAgentKind, type AgentKind } from "../agents/agentKind";
import { resolveTarget, terminalList, type CanvasWindowLike, type Terminal } from "../canvas/terminalOperations";

export type AgentHookEvent = "session" | "waiting" | "done";

export type AgentHookSignal = {
  agent: AgentKind;
  event: AgentHookEvent;
  /** The agent's own session (or Codex thread) id, where the event gave one. */
  sessionId?: string;
  /** What the agent says while it waits: its notification's text. */
  message?: string;
};

/** Where a signal goes: the binding and the attention tracker's entry points. */
export type AgentHookTargets = {
  bindExactly: (windowId: string, kind: AgentKind, sessionId: string) => void;
  agentSaid: (sessionId: string, attention: "waiting" | "done", message: string) => void;
};

const EVENTS: readonly string[] = ["session", "waiting", "done"];

/** The signal in a request's args, or the reason it is not one. */
export function readAgentHookSignal(args: Record<string, unknown>): AgentHookSignal | string {
  const { agent, event, sessionId, message } = args;
  if (!isAgentKind(agent)) return `unknown agent "${String(agent)}"`;
  if (typeof event !== "string" || !EVENTS.includes(event)) return `unknown agent event "${String(event)}"`;
  const signal: AgentHookSignal = { agent, event: event as AgentHookEvent };
  if (typeof sessionId === "string" && sessionId !== "") signal.sessionId = sessionId;
  if (typeof message === "string") signal.message = message;
  return signal;
}

/** The hook's terminal: by its session id (LOOMDECK_TERMINAL) or window id only, never by name or number. */
export function hookTerminal(windows: CanvasWindowLike[], terminal: unknown): Terminal | null {
  return typeof terminal === "string" ? resolveTarget(terminalList(windows), { id: terminal }) : null;
}

export function applyAgentHookSignal(terminal: Terminal, signal: AgentHookSignal, targets: AgentHookTargets): void {
  if (signal.sessionId) targets.bindExactly(terminal.id, signal.agent, signal.sessionId);
  if (signal.event !== "session") targets.agentSaid(terminal.sessionId, signal.event, signal.message ?? "");
}
