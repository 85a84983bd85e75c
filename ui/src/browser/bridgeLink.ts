// One socket of the page to one machine's core: this machine's `/bridge`, or
// a host's `/host`, which the local core splices onto its ssh link to that
// host's server. Each link owns its socket pump (a worker of its own where
// one can start), its calls waiting for replies, its notifications waiting
// for a frame, and its state (hosts/linkState), and it connects again by
// itself when it is lost. Its events go to the page's shared listeners,
// marked with its host (see socket.ts).

import type { CoreMessage } from "../bridge/protocol";
import type { BridgeEvent, CommandName } from "../bridge/protocol";
import { isLastingFailure, LinkStatus, type LinkState } from "../hosts/linkState";
import { SocketPump, type FromPump, type ToPump } from "./socketPump";

type Reply = { id: number | null; ok?: unknown; error?: string };
type EventMessage = { event: string; payload: unknown };

type PendingCall = {
  resolve: (value: any) => void;
  reject: (reason: string) => void;
  onReply?: (value: any) => void;
};

export type PumpPort = { postMessage(request: ToPump): void };

export type LinkSetup = {
  /** "" for this machine. */
  host: string;
  /** The socket's address; a host's link first has the local core make its ssh link. Rejects with the core's text. */
  prepare: () => Promise<string>;
  /** Hands every event of this link to the page's listeners. */
  deliver: (event: BridgeEvent<unknown>) => void;
  /** Whether a lost link tries again by itself now. */
  keepsTrying: () => boolean;
  /** The wait before the next attempt after `failures` failed ones in a row. */
  retryDelay: (failures: number) => number;
  /** A number for a new connection, unique among all links. */
  nextConnection: () => number;
  startPump: (fromPump: (message: FromPump) => void) => { port: PumpPort; place: "worker" | "page" };
};

