// The cursor stays steady while the user types, and blinks again after a
// pause, as terminals' cursors do. It also keeps echoes quick: while the
// cursor blinks the browser renders frames for it, and after a key press it
// renders one before it runs anything else; the key's echo, back a few
// milliseconds later, would then wait for the frame after that one. (With the
// emulator's own CSS animation that was ~27 ms from key to screen against
// ~10 ms without; the page's own blink, cursorBlink.ts, costs fewer frames,
// but a blink mid-typing would still show the cursor flicker.)

/** Quiet time after the last key before the cursor blinks again. */
export const BLINK_RESUME_MS = 1000;

/** The part of an xterm.js Terminal this uses. */
export interface BlinkingEmulator {
  options: { cursorBlink?: boolean };
}

export class SteadyCursorWhileTyping {
  private resume: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly term: BlinkingEmulator) {}

  /** Input left the terminal: stop the blink, or keep it stopped a while longer. */
  typed(): void {
    if (this.resume === null) {
      // A terminal set not to blink is left as it is.
      if (!this.term.options.cursorBlink) return;
      this.term.options.cursorBlink = false;
    } else {
      clearTimeout(this.resume);
    }
    this.resume = setTimeout(() => {
      this.resume = null;
      this.term.options.cursorBlink = true;
    }, BLINK_RESUME_MS);
  }

  /** Drops the pending resume: the emulator is about to go. */
  dispose(): void {
    if (this.resume === null) return;
    clearTimeout(this.resume);
    this.resume = null;
  }
}
