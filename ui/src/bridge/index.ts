// The page's one way to the core: a WebSocket on loopback. `invoke` sends a
// command and resolves with its result or rejects with the core's exact text;
// `listen` subscribes to an event. Nothing else in the page touches the socket.

import { pageInstanceId } from "./instanceId";
import type { BridgeEvent, CommandName, EventName } from "./protocol";

export type { BridgeEvent, CommandName, EventName, Invoke, Listen } from "./protocol";

type Reply = { id: number | null; ok?: unknown; error?: string };
type EventMessage = { event: string; payload: unknown };
type Handler = (event: BridgeEvent<any>) => void;

declare global {
  interface Window {
    __LOOMDECK_BRIDGE__?: { token: string; instance?: string };
  }
}

type PendingCall = {
  resolve: (value: any) => void;
  reject: (reason: string) => void;
  onReply?: (value: any) => void;
};

const pending = new Map<number, PendingCall>();
const reconnectHandlers = new Set<() => void>();
let connectionNumber = 0;
let everConnected = false;
let reconnectTimer: ReturnType<typeof setTimeout> | null = null;
const RECONNECT_DELAY_MS = 1000;
const handlers = new Map<string, Set<Handler>>();
let nextId = 1;
let socket: WebSocket | null = null;
let opened: Promise<WebSocket> | null = null;

function bridgeToken(): string {
  return window.__LOOMDECK_BRIDGE__?.token ?? new URLSearchParams(window.location.search).get("token") ?? "";
}

function dispatch(message: Reply | EventMessage): void {
  if ("event" in message) {
    const listeners = handlers.get(message.event);
    if (!listeners) return;
    for (const handler of listeners) handler(message);
    return;
  }
  if (message.id === null) {
    console.error("bridge: " + message.error);
    return;
  }
  const call = pending.get(message.id);
  if (!call) return;
  pending.delete(message.id);
  if (message.error !== undefined) return call.reject(message.error);
  // Runs before the messages that follow the reply in the same frame.
  call.onReply?.(message.ok ?? null);
  call.resolve(message.ok ?? null);
}

/**
 * Counts the connections this page has opened; events carry the number of
 * the connection they came on, so a listener can tell the first message of
 * a session on a new connection.
 */
export function currentConnection(): number {
  return connectionNumber;
}

/**
 * Calls `handler` each time the page has connected again after losing its
 * connection (the core restarted its socket, a tunnel dropped). The page
 * reconnects by itself while anything listens.
 */
export function onReconnect(handler: () => void): () => void {
  reconnectHandlers.add(handler);
  return () => reconnectHandlers.delete(handler);
}

function scheduleReconnect(): void {
  if (reconnectTimer !== null || handlers.size === 0) return;
  reconnectTimer = setTimeout(() => {
    reconnectTimer = null;
    connect().catch(() => scheduleReconnect());
  }, RECONNECT_DELAY_MS);
}

function connect(): Promise<WebSocket> {
  if (opened) return opened;
  opened = new Promise((resolve, reject) => {
    const url =
      `ws://${window.location.host}/bridge?token=${encodeURIComponent(bridgeToken())}` +
      `&instance=${encodeURIComponent(pageInstanceId())}`;
    const ws = new WebSocket(url);
    ws.onopen = () => {
      socket = ws;
      connectionNumber++;
      const again = everConnected;
      everConnected = true;
      resolve(ws);
      if (again) for (const handler of reconnectHandlers) handler();
    };
    ws.onmessage = (frame) => {
      const parsed = JSON.parse(frame.data as string);
      if (Array.isArray(parsed)) for (const message of parsed) dispatch(message);
      else dispatch(parsed);
    };
    ws.onclose = () => {
      socket = null;
      opened = null;
      for (const call of pending.values()) call.reject("bridge closed");
      pending.clear();
      reject("bridge closed");
      scheduleReconnect();
    };
  });
  return opened;
}

export async function invoke<T = unknown>(
  cmd: CommandName,
  args?: Record<string, unknown>,
  options?: { onReply?: (value: T) => void },
): Promise<T> {
  const ws = socket ?? (await connect());
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve, reject, onReply: options?.onReply });
    ws.send(JSON.stringify(args === undefined ? { id, cmd } : { id, cmd, args }));
  });
}

export function listen<T>(event: EventName, handler: (event: BridgeEvent<T>) => void): () => void {
  let listeners = handlers.get(event);
  if (!listeners) handlers.set(event, (listeners = new Set()));
  listeners.add(handler as Handler);
  void connect().catch(() => {});
  return () => {
    listeners!.delete(handler as Handler);
  };
}
