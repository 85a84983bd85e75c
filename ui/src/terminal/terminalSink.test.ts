import { beforeEach, describe, expect, it } from "vitest";
import { EARLY_OUTPUT_LIMIT, FULL_RESET, MAX_IN_FLIGHT, SINK_BUFFER_LIMIT, SinkRegistry, WRITE_SLICE, type Emulator } from "./terminalSink";

// Frames run when the test says so, as the browser would between tasks.
class Frames {
  private next = 1;
  readonly pending = new Map<number, () => void>();
  request = (callback: () => void) => {
    this.pending.set(this.next, callback);
    return this.next++;
  };
  cancel = (handle: number) => {
    this.pending.delete(handle);
  };
  run() {
    const due = [...this.pending.values()];
    this.pending.clear();
    for (const callback of due) callback();
  }
}

// An emulator that records writes and parses only when told to.
class FakeEmulator implements Emulator {
  readonly writes: string[] = [];
  private readonly unparsed: (() => void)[] = [];
  write(data: string, parsed?: () => void) {
    this.writes.push(data);
    if (parsed) this.unparsed.push(parsed);
  }
  parseAll() {
    while (this.unparsed.length) this.unparsed.shift()!();
  }
  get text() {
    return this.writes.join("");
  }
}

let frames: Frames;
let logLines: string[];
let registry: SinkRegistry;

beforeEach(() => {
  frames = new Frames();
  logLines = [];
  registry = new SinkRegistry(frames, { log: (line) => logLines.push(line), trace: () => {} });
});

describe("a registered sink", () => {
  it("writes every chunk received between two frames in one go", () => {
    const term = new FakeEmulator();
    registry.registerSink("s", term);
    registry.receive("s", "a");
    registry.receive("s", "b");
    registry.receive("s", "c");
    expect(term.writes).toEqual([]);
    expect(frames.pending.size).toBe(1);
    frames.run();
    expect(term.writes).toEqual(["abc"]);
    expect(logLines).toEqual(["xterm write len=3"]);
  });

  it("holds output while paused and writes it at the next frame once resumed", () => {
    const term = new FakeEmulator();
    registry.registerSink("s", term);
    registry.setSinkPaused("s", true);
    registry.receive("s", "held");
    frames.run();
    expect(term.writes).toEqual([]);
    registry.setSinkPaused("s", false);
    frames.run();
    expect(term.text).toBe("held");
  });

  it("writes an overflowing buffer at once, paused or not, and loses nothing", () => {
    const term = new FakeEmulator();
    registry.registerSink("s", term);
    registry.setSinkPaused("s", true);
    // An alternate-screen switch at the very start must survive the flood.
    const chunks = ["\x1b[?1049h", ...Array.from({ length: 60 }, (_, i) => `${i}`.padEnd(8192, "x"))];
    for (const chunk of chunks) registry.receive("s", chunk);
    expect(term.text.length).toBeGreaterThan(SINK_BUFFER_LIMIT);
    expect(registry.bufferedLength("s")).toBeLessThanOrEqual(SINK_BUFFER_LIMIT);
    registry.setSinkPaused("s", false);
    frames.run();
    expect(term.text).toBe(chunks.join(""));
    expect(Math.max(...term.writes.map((write) => write.length))).toBeLessThanOrEqual(WRITE_SLICE);
  });

  it("keeps text itself while the emulator is far behind, and passes it on as the emulator catches up", () => {
    const term = new FakeEmulator();
    registry.registerSink("s", term);
    const chunk = "y".repeat(100_000);
    const sent: string[] = [];
    for (let i = 0; i * chunk.length < MAX_IN_FLIGHT + 3 * SINK_BUFFER_LIMIT; i++) {
      registry.receive("s", chunk);
      sent.push(chunk);
      frames.run();
    }
    const written = term.text.length;
    expect(written).toBeLessThan(sent.length * chunk.length);
    expect(written).toBeLessThanOrEqual(MAX_IN_FLIGHT + SINK_BUFFER_LIMIT + chunk.length);
    term.parseAll();
    frames.run();
    term.parseAll();
    expect(term.text).toBe(sent.join(""));
  });

  it("is removed on unregister with its pending frame, and only by its own emulator", () => {
    const first = new FakeEmulator();
    const second = new FakeEmulator();
    registry.registerSink("s", first);
    registry.registerSink("s", second);
    registry.unregisterSink("s", first);
    expect(registry.hasSink("s")).toBe(true);
    registry.receive("s", "x");
    registry.unregisterSink("s", second);
    expect(frames.pending.size).toBe(0);
    expect(registry.hasSink("s")).toBe(false);
  });
});

describe("early output", () => {
  it("waits for the window and is written right after it registers", () => {
    registry.receive("s", "prompt$ ");
    registry.receive("s", "more");
    expect(registry.earlyOutputOf("s")).toBe("prompt$ more");
    const term = new FakeEmulator();
    registry.registerSink("s", term);
    expect(registry.earlyOutputOf("s")).toBeUndefined();
    frames.run();
    expect(term.text).toBe("prompt$ more");
  });

  it("keeps the last 200000 characters", () => {
    registry.receive("s", "a".repeat(EARLY_OUTPUT_LIMIT));
    registry.receive("s", "tail");
    const early = registry.earlyOutputOf("s")!;
    expect(early.length).toBe(EARLY_OUTPUT_LIMIT);
    expect(early.endsWith("atail")).toBe(true);
  });

  it("is dropped when the session's window closes, and does not collect again", () => {
    registry.receive("s", "before");
    registry.forgetSession("s");
    registry.receive("s", "after the close");
    expect(registry.earlyOutputOf("s")).toBeUndefined();
  });
});

describe("a replay of a session taken back from the core", () => {
  it("is kept whole until its window registers, however long", () => {
    registry.expectReplay("s");
    registry.receive("s", "r".repeat(EARLY_OUTPUT_LIMIT));
    registry.receive("s", "live");
    expect(registry.earlyOutputOf("s")!.length).toBe(EARLY_OUTPUT_LIMIT + 4);
    const term = new FakeEmulator();
    registry.registerSink("s", term);
    frames.run();
    expect(term.text.length).toBe(EARLY_OUTPUT_LIMIT + 4);
    // Once shown, early output of the session is cut again as usual.
    registry.unregisterSink("s", term);
    registry.receive("s", "x".repeat(EARLY_OUTPUT_LIMIT + 1));
    expect(registry.earlyOutputOf("s")!.length).toBe(EARLY_OUTPUT_LIMIT);
  });

  it("after a reconnect resets the emulator and drops what it had not written yet", () => {
    const term = new FakeEmulator();
    registry.registerSink("s", term);
    registry.receive("s", "old-1 ");
    frames.run();
    registry.receive("s", "old-2 ");
    registry.restart("s");
    registry.receive("s", "old-1 old-2 new");
    frames.run();
    expect(term.text).toBe("old-1 " + FULL_RESET + "old-1 old-2 new");
  });
});
