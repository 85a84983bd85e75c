import { describe, expect, it } from "vitest";
import { buildHistoryDocument, historyBlock, parseHistoryDocument } from "./screenHistory";

describe("the terminal history file", () => {
  it("keeps each window's screen with its time and reads it back", () => {
    const text = buildHistoryDocument(
      [
        ["w1", "\x1b[1mbuild\x1b[0m ok\r\n$ "],
        ["w2", ""], // Nothing on screen: nothing kept.
        ["w3", "naïve ─ 🙂"],
      ],
      1_765_000_000_123.9,
    );
    const screens = parseHistoryDocument(text);
    expect([...screens.keys()]).toEqual(["w1", "w3"]);
    expect(screens.get("w1")).toEqual({ screen: "\x1b[1mbuild\x1b[0m ok\r\n$ ", savedAt: 1_765_000_000_123 });
    expect(screens.get("w3")!.screen).toBe("naïve ─ 🙂");
  });

  it("is empty text when no terminal has anything to keep (the file is then removed)", () => {
    expect(buildHistoryDocument([], 1)).toBe("");
    expect(buildHistoryDocument([["w", ""]], 1)).toBe("");
  });

  it.each([
    ["not JSON", "{\"windows\":", "terminal history is not JSON"],
    ["no windows", "[1,2]", "terminal history has no windows"],
    ["a newer version", JSON.stringify({ version: 2, windows: {} }), "terminal history has version 2"],
  ])("refuses a file that is %s, saying so", (_, text, message) => {
    expect(() => parseHistoryDocument(text)).toThrow(message);
  });

  it("leaves out damaged entries and keeps the rest", () => {
    const text = JSON.stringify({
      version: 1,
      windows: { good: { screen: "x", savedAt: 5 }, noTime: { screen: "y" }, notText: { screen: 3, savedAt: 1 }, nothing: null },
    });
    expect([...parseHistoryDocument(text).keys()]).toEqual(["good"]);
  });

  it("marks the old screen as history above the new shell", () => {
    const block = historyBlock({ screen: "old prompt $ ls", savedAt: 0 }, () => "Monday 9:00");
    const lines = block.split("\r\n");
    expect(lines[0]).toContain("history: this terminal as it was on Monday 9:00");
    expect(block).toContain("old prompt $ ls\x1b[0m\r\n");
    expect(lines.at(-2)).toContain("end of history: a new shell starts here");
    expect(block.endsWith("\r\n")).toBe(true);
  });
});
