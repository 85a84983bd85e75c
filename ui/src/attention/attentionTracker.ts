// Keeps the attention state of every terminal, fed by its output, its
// foreground program, its shell's end and what the user does, and says when
// a terminal starts to need the user. The page has one (liveAttention.ts);
// tests make their own with a fake environment.

import { cleanOutputText } from "../terminal/cleanOutput";
import { ControlScanner } from "./controlScanner";
import {
  initialAttention,
  nextAttention,
  type AttentionSignal,
  type ShellExitStatus,
  type TerminalAttention,
} from "./attentionState";

export type AttentionEnvironment = {
  now: () => number;
  /** Whether the user is looking at this session's terminal now: active, on screen, in a focused page. */
  isLooking: (sessionId: string) => boolean;
  /** Whether a terminal that starts to need the user should be announced: the page is unfocused or the terminal off screen. */
  shouldNotify: (sessionId: string) => boolean;
  notify: (sessionId: string, state: TerminalAttention) => void;
  /**
   * The rows the terminal's emulator shows now, as text; null when it has
   * none, and the end of the output stands in for them.
   */
  screen?: (sessionId: string) => string | null;
};

// The end of the raw output kept per terminal for the question rules.
const SCREEN_CHARACTERS = 4000;

type Tracked = {
  state: TerminalAttention;
  scanner: ControlScanner;
  raw: string;
  /** A notification went out during the current turn (since the user last typed or looked). */
  notified: boolean;
};

const callsForUser = (state: TerminalAttention) => state.attention === "waiting" || state.attention === "done";

// What the page shows of a state; output timing alone changes nothing shown.
const shownFieldsDiffer = (a: TerminalAttention, b: TerminalAttention) =>
  a.attention !== b.attention || a.process !== b.process || a.message !== b.message || a.exit !== b.exit || a.agent !== b.agent;

export class AttentionTracker {
  private readonly terminals = new Map<string, Tracked>();
  private readonly listeners = new Set<() => void>();
  private snapshot: ReadonlyMap<string, TerminalAttention> = new Map();

  constructor(private readonly environment: AttentionEnvironment) {}

  output(sessionId: string, data: string): void {
    const tracked = this.tracked(sessionId);
    tracked.raw = (tracked.raw + data).slice(-SCREEN_CHARACTERS);
    const at = this.environment.now();
    this.apply(sessionId, { type: "output", at });
    for (const signal of tracked.scanner.scan(data)) this.apply(sessionId, { ...signal, at });
  }

  process(sessionId: string, name: string, cmdline: string): void {
    this.apply(sessionId, { type: "process", at: this.environment.now(), name, cmdline });
  }

  exit(sessionId: string, exit: ShellExitStatus): void {
    this.apply(sessionId, { type: "exit", at: this.environment.now(), exit });
  }

  /** The user typed into the terminal; the emulator's own replies (focus and cursor reports) do not count. */
  input(sessionId: string, data: string): void {
    if (/^(\x1b\[[IO]|\x1b\[\d+;\d+R|\x1b\[[?>][\d;]*c)+$/.test(data)) return;
    this.apply(sessionId, { type: "input", at: this.environment.now() });
  }

  /** The agent's own hook (`tessaloom ctl hook`) said it waits for the user or finished its turn. */
  agentSaid(sessionId: string, attention: "waiting" | "done", message: string): void {
    this.apply(sessionId, { type: "agent", at: this.environment.now(), attention, message });
  }

  seen(sessionId: string): void {
    if (this.terminals.has(sessionId)) this.apply(sessionId, { type: "seen", at: this.environment.now(), screen: this.screen(sessionId) });
  }

  /** Lets time pass: agents that went quiet are waiting, done or idle; those that moved on from a question work. */
  tick(): void {
    const at = this.environment.now();
    for (const [sessionId, tracked] of this.terminals) {
      if (tracked.state.attention !== "working" && tracked.state.attention !== "waiting") continue;
      this.apply(sessionId, { type: "tick", at, screen: this.screen(sessionId) });
    }
  }

  forget(sessionId: string): void {
    if (!this.terminals.delete(sessionId)) return;
    this.publish();
  }

  get(sessionId: string): TerminalAttention | undefined {
    return this.terminals.get(sessionId)?.state;
  }

  /** Every terminal's state; a new map after each change that shows. */
  getSnapshot = (): ReadonlyMap<string, TerminalAttention> => this.snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private screen(sessionId: string): string {
    return this.environment.screen?.(sessionId) ?? cleanOutputText(this.terminals.get(sessionId)?.raw ?? "");
  }

  private tracked(sessionId: string): Tracked {
    let tracked = this.terminals.get(sessionId);
    if (!tracked) {
      tracked = { state: initialAttention(this.environment.now()), scanner: new ControlScanner(), raw: "", notified: false };
      this.terminals.set(sessionId, tracked);
    }
    return tracked;
  }

  private apply(sessionId: string, signal: AttentionSignal): void {
    const tracked = this.tracked(sessionId);
    const before = tracked.state;
    let next = nextAttention(before, signal);
    if (signal.type === "input" || signal.type === "seen") tracked.notified = false;
    // Whoever is looking at the terminal already knows.
    // (Only on entering the state: a question looked at stays, and need not be read again at every chunk.)
    if (callsForUser(next) && next.attention !== before.attention && this.environment.isLooking(sessionId)) {
      next = nextAttention(next, { type: "seen", at: signal.at, screen: this.screen(sessionId) });
    }
    tracked.state = next;
    if (!shownFieldsDiffer(before, next)) return;
    if (callsForUser(next) && !callsForUser(before) && !tracked.notified && this.environment.shouldNotify(sessionId)) {
      tracked.notified = true;
      this.environment.notify(sessionId, next);
    }
    this.publish();
  }

  private publish(): void {
    this.snapshot = new Map([...this.terminals].map(([id, tracked]) => [id, tracked.state]));
    for (const listener of this.listeners) listener();
  }
}

/** The session of the terminal that has waited longest, or null when none waits. */
export function oldestWaiting(states: ReadonlyMap<string, TerminalAttention>, among: readonly string[]): string | null {
  let oldest: string | null = null;
  for (const sessionId of among) {
    const state = states.get(sessionId);
    if (state?.attention !== "waiting") continue;
    if (oldest === null || state.since < states.get(oldest)!.since) oldest = sessionId;
  }
  return oldest;
}
