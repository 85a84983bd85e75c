// The pump against a real WebSocket server on loopback (the `ws` package):
// what it hands the page, and when it reports frames to the core.

import { afterEach, beforeEach, expect, it, vi } from "vitest";
import WebSocket, { WebSocketServer } from "ws";
import { SocketPump, type FromPump, type PumpSocket } from "./socketPump";
import { encodeOutputFrame } from "../bridge/outputFrame";

let server: WebSocketServer;
let peer: WebSocket;
let fromCore: string[];
let posted: FromPump[];
let pump: SocketPump;

async function until(condition: () => boolean, what: string): Promise<void> {
  const deadline = Date.now() + 5000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

const batches = () => posted.filter((message) => message.kind === "batch").map((message) => (message.kind === "batch" ? message.messages : []));
const acks = () => fromCore.filter((text) => text.includes("ack_frames")).map((text) => JSON.parse(text).args.count as number);
const output = (id: string, data: string) => ({ event: "terminal:data", payload: { id, data, offset: data.length } });

beforeEach(async () => {
  server = new WebSocketServer({ host: "127.0.0.1", port: 0 });
  await new Promise((resolve) => server.once("listening", resolve));
  fromCore = [];
  posted = [];
  const connected = new Promise<WebSocket>((resolve) => server.once("connection", resolve));
  pump = new SocketPump(
    (message) => posted.push(message),
    (url) => new WebSocket(url) as unknown as PumpSocket,
  );
  pump.handle({ kind: "connect", url: `ws://127.0.0.1:${(server.address() as { port: number }).port}/bridge` });
  peer = await connected;
  peer.on("message", (data) => fromCore.push(String(data)));
  await until(() => posted.some((message) => message.kind === "open"), "the pump to open");
});

afterEach(async () => {
  for (const client of server.clients) client.terminate();
  await new Promise((resolve) => server.close(resolve));
});

it("hands over a batch at a time and reports its frames once the page has handled it", async () => {
  peer.send(Buffer.from(JSON.stringify(output("a", "one"))));
  await until(() => batches().length === 1, "the first batch");
  // Two more frames while the page handles the first: they wait.
  peer.send(JSON.stringify([output("a", "two"), { id: 3, ok: null }]));
  peer.send(Buffer.from(JSON.stringify(output("a", "three"))));
  await new Promise((resolve) => setTimeout(resolve, 50));
  expect(batches()).toHaveLength(1);
  expect(acks()).toEqual([]);

  pump.handle({ kind: "handled" });
  await until(() => acks().length === 1 && batches().length === 2, "the report and the second batch");
  expect(acks()).toEqual([1]);
  expect(batches()[1]).toEqual([output("a", "two"), { id: 3, ok: null }, output("a", "three")]);
  pump.handle({ kind: "handled" });
  await until(() => acks().length === 2, "the second report");
  expect(acks()).toEqual([1, 2]);
});

it("takes terminal output in binary frames of its own, in order with the JSON around it, counted as frames", async () => {
  peer.send(Buffer.from(encodeOutputFrame({ id: "a", data: 'one "quoted"\r\n', offset: 14 })));
  await until(() => batches().length === 1, "the first batch");
  peer.send(JSON.stringify({ id: 3, ok: null }));
  peer.send(Buffer.from(encodeOutputFrame({ id: "a", data: "twö", offset: 18 })));
  peer.send(Buffer.from(encodeOutputFrame({ id: "b", data: "x", offset: 1 })));
  await new Promise((resolve) => setTimeout(resolve, 50));
  pump.handle({ kind: "handled" });
  await until(() => batches().length === 2, "the second batch");
  expect(batches()[0]).toEqual([{ event: "terminal:data", payload: { id: "a", data: 'one "quoted"\r\n', offset: 14 } }]);
  expect(batches()[1]).toEqual([
    { id: 3, ok: null },
    { event: "terminal:data", payload: { id: "a", data: "twö", offset: 18 } },
    { event: "terminal:data", payload: { id: "b", data: "x", offset: 1 } },
  ]);
  pump.handle({ kind: "handled" });
  await until(() => acks().length === 2, "the reports");
  expect(acks()).toEqual([1, 3]);
});

it("reports a frame that is not JSON at once, and says so, and passes over what is not a message", async () => {
  const error = vi.spyOn(console, "error").mockImplementation(() => {});
  peer.send("not json");
  await until(() => acks().length === 1, "the report");
  expect(batches()).toEqual([]);
  expect(error).toHaveBeenCalledWith("bridge: a frame of 8 characters is not JSON");
  error.mockRestore();
  peer.send(JSON.stringify([null, 7, "text", output("a", "kept")]));
  await until(() => batches().length === 1, "the batch");
  expect(batches()[0]).toEqual([output("a", "kept")]);
});

it("hands over what arrived before the close, then the close, and sends nothing after", async () => {
  peer.send(JSON.stringify(output("a", "first")));
  await until(() => batches().length === 1, "the first batch");
  peer.send(JSON.stringify(output("a", "last words")));
  await new Promise((resolve) => setTimeout(resolve, 50));
  peer.close();
  await until(() => posted.at(-1)?.kind === "close", "the close");
  expect(batches()[1]).toEqual([output("a", "last words")]);
  pump.handle({ kind: "send", text: "{}" });
  pump.handle({ kind: "handled" });
  await new Promise((resolve) => setTimeout(resolve, 50));
  expect(fromCore).toEqual([]);
});
