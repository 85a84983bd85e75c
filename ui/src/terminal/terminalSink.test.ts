import { beforeEach, describe, expect, it } from "vitest";
import {
  ACK_STEP_BYTES,
  EARLY_OUTPUT_LIMIT,
  PAGE_IN_FLIGHT_LIMIT,
  FULL_RESET,
  SINK_IN_FLIGHT_LIMIT,
  SinkRegistry,
  WRITE_SLICE,
  type Emulator,
} from "./terminalSink";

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
  get inFlight() {
    return this.unparsed.length;
  }
  get text() {
    return this.writes.join("");
  }
}

let frames: Frames;
let logLines: string[];
let acks: [string, number][];
let registry: SinkRegistry;

beforeEach(() => {
  frames = new Frames();
  logLines = [];
  acks = [];
  registry = new SinkRegistry(frames, { log: (line) => logLines.push(line), trace: () => {} }, (id, offset) =>
    acks.push([id, offset]),
  );
});

/** Feeds `chunks` to a session with running offsets (ASCII: one byte per character). */
function feed(sessionId: string, chunks: string[], from = 0): number {
  let offset = from;
  for (const chunk of chunks) registry.receive(sessionId, chunk, (offset += chunk.length));
  return offset;
}

/** Runs frames and parses until nothing moves any more. */
function settle(...terms: FakeEmulator[]) {
  for (let round = 0; round < 10_000; round++) {
    const before = terms.reduce((sum, term) => sum + term.writes.length, 0);
    frames.run();
    for (const term of terms) term.parseAll();
    if (frames.pending.size === 0 && terms.reduce((sum, term) => sum + term.writes.length, 0) === before) return;
  }
  throw new Error("the sinks never settled");
}


describe("a registered sink", () => {
  it("writes output for an idle terminal at once and batches what arrives while it parses", () => {
    const term = new FakeEmulator();
    registry.registerSink("s", term);
    registry.receive("s", "a");
    expect(term.writes).toEqual(["a"]);
    registry.receive("s", "b");
    registry.receive("s", "c");
    expect(term.writes).toEqual(["a"]);
    term.parseAll();
    frames.run();
    expect(term.writes).toEqual(["a", "bc"]);
    expect(logLines).toEqual(["xterm write len=1", "xterm write len=2"]);
  });

  it("keeps writing for an inactive window, after the active one", () => {
    const active = new FakeEmulator();
    const inactive = new FakeEmulator();
    registry.registerSink("active", active);
    registry.registerSink("inactive", inactive);
    registry.setSinkActive("inactive", false);
    const big = "x".repeat(PAGE_IN_FLIGHT_LIMIT);
    for (const id of ["inactive", "active"]) {
      registry.receive(id, "!"); // Idle: written at once.
      registry.receive(id, big);
    }
    frames.run();
    // The active one fills its share first (both idle writes are still in flight).
    expect(active.text.length).toBe(SINK_IN_FLIGHT_LIMIT);
    expect(inactive.text.length).toBeLessThan(active.text.length);
    settle(active, inactive);
    expect(inactive.text).toBe("!" + big);
    expect(active.text).toBe("!" + big);
  });

  it("keeps what all emulators have to parse under the page's bound, however many flood, and an echo still goes at once", () => {
    const terms = Array.from({ length: 8 }, () => new FakeEmulator());
    const flood = "f".repeat(SINK_IN_FLIGHT_LIMIT);
    terms.forEach((term, i) => {
      registry.registerSink(`s${i}`, term);
      registry.receive(`s${i}`, "$ ");
      for (let chunk = 0; chunk < 4; chunk++) registry.receive(`s${i}`, flood);
    });
    const unparsed = () => terms.reduce((sum, term) => sum + term.writes.slice(term.writes.length - term.inFlight).join("").length, 0);
    // Frames go by and nothing is parsed: no more is handed over.
    for (let frame = 0; frame < 6; frame++) {
      frames.run();
      expect(unparsed()).toBeLessThanOrEqual(PAGE_IN_FLIGHT_LIMIT);
    }
    expect(unparsed()).toBeGreaterThan(PAGE_IN_FLIGHT_LIMIT / 2);
    const idle = new FakeEmulator();
    registry.registerSink("idle", idle);
    registry.receive("idle", "k");
    expect(idle.writes).toEqual(["k"]);
    settle(...terms);
    for (const term of terms) expect(term.text).toBe("$ " + flood.repeat(4));
  });

  it("bounds each frame's work, shares it round robin and writes small output first", () => {
    const terms = Array.from({ length: 8 }, () => new FakeEmulator());
    const payload = Array.from({ length: 40 }, (_, i) => `${i}\u{1F600}`.padEnd(WRITE_SLICE / 2 - 1, "y") + "\u{1F600}");
    terms.forEach((term, i) => {
      registry.registerSink(`s${i}`, term);
      registry.receive(`s${i}`, "prompt$ ");
      for (const chunk of payload) registry.receive(`s${i}`, chunk);
    });
    const echo = new FakeEmulator();
    registry.registerSink("echo", echo);
    registry.receive("echo", "busy ");
    registry.receive("echo", "k"); // Waits: "busy " is still being parsed.
    const writtenBefore = terms.map((term) => term.text.length);
    frames.run();
    expect(echo.writes.at(-1)).toBe("k");
    const written = terms.reduce((sum, term, i) => sum + term.text.length - writtenBefore[i], 0);
    expect(written).toBeLessThanOrEqual(PAGE_IN_FLIGHT_LIMIT);
    expect(terms.filter((term, i) => term.text.length > writtenBefore[i]).length).toBeGreaterThan(0);
    const firstServed = terms.findIndex((term, i) => term.text.length > writtenBefore[i]);
    // The next frame starts the round with another terminal.
    for (const term of terms) term.parseAll();
    const before = terms.map((term) => term.text.length);
    frames.run();
    const nextServed = terms.findIndex((term, i) => term.text.length > before[i]);
    expect(nextServed).not.toBe(firstServed);
    settle(echo, ...terms);
    for (const term of terms) {
      expect(term.text).toBe("prompt$ " + payload.join(""));
      for (const write of term.writes) {
        expect(write.length).toBeLessThanOrEqual(WRITE_SLICE);
        const last = write.charCodeAt(write.length - 1);
        expect(last >= 0xd800 && last <= 0xdbff, "a write ends inside a surrogate pair").toBe(false);
      }
    }
  });

  it("is removed on unregister, only by its own emulator", () => {
    const first = new FakeEmulator();
    const second = new FakeEmulator();
    registry.registerSink("s", first);
    registry.registerSink("s", second);
    registry.unregisterSink("s", first);
    expect(registry.hasSink("s")).toBe(true);
    registry.receive("s", "x");
    registry.unregisterSink("s", second);
    expect(registry.hasSink("s")).toBe(false);
  });
});

