// Sample conversions between the microphone, the speech service and the
// speakers. The service takes 16 kHz 16-bit mono PCM and answers with 24 kHz
// 16-bit mono PCM, both little-endian and Base64-encoded.

export const CAPTURE_RATE = 16000;
export const PLAYBACK_RATE = 24000;
export const CAPTURE_MIME_TYPE = "audio/pcm;rate=16000";
export const FALLBACK_DEVICE_RATE = 48000;

// Block averaging: each output sample is the mean of the input samples that
// fall into its slot. No filter and no state between blocks, which is enough
// for speech going to a recogniser.
export function resample(samples: Float32Array, from: number, to: number): Float32Array {
  if (from === to) return samples;
  const ratio = from / to;
  const length = Math.round(samples.length / ratio);
  const result = new Float32Array(length);
  let start = 0;
  for (let k = 0; k < length; k++) {
    const end = Math.min(Math.round((k + 1) * ratio), samples.length);
    let sum = 0;
    for (let i = start; i < end; i++) sum += samples[i];
    result[k] = end > start ? sum / (end - start) : 0;
    start = Math.max(start, end);
  }
  return result;
}

export function floatTo16Bit(samples: Float32Array): Int16Array {
  const result = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    const value = samples[i];
    if (Number.isNaN(value)) continue;
    const clamped = Math.max(-1, Math.min(1, value));
    result[i] = Math.trunc(clamped < 0 ? clamped * 32768 : clamped * 32767);
  }
  return result;
}

// Int16Array holds the platform's byte order; the service wants little-endian.
export function int16ToLittleEndianBytes(samples: Int16Array): Uint8Array {
  const bytes = new Uint8Array(samples.length * 2);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < samples.length; i++) view.setInt16(i * 2, samples[i], true);
  return bytes;
}

const BASE64_SLICE = 32768;

export function bytesToBase64(bytes: Uint8Array): string {
  // String.fromCharCode takes its arguments on the stack; slices keep large
  // buffers within its limits. The whole text is encoded at once.
  let binary = "";
  for (let offset = 0; offset < bytes.length; offset += BASE64_SLICE)
    binary += String.fromCharCode(...bytes.subarray(offset, offset + BASE64_SLICE));
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// A chunk with an odd byte count cannot end in a whole sample; its last byte
// is dropped and the rest plays.
export function pcm16ToFloat(bytes: Uint8Array): Float32Array {
  const count = Math.floor(bytes.length / 2);
  const view = new DataView(bytes.buffer, bytes.byteOffset, count * 2);
  const result = new Float32Array(count);
  for (let i = 0; i < count; i++) result[i] = view.getInt16(i * 2, true) / 32768;
  return result;
}

// One block of microphone samples as the service's realtime input text.
export function encodeCaptureBlock(samples: Float32Array, deviceRate: number | undefined): string {
  const resampled = resample(samples, deviceRate || FALLBACK_DEVICE_RATE, CAPTURE_RATE);
  return bytesToBase64(int16ToLittleEndianBytes(floatTo16Bit(resampled)));
}
