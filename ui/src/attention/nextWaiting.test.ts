import { describe, expect, it } from "vitest";
import { isNextWaitingShortcut, nextWaitingWindow, waitingCount } from "./nextWaiting";
import type { TerminalAttention } from "./attentionState";

const state = (attention: TerminalAttention["attention"], since: number) => ({ attention, since }) as TerminalAttention;

describe("the next waiting terminal", () => {
  const windows = [
    { id: "w1", type: "terminal", sessionId: "s1" },
    { id: "f1", type: "file" },
    { id: "w2", type: "terminal", sessionId: "s2" },
    { id: "w3", type: "terminal", sessionId: "s3" },
  ];
  const states = new Map([
    ["s1", state("done", 1)],
    ["s2", state("waiting", 50)],
    ["s3", state("waiting", 20)],
    ["gone", state("waiting", 0)],
  ]);
  it("is the one that waited longest among the windows on the canvas", () => {
    expect(nextWaitingWindow(windows, states)?.id).toBe("w3");
    expect(waitingCount(windows, states)).toBe(2);
    expect(nextWaitingWindow(windows.slice(0, 2), states)).toBeNull();
  });
  it("is reached by Ctrl+Alt+J only", () => {
    const keys = { ctrlKey: true, altKey: true, metaKey: false, shiftKey: false, code: "KeyJ" };
    expect(isNextWaitingShortcut(keys)).toBe(true);
    expect(isNextWaitingShortcut({ ...keys, altKey: false })).toBe(false);
    expect(isNextWaitingShortcut({ ...keys, shiftKey: true })).toBe(false);
  });
});
