// What the page does with other hosts besides talking to them: the host new
// terminals open on (kept in local storage), the core's list of hosts kept
// current, and copying this Loomdeck's server to a host that lacks it.

import type { HostEntry } from "../bridge/protocol";
import { HostChoice } from "../hosts/hostChoice";
import { invoke, linkFor, listen } from "./socket";

function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The page's one pick of the host new terminals open on. */
export const terminalHost = new HostChoice(pageStorage());

type HostList = { hosts: readonly HostEntry[] };

let hosts: readonly HostEntry[] = [];
let watching = false;
const listeners = new Set<() => void>();

function setHosts(next: readonly HostEntry[]): void {
  hosts = next;
  for (const listener of [...listeners]) listener();
}

/** The core's hosts (ssh config aliases, hosts linked since start); asked once, then kept current by `hosts:changed`. */
export const hostList = {
  get: (): readonly HostEntry[] => hosts,
  subscribe: (listener: () => void): (() => void) => {
    listeners.add(listener);
    if (!watching) {
      watching = true;
      listen<HostList>("hosts:changed", ({ payload, host }) => {
        // Only this machine's core has links to other hosts.
        if (!host && Array.isArray(payload?.hosts)) setHosts(payload.hosts);
      });
      void refreshHosts();
    }
    return () => {
      listeners.delete(listener);
    };
  },
};

/** Asks the core for its hosts again; a core without them (an older one) lists none. */
export async function refreshHosts(): Promise<void> {
  try {
    const answer = await invoke<HostList>("list_hosts");
    if (Array.isArray(answer?.hosts)) setHosts(answer.hosts);
  } catch (error) {
    console.warn("list_hosts failed", error);
  }
}

/**
 * Copies this Loomdeck's server to `host` (into ~/.local/bin there), then
 * connects again. Answers the path it was installed at; rejects with the
 * core's exact text.
 */
export async function installHostServer(host: string): Promise<string> {
  const { path } = await invoke<{ path: string }>("install_host_server", { host });
  linkFor(host).reconnectNow();
  return path;
}
