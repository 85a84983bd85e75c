// The page's one way to the core: a WebSocket on loopback. `invoke` sends a
// command and resolves with its result or rejects with the core's exact text;
// `listen` subscribes to an event. Nothing else in the page touches the socket.

import type { BridgeEvent, CommandName, EventName } from "./protocol";

export type { BridgeEvent, CommandName, EventName, Invoke, Listen } from "./protocol";

type Reply = { id: number | null; ok?: unknown; error?: string };
type EventMessage = { event: string; payload: unknown };
type Handler = (event: BridgeEvent<any>) => void;

declare global {
  interface Window {
    __LOOMDECK_BRIDGE__?: { token: string };
  }
}

const pending = new Map<number, { resolve: (value: any) => void; reject: (reason: string) => void }>();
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
  if (message.error !== undefined) call.reject(message.error);
  else call.resolve(message.ok ?? null);
}

function connect(): Promise<WebSocket> {
  if (opened) return opened;
  opened = new Promise((resolve, reject) => {
    const url = `ws://${window.location.host}/bridge?token=${encodeURIComponent(bridgeToken())}`;
    const ws = new WebSocket(url);
    ws.onopen = () => {
      socket = ws;
      resolve(ws);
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
    };
  });
  return opened;
}

export async function invoke<T = unknown>(cmd: CommandName, args?: Record<string, unknown>): Promise<T> {
  const ws = socket ?? (await connect());
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve, reject });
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
