import { describe, expect, it } from "vitest";
import { describeTerminals, findTerminal, resolveTarget, terminalList, type CanvasWindowLike } from "./terminalOperations";

// w1 was spawned here (window id = session id); w2 was restored, so its
// window id and session id differ; w3 runs on another host, w5 waits for
// its host's link.
const windows: CanvasWindowLike[] = [
  { id: "s1", type: "terminal", name: "build", sessionId: "s1" },
  { id: "f1", type: "file", name: "notes.md" },
  { id: "w2", type: "terminal", name: "Server", sessionId: "s2" },
  { id: "w3", type: "terminal", name: "12", sessionId: "s3", host: "build" },
  { id: "w4", type: "terminal", name: "orphan" },
  { id: "w5", type: "terminal", name: "waiting", host: "down" },
];
const terminals = terminalList(windows);

describe("the terminal list", () => {
  it("keeps terminals with a session, in list order, with 1-based indexes", () => {
    expect(describeTerminals(terminals, "w2")).toEqual([
      { id: "s1", sessionId: "s1", name: "build", index: 1, active: false },
      { id: "w2", sessionId: "s2", name: "Server", index: 2, active: true },
      { id: "w3", sessionId: "s3", name: "12", index: 3, active: false, host: "build" },
    ]);
  });
});

describe("the command line's target word", () => {
  it.each([
    ["s1", "s1"],
    ["w2", "w2"],
    ["s2", "w2"], // a restored terminal by its session id, as LOOMDECK_TERMINAL gives it
    ["2", "w2"],
    ["3", "w3"],
    ["12", "w3"], // a number past the list's end is no index; the name still matches
    ["0", null],
    ["02", "w2"],
    ["SERVER", "w2"],
    ["server ", null],
    ["notes.md", null], // a file window is not a terminal
    ["f1", null],
    ["orphan", null], // nor is a terminal without a session
    ["", null],
    ["1.5", null],
  ])("%j finds %s", (target, expected) => {
    expect(findTerminal(terminals, target)?.id ?? null).toBe(expected);
  });
});

describe("the voice tools' target arguments", () => {
  it.each([
    [{ id: "w2" }, "w2"],
    [{ id: "s2" }, "w2"],
    [{ id: "missing", name: "build" }, null],
    [{ name: "server" }, "w2"],
    [{ name: "nope", index: 1 }, null],
    [{ index: 3 }, "w3"],
    [{ index: "1" }, null],
  ])("%j finds %s", (args, expected) => {
    expect(resolveTarget(terminals, args)?.id ?? null).toBe(expected);
  });
});
