// The page's ways to the cores: one link per machine (bridgeLink.ts), this
// machine's a WebSocket on loopback, each other host's a socket on the same
// loopback bridge that the local core splices onto its ssh link there.
// `invoke` sends a command and resolves with its result or rejects with the
// core's exact text; `notify` sends a command that gets no reply (log lines,
// output acknowledgements); `listen` subscribes to an event of every link.
// Nothing else in the page touches a socket.
//
// `invoke` and `notify` here speak to this machine, except that a command
// on a session (write, resize, close, acknowledge) goes to the host the
// session lives on: session ids are random, so one names its host, and every
// caller that types into or resizes a terminal reaches the right machine
// without knowing it. `linkFor(host)` speaks to one host for the rest.

import { pageInstanceId } from "./instanceId";
import type { BridgeEvent, CommandName, EventName, HostHello } from "../bridge/protocol";
import { retryDelayMs } from "../hosts/backoff";
import { THIS_MACHINE } from "../hosts/hostName";
import { hostSocketUrl, localSocketUrl, type LinkAddress } from "../hosts/linkUrl";
import { passesFromHost } from "../hosts/hostEvents";
import { BridgeLink, startPump } from "./bridgeLink";

export type { BridgeEvent, CommandName, EventName, Invoke, Listen } from "../bridge/protocol";
export type { BridgeLink };

type Handler = (event: BridgeEvent<any>) => void;

declare global {
  interface Window {
    __LOOMDECK_BRIDGE__?: { token: string; port?: number; instance?: string };
  }
}

const handlers = new Map<string, Set<Handler>>();
let connectionSerial = 0;

function bridgeToken(): string {
  return window.__LOOMDECK_BRIDGE__?.token ?? new URLSearchParams(window.location.search).get("token") ?? "";
}

// The served page reaches the bridge where it came from; the desktop
// window's page comes from a scheme of its own and is told the port.
function bridgeHost(): string {
  const port = window.__LOOMDECK_BRIDGE__?.port;
  return port ? `127.0.0.1:${port}` : window.location.host;
}

function address(): LinkAddress {
  return { bridgeHost: bridgeHost(), token: bridgeToken(), instance: pageInstanceId() };
}

// Another host's core speaks to the page's listeners of its sessions only (hosts/hostEvents).
function deliverFromHost(message: BridgeEvent<unknown>): void {
  if (passesFromHost(message.event)) deliver(message);
}

function deliver(message: BridgeEvent<unknown>): void {
  const listeners = handlers.get(message.event);
  if (!listeners) return;
  for (const handler of listeners) handler(message);
}

// This machine's link tries again every second while anything listens, as
// the page always has: its core is on this machine and comes back quickly.
const LOCAL_RETRY_MS = 1000;

const localLink = new BridgeLink({
  host: THIS_MACHINE,
  prepare: async () => localSocketUrl(address()),
  deliver,
  keepsTrying: () => handlers.size > 0,
  retryDelay: () => LOCAL_RETRY_MS,
  nextConnection: () => ++connectionSerial,
  startPump,
});

const links = new Map<string, BridgeLink>([[THIS_MACHINE, localLink]]);

// The hosts the canvas has windows on: a lost host link keeps trying only
// while one of them needs it.
let hostsInUse: ReadonlySet<string> = new Set();

/** Tells the links which hosts the canvas has windows on; a lost one that is needed again resumes its back-off. */
export function setHostsInUse(hosts: ReadonlySet<string>): void {
  const before = hostsInUse;
  hostsInUse = hosts;
  for (const host of hosts) if (!before.has(host)) links.get(host)?.resumeRetry();
}
const linkListeners = new Set<(link: BridgeLink) => void>();

/**
 * The link to `host` ("" for this machine), made on first use. A host's link
 * connects on its first command: the local core makes its ssh link
 * (`connect_host`, whose refusal is the command's), then the page opens the
 * host's socket on the local bridge.
 */
export function linkFor(host: string): BridgeLink {
  let link = links.get(host);
  if (link) return link;
  link = new BridgeLink({
    host,
    prepare: async () => {
      await localLink.invoke<HostHello>("connect_host", { host });
      return hostSocketUrl(host, address());
    },
    deliver: deliverFromHost,
    keepsTrying: () => hostsInUse.has(host),
    retryDelay: retryDelayMs,
    nextConnection: () => ++connectionSerial,
    startPump,
  });
  links.set(host, link);
  for (const listener of [...linkListeners]) listener(link);
  return link;
}

/** The links made so far, this machine's first. */
export function allLinks(): BridgeLink[] {
  return [...links.values()];
}

/** Calls `listener` with each link made from now on. */
export function onNewLink(listener: (link: BridgeLink) => void): () => void {
  linkListeners.add(listener);
  return () => linkListeners.delete(listener);
}

// The host each session lives on, as far as the page has made or been given it.
const sessionHosts = new Map<string, string>();

/** Records the host a session lives on; openSession and the reattach do. */
export function noteSessionHost(sessionId: string, host: string): void {
  if (host === THIS_MACHINE) sessionHosts.delete(sessionId);
  else sessionHosts.set(sessionId, host);
}

export function forgetSessionHost(sessionId: string): void {
  sessionHosts.delete(sessionId);
}

/** The host of a session ("" for this machine or one the page does not know). */
export function sessionHost(sessionId: string): string {
  return sessionHosts.get(sessionId) ?? THIS_MACHINE;
}

// The commands on one session, named by `id`.
const SESSION_COMMANDS: ReadonlySet<CommandName> = new Set<CommandName>([
  "write_session",
  "resize_session",
  "close_session",
  "get_session_cwd",
  "ack_session",
]);

function linkOf(cmd: CommandName, args: Record<string, unknown> | undefined): BridgeLink {
  if (!SESSION_COMMANDS.has(cmd) || typeof args?.id !== "string") return localLink;
  return linkFor(sessionHost(args.id));
}

/** Where this machine's socket lives: in its worker, or on the main thread where no worker could start. */
export function socketPlace(): "worker" | "page" | null {
  return localLink.place();
}

/**
 * This machine's link's connection number (numbers are unique across
 * links); events carry the number of the connection they came on, so a
 * listener can tell the first message of a session on a new connection.
 */
export function currentConnection(): number {
  return localLink.currentConnection();
}

/**
 * Calls `handler` each time the page has connected again to this machine's
 * core after losing its connection (the core restarted its socket, a tunnel
 * dropped). The page reconnects by itself while anything listens.
 */
export function onReconnect(handler: () => void): () => void {
  return localLink.onReconnect(handler);
}

export function invoke<T = unknown>(
  cmd: CommandName,
  args?: Record<string, unknown>,
  options?: { onReply?: (value: T) => void },
): Promise<T> {
  return linkOf(cmd, args).invoke<T>(cmd, args, options);
}

/** Subscribes to an event of every link; the event names the host it came from. */
export function listen<T>(event: EventName, handler: (event: BridgeEvent<T>) => void): () => void {
  let listeners = handlers.get(event);
  if (!listeners) handlers.set(event, (listeners = new Set()));
  listeners.add(handler as Handler);
  void localLink.connect().catch(() => {});
  return () => {
    listeners!.delete(handler as Handler);
  };
}

export function notify(cmd: CommandName, args: Record<string, unknown>, options?: { now?: boolean }): void {
  linkOf(cmd, args).notify(cmd, args, options);
}