describe("acknowledgements", () => {
  type Case = { name: string; run: () => void; expected: [string, number][] };
  const cases: Case[] = [
    {
      name: "a parsed chunk is acknowledged with its end offset at the next frame",
      run: () => {
        const term = new FakeEmulator();
        registry.registerSink("s", term);
        feed("s", ["hello", " world"]);
        term.parseAll();
        frames.run();
        term.parseAll();
        frames.run();
      },
      expected: [["s", 5], ["s", 11]],
    },
    {
      name: "nothing is acknowledged before the emulator has parsed it",
      run: () => {
        registry.registerSink("s", new FakeEmulator());
        feed("s", ["x".repeat(3 * ACK_STEP_BYTES)]);
        frames.run();
      },
      expected: [],
    },
    {
      name: "a flood is acknowledged every ACK_STEP_BYTES without waiting for a frame",
      run: () => {
        const term = new FakeEmulator();
        registry.registerSink("s", term);
        feed("s", ["a"]);
        term.parseAll(); // The idle write: its acknowledgement waits for a frame.
        feed("s", Array.from({ length: 5 }, () => "y".repeat(ACK_STEP_BYTES / 4)), 1);
        frames.run(); // Writes them all and sends the pending acknowledgement.
        term.parseAll(); // The first four reach a step; the fifth waits for a frame.
      },
      expected: [["s", 1], ["s", 1 + ACK_STEP_BYTES]],
    },
    {
      name: "a chunk cut by the frame budget is acknowledged only once its end is parsed",
      run: () => {
        const term = new FakeEmulator();
        registry.registerSink("s", term);
        feed("s", ["a", "z".repeat(PAGE_IN_FLIGHT_LIMIT + 10)]);
        term.parseAll();
        frames.run();
        term.parseAll();
        frames.run();
        term.parseAll();
        frames.run();
      },
      expected: [["s", 1], ["s", PAGE_IN_FLIGHT_LIMIT + 11]],
    },
    {
      name: "early output is acknowledged once its window has parsed it",
      run: () => {
        feed("s", ["early", " output"]);
        frames.run();
        const term = new FakeEmulator();
        registry.registerSink("s", term);
        frames.run();
        term.parseAll();
        frames.run();
      },
      expected: [["s", 12]],
    },
    {
      name: "a window closed with output unacknowledged acknowledges all it was sent",
      run: () => {
        const term = new FakeEmulator();
        registry.registerSink("s", term);
        feed("s", ["a", "b".repeat(SINK_IN_FLIGHT_LIMIT), "c"]);
        registry.unregisterSink("s", term);
        frames.run();
      },
      expected: [["s", SINK_IN_FLIGHT_LIMIT + 2]],
    },
    {
      name: "output of a forgotten session is acknowledged as it arrives",
      run: () => {
        feed("s", ["held"]);
        registry.forgetSession("s");
        feed("s", ["late"], 4);
        frames.run();
      },
      expected: [["s", 8]],
    },
  ];
  it.each(cases)("$name", ({ run, expected }) => {
    run();
    expect(acks).toEqual(expected);
  });

  it("never acknowledges an offset twice or backwards", () => {
    const term = new FakeEmulator();
    registry.registerSink("s", term);
    let offset = 0;
    for (let i = 0; i < 200; i++) {
      offset = feed("s", [String(i).repeat(1 + (i % 7) * 999)], offset);
      if (i % 3 === 0) term.parseAll();
      frames.run();
    }
    settle(term);
    const offsets = acks.map(([, at]) => at);
    expect(offsets.at(-1)).toBe(offset);
    for (let i = 1; i < offsets.length; i++) expect(offsets[i]).toBeGreaterThan(offsets[i - 1]);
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
    settle(term);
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

  it("acknowledges the replayed output again, from offsets below those acknowledged before", () => {
    const term = new FakeEmulator();
    registry.registerSink("s", term);
    const end = feed("s", ["x".repeat(2 * ACK_STEP_BYTES)]);
    settle(term);
    expect(acks.at(-1)).toEqual(["s", end]);
    // The core replays its record, which starts before that end, and waits
    // for the page to parse it before it reads on.
    registry.restart("s");
    acks = [];
    feed("s", ["r".repeat(ACK_STEP_BYTES), "r".repeat(ACK_STEP_BYTES)], end - 2 * ACK_STEP_BYTES + 10);
    settle(term);
    expect(acks.at(-1)).toEqual(["s", end + 10]);
    expect(acks[0][1]).toBeLessThan(end);
  });
});

describe("waiting until the emulator has parsed up to an offset", () => {
  /** Whether `promise` has resolved, once pending callbacks have run. */
  async function settled(promise: Promise<void>): Promise<boolean> {
    let done = false;
    void promise.then(() => (done = true));
    await new Promise((resolve) => setTimeout(resolve, 0));
    return done;
  }

  it("ends only once the output up to the offset is parsed, including output still on its way", async () => {
    const term = new FakeEmulator();
    registry.registerSink("s", term);
    feed("s", ["hello"]);
    const parsed = registry.whenParsed("s", 11);
    term.parseAll();
    expect(await settled(parsed)).toBe(false);
    // The rest arrives while the emulator is idle, then while it parses.
    feed("s", [" wor"], 5);
    feed("s", ["ld"], 9);
    term.parseAll();
    expect(await settled(parsed)).toBe(false);
    settle(term);
    expect(await settled(parsed)).toBe(true);
  });

  it("ends at once for output already parsed", async () => {
    const term = new FakeEmulator();
    registry.registerSink("s", term);
    feed("s", ["hello"]);
    term.parseAll();
    expect(await settled(registry.whenParsed("s", 5))).toBe(true);
    expect(await settled(registry.whenParsed("quiet", 0))).toBe(true);
  });

  it("ends when the session's window closes, since nothing will parse the rest", async () => {
    registry.registerSink("s", new FakeEmulator());
    feed("s", ["hello"]);
    // Four more bytes are on their way.
    const parsed = registry.whenParsed("s", 9);
    registry.unregisterSink("s");
    expect(await settled(parsed)).toBe(false);
    registry.forgetSession("s");
    expect(await settled(parsed)).toBe(true);
    expect(await settled(registry.whenParsed("s", 50))).toBe(true);
  });
});
