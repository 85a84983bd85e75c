// The page's one way to the core: a WebSocket on loopback. `invoke` sends a
// command and resolves with its result or rejects with the core's exact text;
// `notify` sends a command that gets no reply (log lines, output
// acknowledgements); `listen` subscribes to an event. Nothing else in the page
// touches the socket.

import { pageInstanceId } from "./instanceId";
import type { BridgeEvent, CommandName, EventName } from "./protocol";

export type { BridgeEvent, CommandName, EventName, Invoke, Listen } from "./protocol";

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
const utf8 = new TextDecoder();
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

// The served page reaches the bridge where it came from; the desktop
// window's page comes from a scheme of its own and is told the port.
function bridgeHost(): string {
  const port = window.__LOOMDECK_BRIDGE__?.port;
  return port ? `127.0.0.1:${port}` : window.location.host;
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
    // ack=1: this page acknowledges the terminal output it has parsed;
    // ack_frames=1: it reports the frames it has handled; binary=1: the
    // core's JSON comes in binary frames, which the browser hands over far
    // more cheaply than text frames, and is decoded here.
    const url =
      `ws://${bridgeHost()}/bridge?token=${encodeURIComponent(bridgeToken())}&ack=1&ack_frames=1&binary=1` +
      `&instance=${encodeURIComponent(pageInstanceId())}`;
    const ws = new WebSocket(url);
    ws.binaryType = "arraybuffer";
    ws.onopen = () => {
      socket = ws;
      handled.frames = 0;
      handled.bytes = 0;
      connectionNumber++;
      const again = everConnected;
      everConnected = true;
      resolve(ws);
      if (again) for (const handler of reconnectHandlers) handler();
    };
    ws.onmessage = (frame) => {
      const binary = typeof frame.data !== "string";
      const text = binary ? utf8.decode(frame.data as ArrayBuffer) : (frame.data as string);
      try {
        const parsed = JSON.parse(text);
        if (Array.isArray(parsed)) for (const message of parsed) dispatch(message);
        else dispatch(parsed);
      } finally {
        // Counted even when a listener throws: a frame never reported would
        // hold the core's output back for good.
        if (socket === ws) noteFrameHandled(binary ? (frame.data as ArrayBuffer).byteLength : text.length);
      }
    };
    ws.onclose = () => {
      socket = null;
      outbox.length = 0;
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

// The core holds other terminals' floods back while more than 96 KiB of what
// it sent has not been handled here, so that an echo never waits behind
// them: the frames handled are reported as soon as REPORT_BYTES have built
// up, and a few handled frames short of that soon after. The timer alone
// never holds the core back (what it waits for is far below the core's
// bound), so a page in the background, whose timers are slowed, still flows.
const REPORT_BYTES = 16 * 1024;
const REPORT_DELAY_MS = 5;
const handled = { frames: 0, bytes: 0, timer: null as ReturnType<typeof setTimeout> | null };

function reportHandledFrames(): void {
  if (handled.timer !== null) clearTimeout(handled.timer);
  handled.timer = null;
  if (handled.frames === 0) return;
  const count = handled.frames;
  handled.frames = 0;
  handled.bytes = 0;
  notify("ack_frames", { count }, { now: true });
}

/** `bytes`: the frame's size (for a text frame, its length in characters). */
function noteFrameHandled(bytes: number): void {
  handled.frames++;
  handled.bytes += bytes;
  if (handled.bytes >= REPORT_BYTES) reportHandledFrames();
  else handled.timer ??= setTimeout(reportHandledFrames, REPORT_DELAY_MS);
}

// Notifications wait for the next animation frame (or a short timer, for a
// page in the background, whose frames stop) and leave packed into one frame.
const outbox: string[] = [];
let outboxScheduled = false;
const OUTBOX_TIMEOUT_MS = 50;

function flushOutbox(): void {
  if (!outboxScheduled) return;
  outboxScheduled = false;
  if (!socket || outbox.length === 0) {
    outbox.length = 0;
    return;
  }
  const frame = outbox.length === 1 ? outbox[0] : `[${outbox.join(",")}]`;
  outbox.length = 0;
  socket.send(frame);
}

/**
 * Sends a command without id: carried out by the core, never answered, never
 * awaited. `now`: it leaves at once, with what waits before it, rather than
 * at the next frame (an acknowledgement the core may be waiting for).
 */
export function notify(cmd: CommandName, args: Record<string, unknown>, options?: { now?: boolean }): void {
  outbox.push(JSON.stringify({ cmd, args }));
  if (options?.now && socket) {
    outboxScheduled = true;
    flushOutbox();
    return;
  }
  if (outboxScheduled) return;
  outboxScheduled = true;
  if (socket) {
    requestAnimationFrame(flushOutbox);
    setTimeout(flushOutbox, OUTBOX_TIMEOUT_MS);
    return;
  }
  // Before the socket is open: send once it is. A closed bridge drops them:
  // notifications are best effort.
  connect().then(flushOutbox, flushOutbox);
}
