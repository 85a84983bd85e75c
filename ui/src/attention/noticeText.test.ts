import { describe, expect, it } from "vitest";
import { exitText, noticeFor } from "./noticeText";
import { initialAttention } from "./attentionState";

describe("noticeFor", () => {
  it("names the terminal, its program and what it says", () => {
    const state = { ...initialAttention(0), attention: "waiting" as const, process: "claude", message: "Permission needed" };
    expect(noticeFor("w1", "term-2", state)).toEqual({ terminalId: "w1", title: "term-2 (claude) is waiting for you", body: "Permission needed" });
    expect(noticeFor("w1", "claude", { ...state, attention: "done", message: "" })).toEqual({
      terminalId: "w1",
      title: "claude is done",
      body: "finished its turn",
    });
  });
});

describe("exitText", () => {
  it.each([
    [{ code: 0, signal: null }, "Shell exited with status 0"],
    [{ code: 3, signal: null }, "Shell exited with status 3"],
    [{ code: null, signal: 9 }, "Shell killed by signal 9 (SIGKILL)"],
    [{ code: null, signal: 40 }, "Shell killed by signal 40"],
    [null, "Shell exited"],
  ])("%j reads %s", (exit, text) => {
    expect(exitText(exit)).toBe(text);
  });
});
