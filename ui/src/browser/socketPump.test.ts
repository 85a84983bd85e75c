// The pump against a real WebSocket server on loopback (the `ws` package):
// what it hands the page, and when.

import { afterEach, beforeEach, expect, it, vi } from "vitest";
import WebSocket, { WebSocketServer } from "ws";
import { SocketPump, type FromPump, type PumpSocket } from "./socketPump";
import { encodeOutputFrame } from "../bridge/outputFrame";
import { BATCH_OUTPUT_CHARS } from "../bridge/deliveryQueue";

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

it("hands floods over one batch at a time, while replies and an echo of another terminal go at once", async () => {
  const flood = (n: number) => output("a", "x".repeat(BATCH_OUTPUT_CHARS / 2 + n));
  peer.send(Buffer.from(JSON.stringify(flood(1))));
  await until(() => batches().length === 1, "the first batch");
  // While the page handles it: more of the flood waits; a reply and another
  // terminal's echo overtake it.
  peer.send(JSON.stringify([flood(2), flood(3)]));
  peer.send(Buffer.from(encodeOutputFrame({ id: "b", data: "k", offset: 1 })));
  peer.send(JSON.stringify({ id: 3, ok: null }));
  await until(() => batches().length === 3, "the echo and the reply");
  expect(batches()[1]).toEqual([{ event: "terminal:data", payload: { id: "b", data: "k", offset: 1 } }]);
  expect(batches()[2]).toEqual([{ id: 3, ok: null }]);

  // Each batch handled lets the next part of the flood go, in order.
  for (const _ of [1, 2, 3]) pump.handle({ kind: "handled" });
  await until(() => batches().length === 4, "the flood's next batch");
  expect(batches()[3]).toEqual([flood(2)]);
  pump.handle({ kind: "handled" });
  await until(() => batches().length === 5, "the flood's last batch");
  expect(batches()[4]).toEqual([flood(3)]);
  // The pump answers nothing: the core is paced by the page's acknowledgements.
  expect(fromCore).toEqual([]);
});

it("takes terminal output in binary frames of its own, in order with the JSON around it", async () => {
  peer.send(Buffer.from(encodeOutputFrame({ id: "a", data: 'one "quoted"\r\n', offset: 14 })));
  peer.send(JSON.stringify({ event: "terminal:exit", payload: { id: "a" } }));
  await until(() => batches().flat().length === 2, "both messages");
  expect(batches().flat()).toEqual([
    { event: "terminal:data", payload: { id: "a", data: 'one "quoted"\r\n', offset: 14 } },
    { event: "terminal:exit", payload: { id: "a" } },
  ]);
});

it("says so of a frame that is not JSON or is cut short, and passes over what is not a message", async () => {
  const error = vi.spyOn(console, "error").mockImplementation(() => {});
  peer.send("not json");
  peer.send(Buffer.from(encodeOutputFrame({ id: "a", data: "x", offset: 1 }).slice(0, 5)));
  peer.send(JSON.stringify([null, 7, "text", output("a", "kept")]));
  await until(() => batches().length === 1, "the frame with a message");
  expect(batches()[0]).toEqual([output("a", "kept")]);
  expect(error).toHaveBeenCalledWith("bridge: a frame of 8 characters is not JSON");
  expect(error).toHaveBeenCalledWith("bridge: a terminal output frame of 5 bytes is cut short");
  error.mockRestore();
});

it("hands over what arrived before the close, then the close, and sends nothing after", async () => {
  peer.send(JSON.stringify(output("a", "last words")));
  peer.close();
  await until(() => posted.at(-1)?.kind === "close", "the close");
  expect(batches()).toEqual([[output("a", "last words")]]);
  pump.handle({ kind: "send", text: "{}" });
  await new Promise((resolve) => setTimeout(resolve, 50));
  expect(fromCore).toEqual([]);
});
