// The cursor stays steady while the user types, and blinks again after a
// pause, as terminals' cursors do. It also keeps echoes quick: the emulator
// blinks its cursor with a CSS animation, and while that runs the browser
// renders a frame at every refresh and, after a key press, renders one before
// it runs anything else. The key's echo, back a few milliseconds later, then
// waits for the frame after that one: ~27 ms from key to screen against ~10
// ms with the animation stopped.

/** Quiet time after the last key before the cursor blinks again. */
export const BLINK_RESUME_MS = 1000;

/** The part of an xterm.js Terminal this uses. */
export interface BlinkingEmulator {
  options: { cursorBlink?: boolean };
}

export type BlinkTimers = {
  set(callback: () => void, ms: number): unknown;
  clear(handle: unknown): void;
};

const browserTimers: BlinkTimers = {
  set: (callback, ms) => setTimeout(callback, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class SteadyCursorWhileTyping {
  private resume: unknown = null;

  constructor(
    private readonly term: BlinkingEmulator,
    private readonly timers: BlinkTimers = browserTimers,
  ) {}

  /** Input left the terminal: stop the blink, or keep it stopped a while longer. */
  typed(): void {
    if (this.resume === null) {
      // A terminal set not to blink is left as it is.
      if (!this.term.options.cursorBlink) return;
      this.term.options.cursorBlink = false;
    } else {
      this.timers.clear(this.resume);
    }
    this.resume = this.timers.set(() => {
      this.resume = null;
      this.term.options.cursorBlink = true;
    }, BLINK_RESUME_MS);
  }

  /** Ends a pause now; the emulator is about to go. */
  dispose(): void {
    if (this.resume === null) return;
    this.timers.clear(this.resume);
    this.resume = null;
  }
}
