// Terminal output in a binary frame of its own, as the core sends it to a
// page that asked with output_frames=1: no JSON to parse and no escapes to
// undo. Every other message from the core is JSON (in a text frame, or in a
// binary one with binary=1, starting with "{" or "[").
//
//   byte 0      OUTPUT_FRAME_KIND
//   byte 1      n, the length of the session id
//   n bytes     the session id
//   8 bytes     the end offset, most significant byte first
//   the rest    the output, UTF-8
//
// The end offset is a "terminal:data" event's `offset`: the session's UTF-8
// bytes of output up to and including this text.

export const OUTPUT_FRAME_KIND = 0x01;

export type OutputFrame = { id: string; data: string; offset: number };

const OFFSET_BYTES = 8;

export function isOutputFrame(bytes: Uint8Array): boolean {
  return bytes.length > 0 && bytes[0] === OUTPUT_FRAME_KIND;
}

/** The frame's parts, or null for bytes that are not a whole frame. */
export function decodeOutputFrame(bytes: Uint8Array, utf8: TextDecoder): OutputFrame | null {
  if (bytes.length < 2 || bytes[0] !== OUTPUT_FRAME_KIND) return null;
  const idLength = bytes[1];
  const textStart = 2 + idLength + OFFSET_BYTES;
  if (idLength === 0 || bytes.length < textStart) return null;
  let id = "";
  for (let i = 2; i < 2 + idLength; i++) id += String.fromCharCode(bytes[i]);
  const view = new DataView(bytes.buffer, bytes.byteOffset + 2 + idLength, OFFSET_BYTES);
  // Offsets stay far below 2^53: a petabyte of output.
  const offset = view.getUint32(0) * 2 ** 32 + view.getUint32(4);
  return { id, data: utf8.decode(bytes.subarray(textStart)), offset };
}

/** The same frame, as the core makes it; for tests and stand-ins of the core. */
export function encodeOutputFrame({ id, data, offset }: OutputFrame): Uint8Array {
  const text = new TextEncoder().encode(data);
  const bytes = new Uint8Array(2 + id.length + OFFSET_BYTES + text.length);
  bytes[0] = OUTPUT_FRAME_KIND;
  bytes[1] = id.length;
  for (let i = 0; i < id.length; i++) bytes[2 + i] = id.charCodeAt(i);
  const view = new DataView(bytes.buffer, 2 + id.length, OFFSET_BYTES);
  view.setUint32(0, Math.floor(offset / 2 ** 32));
  view.setUint32(4, offset % 2 ** 32);
  bytes.set(text, 2 + id.length + OFFSET_BYTES);
  return bytes;
}
