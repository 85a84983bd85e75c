// The state of the page's link to one host, as a step function and a small
// observable around it. Title bars, the sidebar and the connect dialogs draw
// it; the link itself steps it as its socket comes and goes.

import { retryDelayMs } from "./backoff";

export type LinkState =
  | { kind: "idle" }
  /** `failures`: failed attempts in a row before this one. */
  | { kind: "connecting"; failures: number }
  | { kind: "connected" }
  /** Tries again by itself at `retryAt` (ms since the epoch); `error`: the reason, when one is known. */
  | { kind: "lost"; failures: number; retryAt: number; error: string | null }
  /** Does not try again by itself: trying again would fail the same way until the user acts. */
  | { kind: "failed"; error: string };

export type LinkEvent =
  | { kind: "connect" }
  | { kind: "open" }
  | { kind: "drop"; now: number; error?: string }
  | { kind: "refuse"; error: string };

export const IDLE: LinkState = { kind: "idle" };

/** `retryDelay`: the wait after `failures` failed attempts in a row. */
export function stepLink(state: LinkState, event: LinkEvent, retryDelay: (failures: number) => number = retryDelayMs): LinkState {
  switch (event.kind) {
    case "connect":
      if (state.kind === "connecting" || state.kind === "connected") return state;
      return { kind: "connecting", failures: state.kind === "lost" ? state.failures : 0 };
    case "open":
      return { kind: "connected" };
    case "drop": {
      // A drop of a working link starts the back-off again; a failed attempt doubles it.
      const failures = state.kind === "connecting" ? state.failures : 0;
      return { kind: "lost", failures: failures + 1, retryAt: event.now + retryDelay(failures), error: event.error ?? null };
    }
    case "refuse":
      return { kind: "failed", error: event.error };
  }
}

export const NOT_INSTALLED_PREFIX = "tessaloom-server is not installed on ";

/**
 * The core's refusals that trying again cannot cure: the server missing or
 * of another version, a name that is no host name. "cannot reach" is not one
 * of them: a network comes back.
 */
export function isLastingFailure(error: string): boolean {
  return (
    error.startsWith(NOT_INSTALLED_PREFIX) ||
    /^the server on .* speaks version .*; this Loomdeck needs /.test(error) ||
    / is not a host name: /.test(error)
  );
}

/** The host a "not installed" refusal names, or null for any other text. */
export function notInstalledHost(error: string): string | null {
  return error.startsWith(NOT_INSTALLED_PREFIX) ? error.slice(NOT_INSTALLED_PREFIX.length).trim() : null;
}

/** The line a lost or failed link's windows show; null while it works or is being made. */
export function linkNotice(host: string, state: LinkState, now: number): string | null {
  if (state.kind === "failed") return state.error;
  if (state.kind !== "lost") return null;
  const seconds = Math.max(0, Math.ceil((state.retryAt - now) / 1000));
  const notice = `connection to ${host} lost — reconnecting in ${seconds} s`;
  return state.error ? `${notice} (${state.error})` : notice;
}

/** One link's state, observable: `get` is stable between changes. */
export class LinkStatus {
  private state: LinkState = IDLE;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly retryDelay: (failures: number) => number = retryDelayMs) {}

  get = (): LinkState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  step(event: LinkEvent): LinkState {
    const next = stepLink(this.state, event, this.retryDelay);
    if (next !== this.state) {
      this.state = next;
      for (const listener of [...this.listeners]) listener();
    }
    return next;
  }
}
