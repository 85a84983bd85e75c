// The page's one way to the core: a WebSocket on loopback. `invoke` sends a
// command and resolves with its result or rejects with the core's exact text;
// `notify` sends a command that gets no reply (log lines, output
// acknowledgements); `listen` subscribes to an event. Nothing else in the page
// touches the socket.
//
// The socket itself lives in a worker (socketPump.ts), which receives,
// decodes and parses frames off the main thread and hands the messages over
// in batches. Where a worker cannot start, the same pump runs on the main
// thread behind a MessageChannel, so the page behaves the same either way.

import { pageInstanceId } from "./instanceId";
import type { CoreMessage } from "../bridge/deliveryQueue";
import type { BridgeEvent, CommandName, EventName } from "../bridge/protocol";
import { SocketPump, type FromPump, type ToPump } from "./socketPump";

export type { BridgeEvent, CommandName, EventName, Invoke, Listen } from "../bridge/protocol";

type Reply = { id: number | null; ok?: unknown; error?: string };
type EventMessage = { event: string; payload: unknown };
type Handler = (event: BridgeEvent<any>) => void;

declare global {
  interface Window {
    __LOOMDECK_BRIDGE__?: { token: string; port?: number; instance?: string };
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
let isOpen = false;
let opened: Promise<void> | null = null;
let openWaiter: { resolve: () => void; reject: (reason: string) => void } | null = null;

function bridgeToken(): string {
  return window.__LOOMDECK_BRIDGE__?.token ?? new URLSearchParams(window.location.search).get("token") ?? "";
}

// The served page reaches the bridge where it came from; the desktop
// window's page comes from a scheme of its own and is told the port.
function bridgeHost(): string {
  const port = window.__LOOMDECK_BRIDGE__?.port;
  return port ? `127.0.0.1:${port}` : window.location.host;
}

type PumpPort = { postMessage(request: ToPump): void };

let pump: PumpPort | null = null;
let pumpPlace: "worker" | "page" | null = null;

/** Where the page's socket lives: in its worker, or on the main thread where no worker could start. */
export function socketPlace(): "worker" | "page" | null {
  return pumpPlace;
}

function toPump(request: ToPump): void {
  pump ??= startPump();
  pump.postMessage(request);
}

/** The pump on the main thread, as if it were a worker. */
function pumpInThread(): PumpPort {
  pumpPlace = "page";
  const channel = new MessageChannel();
  const inThread = new SocketPump((message) => channel.port2.postMessage(message));
  channel.port2.onmessage = (event: MessageEvent<ToPump>) => inThread.handle(event.data);
  channel.port1.onmessage = (event: MessageEvent<FromPump>) => fromPump(event.data);
  return channel.port1;
}

function startPump(): PumpPort {
  if (typeof Worker === "undefined") return pumpInThread();
  let worker: Worker;
  try {
    worker = new Worker(new URL("./socketWorker.ts", import.meta.url), { type: "module" });
  } catch (error) {
    console.error("bridge: no socket worker, the socket stays on the page's thread:", error);
    return pumpInThread();
  }
  // Until the worker first answers, what the page asked is kept: a worker
  // whose script cannot load reports an error, and the pump on the main
  // thread is then asked the same.
  let asked: ToPump[] | null = [];
  let target: PumpPort = worker;
  pumpPlace = "worker";
  worker.onmessage = (event: MessageEvent<FromPump>) => {
    asked = null;
    fromPump(event.data);
  };
  worker.onerror = (event) => {
    if (asked === null) return;
    event.preventDefault();
    console.error("bridge: the socket worker did not start, the socket stays on the page's thread:", event.message);
    worker.terminate();
    const replay = asked;
    asked = null;
    target = pumpInThread();
    for (const request of replay) target.postMessage(request);
  };
  return {
    postMessage(request) {
      asked?.push(request);
      target.postMessage(request);
    },
  };
}

function fromPump(message: FromPump): void {
  switch (message.kind) {
    case "open":
      return onOpen();
    case "close":
      return onClose();
    case "batch":
      return deliverBatch(message.messages);
  }
}

function onOpen(): void {
  isOpen = true;
  connectionNumber++;
  const again = everConnected;
  everConnected = true;
  openWaiter?.resolve();
  openWaiter = null;
  if (again) for (const handler of reconnectHandlers) handler();
}

function onClose(): void {
  isOpen = false;
  outbox.length = 0;
  opened = null;
  for (const call of pending.values()) call.reject("bridge closed");
  pending.clear();
  openWaiter?.reject("bridge closed");
  openWaiter = null;
  scheduleReconnect();
}

/** Dispatches a batch in order; a listener that throws does not keep the rest from their listeners. */
function deliverBatch(messages: CoreMessage[]): void {
  let failure: { error: unknown } | null = null;
  for (const message of messages) {
    try {
      dispatch(message as Reply | EventMessage);
    } catch (error) {
      failure ??= { error };
    }
  }
  toPump({ kind: "handled" });
  if (failure) throw failure.error;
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
  // Runs before the messages that follow the reply in the same batch.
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

function connect(): Promise<void> {
  if (opened) return opened;
  opened = new Promise<void>((resolve, reject) => {
    openWaiter = { resolve, reject };
    // ack=1: this page acknowledges the terminal output it has parsed;
    // ack_frames=1: the pump reports the frames it has taken in; binary=1:
    // the core's JSON comes in binary frames, which the browser hands over
    // far more cheaply than text frames, and the pump decodes them.
    const url =
      `ws://${bridgeHost()}/bridge?token=${encodeURIComponent(bridgeToken())}&ack=1&ack_frames=1&binary=1` +
      `&instance=${encodeURIComponent(pageInstanceId())}`;
    toPump({ kind: "connect", url });
  });
  return opened;
}

export async function invoke<T = unknown>(
  cmd: CommandName,
  args?: Record<string, unknown>,
  options?: { onReply?: (value: T) => void },
): Promise<T> {
  if (!isOpen) await connect();
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve, reject, onReply: options?.onReply });
    toPump({ kind: "send", text: JSON.stringify(args === undefined ? { id, cmd } : { id, cmd, args }) });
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

// Notifications wait for the next animation frame (or a short timer, for a
// page in the background, whose frames stop) and leave packed into one frame.
const outbox: string[] = [];
let outboxScheduled = false;
const OUTBOX_TIMEOUT_MS = 50;

function flushOutbox(): void {
  if (!outboxScheduled) return;
  outboxScheduled = false;
  if (!isOpen || outbox.length === 0) {
    outbox.length = 0;
    return;
  }
  const frame = outbox.length === 1 ? outbox[0] : `[${outbox.join(",")}]`;
  outbox.length = 0;
  toPump({ kind: "send", text: frame });
}

/**
 * Sends a command without id: carried out by the core, never answered, never
 * awaited. `now`: it leaves at once, with what waits before it, rather than
 * at the next frame (an acknowledgement the core may be waiting for).
 */
export function notify(cmd: CommandName, args: Record<string, unknown>, options?: { now?: boolean }): void {
  outbox.push(JSON.stringify({ cmd, args }));
  if (options?.now && isOpen) {
    outboxScheduled = true;
    flushOutbox();
    return;
  }
  if (outboxScheduled) return;
  outboxScheduled = true;
  if (isOpen) {
    requestAnimationFrame(flushOutbox);
    setTimeout(flushOutbox, OUTBOX_TIMEOUT_MS);
    return;
  }
  // Before the socket is open: send once it is. A closed bridge drops them:
  // notifications are best effort.
  connect().then(flushOutbox, flushOutbox);
}