// Notifications wait for the next animation frame (or a short timer, for a
// page in the background, whose frames stop) and leave packed into one frame.
const OUTBOX_TIMEOUT_MS = 50;

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class BridgeLink {
  readonly host: string;
  readonly status: LinkStatus;
  private readonly pending = new Map<number, PendingCall>();
  private readonly reconnectHandlers = new Set<() => void>();
  private nextId = 1;
  private connection = 0;
  private everConnected = false;
  private isOpen = false;
  private opened: Promise<void> | null = null;
  private openWaiter: { resolve: () => void; reject: (reason: string) => void } | null = null;
  private attempt = 0;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private pump: { port: PumpPort; place: "worker" | "page" } | null = null;
  private readonly outbox: string[] = [];
  private outboxScheduled = false;
  private closed = false;

  constructor(private readonly setup: LinkSetup) {
    this.host = setup.host;
    this.status = new LinkStatus(setup.retryDelay);
  }

  /** Where this link's socket lives: in its worker, or on the main thread where no worker could start. */
  place(): "worker" | "page" | null {
    return this.pump?.place ?? null;
  }

  state = (): LinkState => this.status.get();

  /** The number of the connection the link has now (0 before the first). */
  currentConnection(): number {
    return this.connection;
  }

  /** Calls `handler` each time the link has connected again after losing its connection. */
  onReconnect(handler: () => void): () => void {
    this.reconnectHandlers.add(handler);
    return () => this.reconnectHandlers.delete(handler);
  }

  invoke = async <T = unknown>(
    cmd: CommandName,
    args?: Record<string, unknown>,
    options?: { onReply?: (value: T) => void },
  ): Promise<T> => {
    if (!this.isOpen) await this.whenOpen();
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve, reject, onReply: options?.onReply });
      this.toPump({ kind: "send", text: JSON.stringify(args === undefined ? { id, cmd } : { id, cmd, args }) });
    });
  };

  /**
   * Sends a command without id: carried out by the core, never answered, never
   * awaited. `now`: it leaves at once, with what waits before it, rather than
   * at the next frame (an acknowledgement the core may be waiting for).
   */
  notify = (cmd: CommandName, args: Record<string, unknown>, options?: { now?: boolean }): void => {
    this.outbox.push(JSON.stringify({ cmd, args }));
    if (options?.now && this.isOpen) {
      this.outboxScheduled = true;
      this.flushOutbox();
      return;
    }
    if (this.outboxScheduled) return;
    this.outboxScheduled = true;
    if (this.isOpen) {
      requestAnimationFrame(this.flushOutbox);
      setTimeout(this.flushOutbox, OUTBOX_TIMEOUT_MS);
      return;
    }
    // Before the socket is open: send once it is. A closed link drops them:
    // notifications are best effort.
    this.whenOpen().then(this.flushOutbox, this.flushOutbox);
  };

  /** Connects unless connected or connecting; resolves once the socket is open. */
  connect = (): Promise<void> => {
    if (this.opened) return this.opened;
    if (this.closed) return Promise.reject(`the link to ${this.host || "this machine"} is closed`);
    this.clearRetry();
    this.status.step({ kind: "connect" });
    const attempt = ++this.attempt;
    this.opened = new Promise<void>((resolve, reject) => {
      this.openWaiter = { resolve, reject };
    });
    this.setup.prepare().then(
      (url) => {
        if (attempt === this.attempt) this.toPump({ kind: "connect", url });
      },
      (error) => {
        if (attempt === this.attempt) this.lose(errorText(error));
      },
    );
    return this.opened;
  };

  /** Ends the link for good: no retry, the socket closed, waiting calls rejected. */
  close = (): void => {
    this.closed = true;
    this.clearRetry();
    this.attempt++;
    if (this.pump) this.pump.port.postMessage({ kind: "close" });
    if (this.opened || this.isOpen) this.lose(null);
  };

  /** Tries again now rather than when the back-off says (the "Reconnect now" button). */
  reconnectNow = (): void => {
    if (this.isOpen) return;
    void this.connect().catch(() => {});
  };

  /** Takes up the back-off again for a lost link that had stopped trying (nothing needed it). */
  resumeRetry = (): void => {
    const state = this.status.get();
    if (state.kind === "lost") this.scheduleRetry(Math.max(0, state.retryAt - Date.now()));
  };

  // A lost host link does not try again on every call that comes while it
  // waits for its next attempt: the call fails with the reason, and the
  // back-off keeps its pace. A link that waits for nothing (refused, or no
  // longer needed) tries again for a call, as this machine's link always
  // does.
  private whenOpen(): Promise<void> {
    const state = this.status.get();
    if (this.host !== "" && !this.opened && this.retryTimer !== null && state.kind === "lost") {
      return Promise.reject(state.error ?? `connection to ${this.host} lost`);
    }
    return this.connect();
  }

  private toPump(request: ToPump): void {
    this.pump ??= this.setup.startPump((message) => this.fromPump(message));
    this.pump.port.postMessage(request);
  }

  private fromPump(message: FromPump): void {
    switch (message.kind) {
      case "open":
        return this.onOpen();
      case "close":
        return this.lose(null);
      case "batch":
        return this.deliverBatch(message.messages);
    }
  }

  private onOpen(): void {
    this.isOpen = true;
    this.connection = this.setup.nextConnection();
    const again = this.everConnected;
    this.everConnected = true;
    this.status.step({ kind: "open" });
    this.openWaiter?.resolve();
    this.openWaiter = null;
    if (again) for (const handler of this.reconnectHandlers) handler();
  }

  private lose(error: string | null): void {
    this.isOpen = false;
    this.outbox.length = 0;
    this.opened = null;
    const reason = error ?? (this.host === "" ? "bridge closed" : `connection to ${this.host} lost`);
    for (const call of this.pending.values()) call.reject(reason);
    this.pending.clear();
    this.openWaiter?.reject(reason);
    this.openWaiter = null;
    if (error !== null && isLastingFailure(error)) {
      this.status.step({ kind: "refuse", error });
      return;
    }
    const now = Date.now();
    const state = this.status.step({ kind: "drop", now, ...(error !== null ? { error } : {}) });
    if (state.kind === "lost") this.scheduleRetry(state.retryAt - now);
  }

  private scheduleRetry(delayMs: number): void {
    if (this.retryTimer !== null || this.closed || !this.setup.keepsTrying()) return;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      void this.connect().catch(() => {});
    }, delayMs);
  }

  private clearRetry(): void {
    if (this.retryTimer === null) return;
    clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  /** Dispatches a batch in order; a listener that throws does not keep the rest from their listeners. */
  private deliverBatch(messages: CoreMessage[]): void {
    let failure: { error: unknown } | null = null;
    for (const message of messages) {
      try {
        this.dispatch(message as Reply | EventMessage);
      } catch (error) {
        failure ??= { error };
      }
    }
    this.toPump({ kind: "handled" });
    if (failure) throw failure.error;
  }

  private dispatch(message: Reply | EventMessage): void {
    if ("event" in message) {
      this.setup.deliver({ event: message.event, payload: message.payload, host: this.host, connection: this.connection });
      return;
    }
    if (message.id === null) {
      console.error(`bridge${this.host ? ` (${this.host})` : ""}: ${message.error}`);
      return;
    }
    const call = this.pending.get(message.id);
    if (!call) return;
    this.pending.delete(message.id);
    if (message.error !== undefined) return call.reject(message.error);
    // Runs before the messages that follow the reply in the same batch.
    call.onReply?.(message.ok ?? null);
    call.resolve(message.ok ?? null);
  }

  private readonly flushOutbox = (): void => {
    if (!this.outboxScheduled) return;
    this.outboxScheduled = false;
    if (!this.isOpen || this.outbox.length === 0) {
      this.outbox.length = 0;
      return;
    }
    const frame = this.outbox.length === 1 ? this.outbox[0] : `[${this.outbox.join(",")}]`;
    this.outbox.length = 0;
    this.toPump({ kind: "send", text: frame });
  };
}

/** The pump on the main thread, as if it were a worker. */
function pumpInThread(fromPump: (message: FromPump) => void): PumpPort {
  const channel = new MessageChannel();
  const inThread = new SocketPump((message) => channel.port2.postMessage(message));
  channel.port2.onmessage = (event: MessageEvent<ToPump>) => inThread.handle(event.data);
  channel.port1.onmessage = (event: MessageEvent<FromPump>) => fromPump(event.data);
  return channel.port1;
}

/** A pump in a worker of its own, or on the main thread where no worker can start. */
export function startPump(fromPump: (message: FromPump) => void): { port: PumpPort; place: "worker" | "page" } {
  if (typeof Worker === "undefined") return { port: pumpInThread(fromPump), place: "page" };
  let worker: Worker;
  try {
    worker = new Worker(new URL("./socketWorker.ts", import.meta.url), { type: "module" });
  } catch (error) {
    console.error("bridge: no socket worker, the socket stays on the page's thread:", error);
    return { port: pumpInThread(fromPump), place: "page" };
  }
  // Until the worker first answers, what the page asked is kept: a worker
  // whose script cannot load reports an error, and the pump on the main
  // thread is then asked the same.
  let asked: ToPump[] | null = [];
  let target: PumpPort = worker;
  const started: { port: PumpPort; place: "worker" | "page" } = {
    port: {
      postMessage(request) {
        asked?.push(request);
        target.postMessage(request);
      },
    },
    place: "worker",
  };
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
    target = pumpInThread(fromPump);
    started.place = "page";
    for (const request of replay) target.postMessage(request);
  };
  return started;
}
