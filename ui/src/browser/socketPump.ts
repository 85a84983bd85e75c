// The owner of the page's WebSocket. It runs in a worker of its own (see
// socketWorker.ts), so that receiving frames, decoding them and parsing their
// JSON never take the page's main thread, which has the emulators to feed and
// the canvas to paint. The page asks it to connect and to send; it takes
// every frame off the socket as it comes and hands the page what the core
// sent in batches (see DeliveryQueue).
//
// The page's main thread runs its tasks in order, so whatever is handed to it
// ahead of an echo is handled before the echo. The pump therefore hands it
// terminal floods one batch at a time, the next once the page says it has
// handled the last, and meanwhile hands over at once only what may overtake
// them: replies, broadcasts, and small output of terminals with nothing held
// (an echo, a prompt). How much the core sends is paced by the page's
// acknowledgements of parsed output (see terminalSink.ts), which bounds what
// waits here.

import { DeliveryQueue } from "../bridge/deliveryQueue";
import type { CoreMessage } from "../bridge/protocol";
import { decodeOutputFrame, isOutputFrame } from "../bridge/outputFrame";

/** What the page asks of the pump. */
export type ToPump = { kind: "connect"; url: string } | { kind: "send"; text: string } | { kind: "handled" } | { kind: "close" };

/** What the pump tells the page. */
export type FromPump = { kind: "open" } | { kind: "close" } | { kind: "batch"; messages: CoreMessage[] };

/** The part of a WebSocket the pump uses. */
export interface PumpSocket {
  binaryType: BinaryType;
  readonly readyState: number;
  onopen: ((event: Event) => void) | null;
  onmessage: ((event: MessageEvent) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
  send(data: string): void;
  close(): void;
}

const OPEN = 1;

export class SocketPump {
  private socket: PumpSocket | null = null;
  private readonly queue = new DeliveryQueue();
  /** Batches handed to the page and not yet handled. */
  private batchesOut = 0;
  private readonly utf8 = new TextDecoder();

  constructor(
    private readonly post: (message: FromPump) => void,
    private readonly openSocket: (url: string) => PumpSocket = (url) => new WebSocket(url),
  ) {}

  handle(request: ToPump): void {
    switch (request.kind) {
      case "connect":
        this.connect(request.url);
        return;
      case "send":
        // A closed socket drops it: the page rejects what waits for a reply
        // when it hears of the close.
        if (this.socket?.readyState === OPEN) this.socket.send(request.text);
        return;
      case "close":
        // The page is done with this link: the close it hears is its own.
        this.socket?.close();
        return;
      case "handled":
        this.batchesOut = Math.max(0, this.batchesOut - 1);
        this.deliver();
        return;
    }
  }

  private connect(url: string): void {
    if (this.socket) return;
    const socket = this.openSocket(url);
    this.socket = socket;
    socket.binaryType = "arraybuffer";
    socket.onopen = () => this.post({ kind: "open" });
    socket.onmessage = (frame) => {
      if (this.socket !== socket) return;
      const bytes = typeof frame.data === "string" ? null : new Uint8Array(frame.data as ArrayBuffer);
      if (bytes && isOutputFrame(bytes)) {
        const output = decodeOutputFrame(bytes, this.utf8);
        if (output) this.queue.push({ event: "terminal:data", payload: output });
        else console.error(`bridge: a terminal output frame of ${bytes.length} bytes is cut short`);
        this.deliver();
        return;
      }
      const text = bytes ? this.utf8.decode(bytes) : (frame.data as string);
      try {
        const parsed: unknown = JSON.parse(text);
        for (const message of Array.isArray(parsed) ? parsed : [parsed]) {
          if (message !== null && typeof message === "object") this.queue.push(message as CoreMessage);
        }
      } catch {
        console.error(`bridge: a frame of ${text.length} characters is not JSON`);
      }
      this.deliver();
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      // What arrived before the close is the page's still, ahead of the close.
      if (this.queue.size > 0) {
        this.batchesOut++;
        this.post({ kind: "batch", messages: this.queue.takeAll() });
      }
      this.post({ kind: "close" });
    };
  }

  private deliver(): void {
    if (this.queue.size === 0) return;
    // While the page handles a batch, only what may overtake held output goes.
    const batch = this.queue.take(this.batchesOut === 0);
    if (batch.length === 0) return;
    this.batchesOut++;
    this.post({ kind: "batch", messages: batch });
  }
}
