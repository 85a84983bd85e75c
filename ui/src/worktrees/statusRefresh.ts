// When a worktree terminal's counts are asked for again. Output means the
// terminal works and files may be changing: the counts follow at most once
// per REFRESH_WHILE_WORKING_MS, since each ask runs git over the whole
// worktree. Once output stops for QUIET_MS the terminal has gone quiet, an
// agent's turn or a command has ended, and the counts are asked once more so
// the title ends up true. One ask runs at a time; activity during it asks
// again after it.

export const REFRESH_WHILE_WORKING_MS = 5_000;
export const QUIET_MS = 1_500;

export type RefreshClock = {
  now: () => number;
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (timer: unknown) => void;
};

export class StatusRefresh {
  private lastAsked = -Infinity;
  private quietTimer: unknown = null;
  private running = false;
  private again = false;
  private stopped = false;

  constructor(
    private readonly ask: () => Promise<unknown>,
    private readonly clock: RefreshClock,
  ) {}

  /** The first count, when the window shows. */
  start(): void {
    this.run();
  }

  /** The terminal printed something. */
  activity(): void {
    if (this.stopped) return;
    if (this.clock.now() - this.lastAsked >= REFRESH_WHILE_WORKING_MS) this.run();
    if (this.quietTimer !== null) this.clock.clearTimeout(this.quietTimer);
    this.quietTimer = this.clock.setTimeout(() => {
      this.quietTimer = null;
      this.run();
    }, QUIET_MS);
  }

  stop(): void {
    this.stopped = true;
    if (this.quietTimer !== null) this.clock.clearTimeout(this.quietTimer);
    this.quietTimer = null;
  }

  private run(): void {
    if (this.stopped) return;
    this.lastAsked = this.clock.now();
    if (this.running) {
      this.again = true;
      return;
    }
    this.running = true;
    void this.ask()
      .catch(() => {
        // A failed count leaves the last one shown; the next activity asks again.
      })
      .finally(() => {
        this.running = false;
        if (this.again) {
          this.again = false;
          this.run();
        }
      });
  }
}
