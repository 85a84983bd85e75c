import { describe, expect, it } from "vitest";
import { decodeOutputFrame, encodeOutputFrame, isOutputFrame } from "./outputFrame";

const utf8 = new TextDecoder();

describe("output frames", () => {
  it.each([
    ["a line", { id: "0b2f5d8e-6c1a-4d4e-9f61-2b1c3a4d5e6f", data: "hello\r\n", offset: 7 }],
    ["escapes and quotes as they are", { id: "s", data: '"\\\x1b[31m\t', offset: 1 << 20 }],
    ["box drawing and accents", { id: "s", data: "│café", offset: 9 }],
    ["an empty chunk", { id: "s", data: "", offset: 0 }],
    ["an offset past 32 bits", { id: "s", data: "x", offset: 2 ** 40 + 3 }],
  ])("%s: decodes what was encoded", (_, frame) => {
    const bytes = encodeOutputFrame(frame);
    expect(isOutputFrame(bytes)).toBe(true);
    expect(decodeOutputFrame(bytes, utf8)).toEqual(frame);
  });

  it("reads the core's byte order: the offset's most significant byte first", () => {
    const bytes = new Uint8Array([1, 1, 0x73, 0, 0, 0, 1, 0, 0, 0, 2, 0x78]);
    expect(decodeOutputFrame(bytes, utf8)).toEqual({ id: "s", data: "x", offset: 2 ** 32 + 2 });
  });

  it("reads a frame that starts inside a larger buffer", () => {
    const frame = encodeOutputFrame({ id: "s", data: "x", offset: 1 });
    const larger = new Uint8Array(frame.length + 5);
    larger.set(frame, 5);
    expect(decodeOutputFrame(larger.subarray(5), utf8)).toEqual({ id: "s", data: "x", offset: 1 });
  });

  it.each([
    ["empty", new Uint8Array([])],
    ["JSON in a binary frame", new TextEncoder().encode('{"event":"x"}')],
    ["no id", new Uint8Array([1, 0, 0, 0, 0, 0, 0, 0, 0, 0])],
    ["cut short", encodeOutputFrame({ id: "abc", data: "", offset: 1 }).subarray(0, 10)],
  ])("%s is not a frame", (_, bytes) => {
    expect(decodeOutputFrame(bytes, utf8)).toBeNull();
  });
});
