// The one dialog about a host the page may show at a time: a host that
// refused or could not be reached when the user asked for a terminal there,
// or whose windows offer to install the server. Whoever meets the problem
// reports it; the dialog (components/HostProblemDialog) draws it.

import { useSyncExternalStore } from "react";
import { notInstalledHost } from "../hosts/linkState";
import { installHostServer } from "../browser/hostLinks";

/** `retry`: what the user asked for there, done again once the server is installed. */
export type HostProblem = { host: string; error: string; notInstalled: boolean; retry?: () => void };

let problem: HostProblem | null = null;
const listeners = new Set<() => void>();

function set(next: HostProblem | null): void {
  problem = next;
  for (const listener of [...listeners]) listener();
}

/** Shows `error` (the core's exact text) about `host`; "not installed" offers to install. */
export function reportHostProblem(host: string, error: string, retry?: () => void): void {
  set({ host, error, notInstalled: notInstalledHost(error) !== null, retry });
}

export function dismissHostProblem(): void {
  set(null);
}

export function useHostProblem(): HostProblem | null {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => problem,
  );
}

/**
 * Copies this Loomdeck's server to `host`, then connects its link again;
 * answers the path installed, or rejects with the core's exact text.
 */
export function installOnHost(host: string): Promise<string> {
  return installHostServer(host);
}
