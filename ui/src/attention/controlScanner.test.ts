import { describe, expect, it } from "vitest";
import { ControlScanner, parseOsc } from "./controlScanner";

describe("ControlScanner", () => {
  const cases: { name: string; chunks: string[]; expected: unknown[] }[] = [
    { name: "plain text", chunks: ["hello\r\n"], expected: [] },
    { name: "a bell", chunks: ["done\x07"], expected: [{ type: "bell" }] },
    { name: "two bells", chunks: ["\x07a\x07"], expected: [{ type: "bell" }, { type: "bell" }] },
    {
      name: "OSC 9 ended by BEL is a notification, not a bell",
      chunks: ["\x1b]9;Needs your approval\x07"],
      expected: [{ type: "notification", title: "", body: "Needs your approval" }],
    },
    {
      name: "OSC 777 ended by ESC backslash",
      chunks: ["\x1b]777;notify;codex;Turn complete; see diff\x1b\\"],
      expected: [{ type: "notification", title: "codex", body: "Turn complete; see diff" }],
    },
    {
      name: "an OSC split across three chunks",
      chunks: ["x\x1b", "]9;half", " and half\x1b", "\\rest"],
      expected: [{ type: "notification", title: "", body: "half and half" }],
    },
    { name: "a title", chunks: ["\x1b]0;vim notes.md\x07"], expected: [{ type: "title", title: "vim notes.md" }] },
    { name: "OSC 9;4 progress is ignored", chunks: ["\x1b]9;4;1;50\x07"], expected: [] },
    { name: "other OSCs are ignored", chunks: ["\x1b]8;;http://x\x07link\x1b]8;;\x07"], expected: [] },
    { name: "CSI sequences pass by", chunks: ["\x1b[1;31mred\x1b[0m\x07"], expected: [{ type: "bell" }] },
    {
      name: "an OSC cut short by another escape sequence",
      chunks: ["\x1b]9;lost\x1b[0m\x07"],
      expected: [{ type: "bell" }],
    },
  ];
  for (const test of cases) {
    it(test.name, () => {
      const scanner = new ControlScanner();
      expect(test.chunks.flatMap((chunk) => scanner.scan(chunk))).toEqual(test.expected);
    });
  }

  it("gives up an OSC that never ends and goes on finding bells", () => {
    const scanner = new ControlScanner();
    expect(scanner.scan("\x1b]9;" + "x".repeat(5000))).toEqual([]);
    expect(scanner.scan("\x07")).toEqual([{ type: "bell" }]);
  });
});

describe("parseOsc", () => {
  it("reads 777 notifications without a body", () => {
    expect(parseOsc("777;notify;only a title")).toEqual({ type: "notification", title: "only a title", body: "" });
    expect(parseOsc("777;preexec")).toBeNull();
    expect(parseOsc("9")).toBeNull();
  });
});
