// A stand-in for the Gemini Live API on loopback: it accepts the client's
// BidiGenerateContent socket, answers the setup, records every message the
// page sends and lets a test send server messages.

import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { WebSocketServer, type WebSocket } from "ws";

export const LIVE_PATH = "/ws/google.ai.generativelanguage.v1beta.GenerativeService.BidiGenerateContent";

export type FakeLiveServer = {
  baseUrl: string; // what the core hands to the page
  /** Every message received on any connection, in order, parsed. */
  received: any[];
  /** The query keys of each accepted connection. */
  keys: string[];
  closedConnections: () => number;
  waitFor: (what: string, predicate: (message: any) => boolean, timeoutMs?: number) => Promise<any>;
  send: (message: unknown) => void;
  close: () => Promise<void>;
};

export async function startFakeLiveServer(): Promise<FakeLiveServer> {
  const http: Server = createServer((_, response) => response.writeHead(404).end());
  const sockets = new WebSocketServer({ noServer: true });
  const received: any[] = [];
  const keys: string[] = [];
  const waiters: { predicate: (m: any) => boolean; resolve: (m: any) => void }[] = [];
  let current: WebSocket | null = null;
  let closed = 0;

  http.on("upgrade", (request, socket, head) => {
    // The client joins its base URL and path with a doubled slash.
    const url = new URL(request.url!.replace(/^\/+/, "/"), "http://localhost");
    if (url.pathname !== LIVE_PATH) {
      socket.destroy();
      return;
    }
    sockets.handleUpgrade(request, socket, head, (ws) => {
      keys.push(url.searchParams.get("key") ?? "");
      current = ws;
      ws.on("close", () => closed++);
      ws.on("message", (data) => {
        const message = JSON.parse(String(data));
        received.push(message);
        if (message.setup) ws.send(JSON.stringify({ setupComplete: {} }));
        for (const waiter of [...waiters]) {
          if (waiter.predicate(message)) {
            waiters.splice(waiters.indexOf(waiter), 1);
            waiter.resolve(message);
          }
        }
      });
    });
  });
  await new Promise<void>((resolve) => http.listen(0, "127.0.0.1", resolve));
  const port = (http.address() as AddressInfo).port;

  return {
    baseUrl: `http://127.0.0.1:${port}`,
    received,
    keys,
    closedConnections: () => closed,
    waitFor: (what, predicate, timeoutMs = 20_000) => {
      const found = received.find(predicate);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`fake Live server: timed out waiting for ${what}`)), timeoutMs);
        waiters.push({
          predicate,
          resolve: (message) => {
            clearTimeout(timer);
            resolve(message);
          },
        });
      });
    },
    send: (message) => {
      if (!current) throw new Error("fake Live server: no connection");
      current.send(JSON.stringify(message));
    },
    close: async () => {
      for (const client of sockets.clients) client.terminate();
      await new Promise((resolve) => http.close(resolve));
    },
  };
}
