import { describe, expect, it } from "vitest";
import {
  base64ToBytes,
  bytesToBase64,
  encodeCaptureBlock,
  floatTo16Bit,
  int16ToLittleEndianBytes,
  pcm16ToFloat,
  resample,
} from "./audio";

describe("resample", () => {
  it("passes 16 kHz through unchanged", () => {
    const samples = Float32Array.from([0.1, -0.2, 0.3]);
    expect(resample(samples, 16000, 16000)).toBe(samples);
  });

  it("averages groups of three at 48 kHz and drops the last sample of a 4096 block", () => {
    const samples = Float32Array.from({ length: 4096 }, (_, i) => i);
    const result = resample(samples, 48000, 16000);
    expect(result.length).toBe(1365);
    expect(result[0]).toBe(1); // mean of 0, 1, 2
    expect(result[1364]).toBe(4093); // mean of 4092, 4093, 4094; 4095 is dropped
  });

  it("gives zeros for the empty groups below 16 kHz", () => {
    const result = resample(Float32Array.from([0.25, 0.5, 0.75]), 8000, 16000);
    expect(Array.from(result)).toEqual([0.25, 0, 0.5, 0, 0.75, 0]);
  });
});

describe("floatTo16Bit", () => {
  it.each([
    [-1, -32768],
    [1, 32767],
    [0.5, 16383],
    [-0.5, -16384],
    [0, 0],
    [Number.NaN, 0],
    [2.5, 32767],
    [-7, -32768],
  ])("%d becomes %d", (input, expected) => {
    expect(floatTo16Bit(Float32Array.from([input]))[0]).toBe(expected);
  });
});

describe("byte transport", () => {
  it("writes samples little-endian and Base64 of buffers larger than one slice matches the whole", () => {
    expect(Array.from(int16ToLittleEndianBytes(Int16Array.from([1, -2])))).toEqual([1, 0, 0xfe, 0xff]);
    const bytes = Uint8Array.from({ length: 70000 }, (_, i) => (i * 7) % 256);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    expect(Buffer.from(base64ToBytes(bytesToBase64(bytes))).equals(Buffer.from(bytes))).toBe(true);
  });

  it("drops the odd trailing byte of model audio and plays the rest", () => {
    expect(Array.from(pcm16ToFloat(Uint8Array.from([0x00, 0x40, 0x00, 0x80, 0x7f])))).toEqual([0.5, -1]);
    expect(pcm16ToFloat(Uint8Array.from([0x12])).length).toBe(0);
  });

  it("encodes one 48 kHz capture block as 2730 bytes of PCM", () => {
    const text = encodeCaptureBlock(new Float32Array(4096).fill(0.5), 48000);
    const bytes = base64ToBytes(text);
    expect(bytes.length).toBe(2730);
    expect(new DataView(bytes.buffer).getInt16(0, true)).toBe(16383);
    // A context that reports no rate is taken as 48 kHz.
    expect(encodeCaptureBlock(new Float32Array(4096), 0)).toBe(encodeCaptureBlock(new Float32Array(4096), 48000));
  });
});
