import { describe, expect, it } from "vitest";
import { AttentionTracker, oldestWaiting } from "./attentionTracker";
import { QUIET_MS, type TerminalAttention } from "./attentionState";

function makeTracker(options: { looking?: Set<string>; notifyWhen?: (id: string) => boolean; screen?: () => string } = {}) {
  let now = 1000;
  const notified: { id: string; attention: string; message: string }[] = [];
  let publishes = 0;
  const tracker = new AttentionTracker({
    now: () => now,
    isLooking: (id) => options.looking?.has(id) ?? false,
    shouldNotify: options.notifyWhen ?? (() => true),
    notify: (id, state) => notified.push({ id, attention: state.attention, message: state.message }),
    screen: options.screen,
  });
  tracker.subscribe(() => publishes++);
  return {
    tracker,
    notified,
    publishes: () => publishes,
    advance: (ms: number) => {
      now += ms;
      tracker.tick();
    },
  };
}

describe("AttentionTracker", () => {
  it("notifies once per turn and again after the user typed", () => {
    const { tracker, notified } = makeTracker();
    tracker.process("a", "claude", "claude");
    tracker.output("a", "\x1b]9;Permission needed\x07");
    tracker.output("a", "\x07");
    expect(notified).toEqual([{ id: "a", attention: "waiting", message: "Permission needed" }]);
    tracker.input("a", "y");
    expect(tracker.get("a")!.attention).toBe("working");
    tracker.output("a", "\x07");
    expect(notified.map((n) => n.message)).toEqual(["Permission needed", "rang the bell"]);
  });

  it("finds a question in output split over chunks once the agent is quiet", () => {
    const { tracker, notified, advance } = makeTracker();
    tracker.process("a", "codex", "codex");
    tracker.output("a", "\x1b[1mAllow com");
    tracker.output("a", "mand?\x1b[0m\r\n  (y) Yes  (n) No");
    advance(QUIET_MS - 100);
    expect(tracker.get("a")!.attention).toBe("working");
    advance(200);
    expect(tracker.get("a")!.attention).toBe("waiting");
    expect(notified).toHaveLength(1);
  });

  it("does not raise a terminal the user looks at, nor notify", () => {
    const { tracker, notified } = makeTracker({ looking: new Set(["a"]) });
    tracker.process("a", "vim", "vim");
    tracker.output("a", "\x07");
    expect(tracker.get("a")!.attention).toBe("working");
    expect(notified).toEqual([]);
  });

  it("shows a waiting terminal without notifying while the page has the user's eye", () => {
    const { tracker, notified } = makeTracker({ notifyWhen: () => false });
    tracker.process("a", "vim", "vim");
    tracker.output("a", "\x07");
    expect(tracker.get("a")!.attention).toBe("waiting");
    expect(notified).toEqual([]);
  });

  it("publishes only changes that show, not every chunk", () => {
    const { tracker, publishes } = makeTracker();
    tracker.process("a", "bash", "bash");
    const before = publishes();
    for (let i = 0; i < 100; i++) tracker.output("a", "line\r\n");
    expect(publishes() - before).toBe(1);
  });

  it("does not count the emulator's own reports as typing", () => {
    const { tracker } = makeTracker();
    tracker.process("a", "vim", "vim");
    tracker.output("a", "\x07");
    tracker.input("a", "\x1b[O");
    expect(tracker.get("a")!.attention).toBe("waiting");
    tracker.input("a", "\x1b[A");
    expect(tracker.get("a")!.attention).toBe("working");
  });
});

describe("AttentionTracker with the emulator's screen", () => {
  it("shows an agent the user watches finish as idle at its prompt, not working", () => {
    const { tracker, advance } = makeTracker({ looking: new Set(["a"]), screen: () => "● All tests pass.\n────\n❯\n────" });
    tracker.process("a", "claude", "claude");
    tracker.output("a", "\x1b[2K\x1b[1G● All tests pass.");
    expect(tracker.get("a")!.attention).toBe("working");
    advance(QUIET_MS);
    expect(tracker.get("a")!.attention).toBe("idle");
  });

  it("keeps a question waiting while the user looks at it, until typed into", () => {
    let screen = "Bash command\n touch notes.md\n Do you want to proceed?\n ❯ 1. Yes\n   2. No";
    const looking = new Set<string>();
    const { tracker, notified, advance } = makeTracker({ looking, screen: () => screen });
    tracker.process("a", "claude", "claude");
    // Drawn with cursor moves: the raw stream never holds the question as one line.
    tracker.output("a", "\x1b[5;2HDo you want\x1b[5;14Hto proceed?");
    advance(QUIET_MS);
    expect(tracker.get("a")!.attention).toBe("waiting");
    expect(notified).toHaveLength(1);
    looking.add("a");
    tracker.seen("a");
    tracker.output("a", "\x1b[?25l");
    advance(QUIET_MS);
    expect(tracker.get("a")!.attention).toBe("waiting");
    tracker.input("a", "\r");
    screen = "● Created notes.md\n❯";
    tracker.output("a", "● Created notes.md");
    advance(QUIET_MS);
    expect(tracker.get("a")!.attention).toBe("idle");
    expect(notified).toHaveLength(1);
  });
});

describe("oldestWaiting", () => {
  const state = (attention: TerminalAttention["attention"], since: number) => ({ attention, since }) as TerminalAttention;
  it("picks the terminal that has waited longest among those given", () => {
    const states = new Map([
      ["a", state("waiting", 30)],
      ["b", state("waiting", 10)],
      ["c", state("done", 5)],
      ["d", state("waiting", 1)],
    ]);
    expect(oldestWaiting(states, ["a", "b", "c"])).toBe("b");
    expect(oldestWaiting(states, ["c"])).toBeNull();
  });
});
