// Reading a file for its viewer window: text for text files, the bytes of a
// PDF document (drawn by pdf.js), a data URL for images and videos. Failures
// become the text the window shows.

import type { Invoke } from "../bridge/protocol";

export const TEXT_READ_LIMIT_BYTES = 2_000_000;
export const MEDIA_READ_LIMIT_BYTES = 25_000_000;

/** `host`: where the file lives ("" or absent: this machine). */
export type ViewedFile = { path?: string; fileKind?: string; fileMime?: string; host?: string };

export type LoadedFile =
  | { status: "ready"; text: string }
  | { status: "ready"; dataUrl: string }
  | { status: "ready"; pdf: Uint8Array }
  | { status: "error"; error: string };

const MEDIA_KINDS = ["image", "pdf", "video"];

function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The core rejects with its exact text; anything else thrown is shown by its message. */
export function failureText(failure: unknown): string {
  if (typeof failure === "string" && failure !== "") return failure;
  if (failure instanceof Error && failure.message !== "") return failure.message;
  return "Failed to load file.";
}

export async function loadFile(file: ViewedFile, invoke: Invoke): Promise<LoadedFile> {
  const { path, fileKind } = file;
  if (!path) return { status: "error", error: "Missing file path." };
  try {
    if (fileKind === "text") {
      const text = await invoke<string>("read_file_text", { path, maxBytes: TEXT_READ_LIMIT_BYTES });
      return { status: "ready", text };
    }
    if (fileKind !== undefined && MEDIA_KINDS.includes(fileKind)) {
      const base64 = await invoke<string>("read_file_base64", { path, maxBytes: MEDIA_READ_LIMIT_BYTES });
      if (fileKind === "pdf") return { status: "ready", pdf: decodeBase64(base64) };
      return { status: "ready", dataUrl: `data:${file.fileMime || "application/octet-stream"};base64,${base64}` };
    }
    return { status: "error", error: "Unsupported file type for preview." };
  } catch (failure) {
    return { status: "error", error: failureText(failure) };
  }
}
