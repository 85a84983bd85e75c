// The focused terminal's cursor blinks by a class toggled twice a second
// rather than by the emulator's own CSS animation. While an animation runs,
// the browser renders a frame at every refresh, sixty a second for a cursor
// that changes twice; with a toggled class it renders the two frames that
// change something, and an idle page costs next to nothing.
//
// It stands in for the emulator's `cursorBlink` option (the emulator itself
// is told not to blink), so SteadyCursorWhileTyping pauses it the same way.

/** Half of xterm.js's one-second blink: shown, then hidden. */
export const BLINK_HALF_MS = 500;
/** On the emulator's element during the hidden half; app.css hides the focused cursor under it. */
export const CURSOR_HIDDEN_CLASS = "cursor-blink-hidden";

/** The part of an element this uses. */
export interface ClassTarget {
  classList: { toggle(name: string, force?: boolean): boolean };
}

export class CursorBlink {
  private timer: ReturnType<typeof setInterval> | null = null;
  private hidden = false;
  private focused = false;
  private blinking: boolean;
  /** The emulator option it stands in for. */
  readonly options: { cursorBlink: boolean };

  constructor(
    private readonly element: ClassTarget,
    blinking: boolean,
  ) {
    this.blinking = blinking;
    const self = this;
    this.options = {
      get cursorBlink() {
        return self.blinking;
      },
      set cursorBlink(on: boolean) {
        self.blinking = on;
        self.update();
      },
    };
  }

  /** Only the focused terminal's cursor blinks, as in the emulator. */
  setFocused(focused: boolean): void {
    this.focused = focused;
    this.update();
  }

  dispose(): void {
    this.blinking = false;
    this.update();
  }

  private update(): void {
    const run = this.blinking && this.focused;
    if (run === (this.timer !== null)) return;
    if (run) {
      this.timer = setInterval(() => this.setHidden(!this.hidden), BLINK_HALF_MS);
      return;
    }
    clearInterval(this.timer!);
    this.timer = null;
    // A steady cursor is a shown one.
    this.setHidden(false);
  }

  private setHidden(hidden: boolean): void {
    if (hidden === this.hidden) return;
    this.hidden = hidden;
    this.element.classList.toggle(CURSOR_HIDDEN_CLASS, hidden);
  }
}
