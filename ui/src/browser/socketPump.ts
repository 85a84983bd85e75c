// The owner of the page's WebSocket. It runs in a worker of its own (see
// socketWorker.ts), so that receiving frames, decoding them and parsing their
// JSON, and sending acknowledgements, never take the page's main thread,
// which has the emulators to feed and the canvas to paint. The page asks it
// to connect and to send; it hands the page what the core sent in batches,
// one batch at a time (see DeliveryQueue), and the next once the page says
// it has handled the last.
//
// The core holds other terminals' floods back while more than 96 KiB of what
// it sent has not been reported handled: the frames a batch carried are
// reported once the page has handled the batch. So what waits ahead of an
// echo, here and in the page, stays within that bound however many terminals
// flood, and the page takes output in as fast as its main thread handles it.

import { DeliveryQueue, type CoreMessage } from "../bridge/deliveryQueue";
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
  private batchesOut = 0;
  private readonly utf8 = new TextDecoder();
  /** Frames whose messages wait in the queue, and those the page is handling. */
  private framesQueued = 0;
  private framesOut = 0;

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
        this.reportFrames(this.framesOut);
        this.framesOut = 0;
        this.deliver();
        return;
    }
  }

  private connect(url: string): void {
    if (this.socket) return;
    const socket = this.openSocket(url);
    this.socket = socket;
    socket.binaryType = "arraybuffer";
    socket.onopen = () => {
      this.framesQueued = 0;
      this.framesOut = 0;
      this.post({ kind: "open" });
    };
    socket.onmessage = (frame) => {
      if (this.socket !== socket) return;
      const bytes = typeof frame.data === "string" ? null : new Uint8Array(frame.data as ArrayBuffer);
      if (bytes && isOutputFrame(bytes)) {
        const output = decodeOutputFrame(bytes, this.utf8);
        if (output) this.queue.push({ event: "terminal:data", payload: output });
        else console.error(`bridge: a terminal output frame of ${bytes.length} bytes is cut short`);
        this.framesQueued++;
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
      this.framesQueued++;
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
    if (this.batchesOut > 0) return;
    if (this.queue.size === 0) {
      // Frames that carried nothing for the page (none the core sends).
      this.reportFrames(this.framesQueued);
      this.framesQueued = 0;
      return;
    }
    this.batchesOut++;
    this.framesOut = this.framesQueued;
    this.framesQueued = 0;
    this.post({ kind: "batch", messages: this.queue.take() });
  }

  private reportFrames(count: number): void {
    if (count === 0 || this.socket?.readyState !== OPEN) return;
    this.socket.send(JSON.stringify({ cmd: "ack_frames", args: { count } }));
  }
}
