// A host's link against a real WebSocket server on loopback (the `ws`
// package) standing in for the local bridge's /host socket, with the local
// core's connect_host answered by the test: how the link connects, what its
// state says when the host is gone or refuses, and how it comes back.

import { afterEach, beforeEach, expect, it } from "vitest";
import WebSocket, { WebSocketServer } from "ws";
import type { BridgeEvent } from "../bridge/protocol";
import { BridgeLink, type LinkSetup } from "./bridgeLink";
import { SocketPump, type PumpSocket } from "./socketPump";

let server: WebSocketServer;
let peers: WebSocket[];
let urls: string[];
let events: BridgeEvent<unknown>[];
let connectHost: () => Promise<unknown>;
let serial: number;
let made: BridgeLink[];
let needed: boolean;

async function until(condition: () => boolean, what: string): Promise<void> {
  const deadline = Date.now() + 5000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

beforeEach(async () => {
  server = new WebSocketServer({ host: "127.0.0.1", port: 0 });
  await new Promise((resolve) => server.once("listening", resolve));
  peers = [];
  urls = [];
  events = [];
  serial = 0;
  made = [];
  needed = true;
  connectHost = async () => ({ host: "build", version: 1, machine: "x86_64", libc: "glibc-2.36" });
  server.on("connection", (peer, request) => {
    peers.push(peer);
    urls.push(request.url ?? "");
    // The core's side of the protocol: an echo of each command's id.
    peer.on("message", (data) => {
      const message = JSON.parse(String(data));
      if (typeof message.id === "number") peer.send(JSON.stringify({ id: message.id, ok: message.cmd }));
    });
  });
});

afterEach(async () => {
  for (const link of made) link.close();
  for (const client of server.clients) client.terminate();
  await new Promise((resolve) => server.close(resolve));
});

function hostLink(retryMs = 30): BridgeLink {
  const port = (server.address() as { port: number }).port;
  const setup: LinkSetup = {
    host: "build",
    prepare: async () => {
      await connectHost();
      return `ws://127.0.0.1:${port}/host?name=build`;
    },
    deliver: (event) => events.push(event),
    keepsTrying: () => needed,
    retryDelay: () => retryMs,
    nextConnection: () => ++serial,
    startPump: (fromPump) => {
      const pump = new SocketPump(
        (message) => queueMicrotask(() => fromPump(message)),
        (url) => new WebSocket(url) as unknown as PumpSocket,
      );
      return { port: { postMessage: (request) => pump.handle(request) }, place: "page" };
    },
  };
  const link = new BridgeLink(setup);
  made.push(link);
  return link;
}

it("connects on its first command, answers it, and marks its events with its host", async () => {
  const link = hostLink();
  expect(link.state()).toEqual({ kind: "idle" });
  await expect(link.invoke("list_dir", { path: "/" })).resolves.toBe("list_dir");
  expect(link.state()).toEqual({ kind: "connected" });
  expect(urls).toEqual(["/host?name=build"]);
  peers[0].send(JSON.stringify({ event: "terminal:data", payload: { id: "s1", data: "hi" } }));
  await until(() => events.length === 1, "the event");
  expect(events[0]).toEqual({ event: "terminal:data", payload: { id: "s1", data: "hi" }, host: "build", connection: 1 });
});

it("is lost when the host's socket drops, fails calls meanwhile, and takes its sessions back on reconnection", async () => {
  const link = hostLink();
  let reconnected = 0;
  link.onReconnect(() => reconnected++);
  await link.invoke("attach_sessions");
  // A call whose reply never comes before the drop.
  peers[0].removeAllListeners("message");
  const waiting = link.invoke("list_dir", { path: "/" });
  await new Promise((resolve) => setTimeout(resolve, 20));
  peers[0].terminate();
  await expect(waiting).rejects.toBe("connection to build lost");
  expect(link.state()).toMatchObject({ kind: "lost", failures: 1, error: null });
  // Calls while lost fail at once rather than hurrying the back-off.
  await expect(link.invoke("list_dir", { path: "/" })).rejects.toBe("connection to build lost");
  await until(() => link.state().kind === "connected", "the reconnection");
  expect(reconnected).toBe(1);
  expect(peers).toHaveLength(2);
});

it("shows an unreachable host's text, backs off, and connects once the host answers", async () => {
  let refusals = 2;
  connectHost = async () => {
    if (refusals-- > 0) throw "cannot reach build: ssh: connect to host build port 22: Connection refused";
    return {};
  };
  const link = hostLink(20);
  const states: string[] = [];
  link.status.subscribe(() => states.push(link.state().kind));
  await expect(link.invoke("default_root")).rejects.toBe("cannot reach build: ssh: connect to host build port 22: Connection refused");
  expect(link.state()).toMatchObject({ kind: "lost", failures: 1, error: "cannot reach build: ssh: connect to host build port 22: Connection refused" });
  await until(() => link.state().kind === "connected", "the third attempt");
  expect(states).toEqual(["connecting", "lost", "connecting", "lost", "connecting", "connected"]);
});

it("stays failed on a refusal that trying again cannot cure, until asked to try again", async () => {
  connectHost = async () => {
    throw "tessaloom-server is not installed on build";
  };
  const link = hostLink(5);
  await expect(link.invoke("default_root")).rejects.toBe("tessaloom-server is not installed on build");
  await new Promise((resolve) => setTimeout(resolve, 50));
  expect(link.state()).toEqual({ kind: "failed", error: "tessaloom-server is not installed on build" });
  expect(urls).toEqual([]);
  connectHost = async () => ({});
  link.reconnectNow();
  await until(() => link.state().kind === "connected", "the connection after the install");
});

it("stops trying once nothing needs it, connects at once for the next call, and resumes its back-off when needed again", async () => {
  const link = hostLink(20);
  await link.invoke("attach_sessions");
  needed = false;
  peers[0].terminate();
  await until(() => link.state().kind === "lost", "the drop");
  await new Promise((resolve) => setTimeout(resolve, 100));
  expect(peers).toHaveLength(1);
  // A call while nothing waits for a retry: it connects rather than failing.
  await expect(link.invoke("list_dir", { path: "/" })).resolves.toBe("list_dir");
  expect(peers).toHaveLength(2);

  peers[1].terminate();
  await until(() => link.state().kind === "lost", "the second drop");
  needed = true;
  link.resumeRetry();
  await until(() => link.state().kind === "connected", "the resumed back-off");
  expect(peers).toHaveLength(3);
});
