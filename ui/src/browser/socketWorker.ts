// The worker that owns the page's WebSocket: see socketPump.ts.

import { SocketPump, type ToPump } from "./socketPump";

const scope = self as unknown as {
  postMessage(message: unknown): void;
  onmessage: ((event: MessageEvent<ToPump>) => void) | null;
};
const pump = new SocketPump((message) => scope.postMessage(message));
scope.onmessage = (event) => pump.handle(event.data);
