// React's view of the page's links to other hosts: a host's link state, the
// seconds ticking down to its next attempt, the way to try at once, and the
// pick and list of hosts for new terminals.

import { useEffect, useState, useSyncExternalStore } from "react";
import { linkFor } from "../browser/socket";
import { hostList, terminalHost } from "../browser/hostLinks";
import type { HostEntry } from "../bridge/protocol";
import type { LinkState } from "../hosts/linkState";

const CONNECTED: LinkState = { kind: "connected" };
const staticStore = { subscribe: () => () => {}, get: () => CONNECTED };

/** The state of `host`'s link; this machine's always reads connected here (its own loss is the page's). */
export function useLinkState(host: string | undefined): LinkState {
  const status = host ? linkFor(host).status : staticStore;
  return useSyncExternalStore(status.subscribe, status.get);
}

/** Tries `host`'s link again now. */
export function reconnectHost(host: string): void {
  linkFor(host).reconnectNow();
}

/** The time, renewed every second while `ticking`. */
export function useNow(ticking: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!ticking) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [ticking]);
  return now;
}

/** The host new terminals open on ("" for this machine), and the way to change it. */
export function useTerminalHost(): [string, (host: string) => void] {
  const host = useSyncExternalStore(terminalHost.subscribe, terminalHost.get);
  return [host, terminalHost.set];
}

/** The core's hosts, current. */
export function useHostList(): readonly HostEntry[] {
  return useSyncExternalStore(hostList.subscribe, hostList.get);
}
