import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AFTER_ECHO_MS, ECHO_WAIT_MS, echoTail, submitLine, type LinePort } from "./submitLine";

/**
 * A session whose program answers each write with the chunks `echo` gives
 * for it, a moment later, as a terminal would; the log holds each write with
 * the fake clock's time.
 */
function fakeSession(echo: (data: string) => [string, string][] = (data) => [["s1", data]]) {
  const log: [number, string, string][] = [];
  const listeners = new Set<(sessionId: string, data: string) => void>();
  let failing: string | null = null;
  const port: LinePort = {
    writeSession: async (sessionId, data) => {
      if (failing !== null) throw failing;
      log.push([Date.now(), sessionId, data]);
      setTimeout(() => {
        for (const [from, chunk] of echo(data)) for (const listener of listeners) listener(from, chunk);
      }, 5);
    },
    onOutput: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  return { port, log, listeners, fail: (error: string) => (failing = error), start: Date.now() };
}

describe("echoTail", () => {
  it.each([
    ["say hi again", " again"],
    ["ls -la", "ls -la"],
    ["two\nlines here", "s here"],
    ["trailing   ", "ailing"],
    ["\x1b[31mred\x1b[0m", "red"],
    ["日本語", ""],
    ["", ""],
  ])("%j is echoed as %j", (text, tail) => {
    expect(echoTail(text)).toBe(tail);
  });
});

describe("submitLine", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    ["echoed in one chunk", (data: string) => [["s1", data]] as [string, string][], 5 + AFTER_ECHO_MS],
    ["echoed split, with styling", (data: string) => [["s1", "\x1b[1m" + data.slice(0, 3)], ["s1", data.slice(3) + "\x1b[0m"]] as [string, string][], 5 + AFTER_ECHO_MS],
    ["echoed only by another session", (data: string) => [["s2", data]] as [string, string][], ECHO_WAIT_MS],
    ["never echoed", () => [] as [string, string][], ECHO_WAIT_MS],
  ])("sends the text, then Enter as its own write: %s", async (_, echo, enterAfter) => {
    const session = fakeSession(echo);
    const done = submitLine(session.port, "s1", "say hi again");
    await vi.runAllTimersAsync();
    await done;
    expect(session.log.map(([, id, data]) => [id, data])).toEqual([
      ["s1", "say hi again"],
      ["s1", "\r"],
    ]);
    expect(session.log[1][0] - session.log[0][0]).toBe(enterAfter);
    expect(session.listeners.size).toBe(0);
  });

  it("presses Enter alone for an empty line", async () => {
    const session = fakeSession();
    await submitLine(session.port, "s1", "");
    expect(session.log.map(([, , data]) => data)).toEqual(["\r"]);
  });

  it("rejects with the core's error and sends no Enter when the text is not written", async () => {
    const session = fakeSession();
    session.fail("no session with id s1");
    const done = submitLine(session.port, "s1", "ls");
    const outcome = expect(done).rejects.toBe("no session with id s1");
    await vi.runAllTimersAsync();
    await outcome;
    expect(session.log).toEqual([]);
    expect(session.listeners.size).toBe(0);
  });

  it("keeps two lines for one session apart, each with its Enter, even after one failed", async () => {
    let calls = 0;
    const session = fakeSession();
    const write = session.port.writeSession;
    session.port.writeSession = async (id, data) => {
      if (++calls === 1) throw "busy";
      return write(id, data);
    };
    const first = submitLine(session.port, "s1", "first").catch((error) => error);
    const second = submitLine(session.port, "s1", "second");
    const third = submitLine(session.port, "s1", "third");
    await vi.runAllTimersAsync();
    expect(await first).toBe("busy");
    await Promise.all([second, third]);
    expect(session.log.map(([, , data]) => data)).toEqual(["second", "\r", "third", "\r"]);
  });
});
