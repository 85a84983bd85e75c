// The host new terminals open on, as the user last picked it in the top
// bar: kept in the page's storage, so a reload and the next start keep it.
// A stored value that is no host name is this machine.

import { storedHost, THIS_MACHINE } from "./hostName";

export const HOST_CHOICE_KEY = "loomdeck.terminalHost";

type KeyValueStorage = { getItem(key: string): string | null; setItem(key: string, value: string): void };

export class HostChoice {
  private host: string;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly storage: KeyValueStorage | null) {
    let stored: string | null = null;
    try {
      stored = storage?.getItem(HOST_CHOICE_KEY) ?? null;
    } catch {
      // Storage switched off: this machine, and the pick lasts for the page.
    }
    this.host = storedHost(stored);
  }

  get = (): string => this.host;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  set = (host: string): void => {
    const next = storedHost(host);
    if (next === this.host) return;
    this.host = next;
    try {
      this.storage?.setItem(HOST_CHOICE_KEY, next === THIS_MACHINE ? "" : next);
    } catch {
      // Kept for the page only.
    }
    for (const listener of [...this.listeners]) listener();
  };
}

/**
 * The hosts the menu offers: this machine first, then the core's list (its
 * ssh config's aliases and the hosts linked since start) with the current
 * pick kept even when the list no longer has it.
 */
export function hostMenuEntries(listed: readonly { name: string; connected: boolean }[], picked: string): { name: string; connected: boolean }[] {
  const entries = [{ name: THIS_MACHINE, connected: true }, ...listed.filter((entry) => entry.name !== THIS_MACHINE)];
  if (picked !== THIS_MACHINE && !entries.some((entry) => entry.name === picked)) entries.push({ name: picked, connected: false });
  return entries;
}
