import { describe, expect, it } from "vitest";
import { TypedLineCapture } from "./typedLineCapture";

const feedAll = (chunks: string[]) => {
  const capture = new TypedLineCapture();
  const lines = chunks.flatMap((chunk) => capture.feed(chunk));
  return { lines, pending: capture.pending };
};

describe("TypedLineCapture", () => {
  it.each([
    { case: "keystrokes then Enter", chunks: [..."claude", "\r"], lines: ["claude"], pending: "" },
    { case: "backspace", chunks: ["cla", "x", "\x7f", "ude\r"], lines: ["claude"], pending: "" },
    { case: "backspace on an empty line", chunks: ["\x7f\x7f", "ls\r"], lines: ["ls"], pending: "" },
    { case: "backspace over an emoji", chunks: ["a🙂", "\x7f", "b\r"], lines: ["ab"], pending: "" },
    { case: "a paste of several lines", chunks: ["echo 1\necho 2\r\n\r\n  echo 3  \rpart"], lines: ["echo 1", "echo 2", "echo 3"], pending: "part" },
    { case: "blank lines", chunks: ["   \r", "\r"], lines: [], pending: "" },
    { case: "a cursor key sequence", chunks: ["ls", "\x1b[A", "\r"], lines: ["ls[A"], pending: "" },
    { case: "other control characters", chunks: ["g\x03it\x09 st\x1b\r"], lines: ["git st"], pending: "" },
    { case: "a chunk without Enter", chunks: ["codex --yolo"], lines: [], pending: "codex --yolo" },
  ])("$case", ({ chunks, lines, pending }) => {
    expect(feedAll(chunks)).toEqual({ lines, pending });
  });
});
