// The debounced save of the canvas document: a burst of changes less than
// the delay apart gives one save, the delay after the last change.

export const AUTOSAVE_DELAY_MS = 500;

export type AutosaveOptions = {
  /** True while nothing may be saved: no project path, or a load in progress. */
  isBlocked: () => boolean;
  /** Builds and sends the document from the state at the moment it runs. */
  save: () => void;
  delayMs?: number;
};

export class Autosave {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly options: AutosaveOptions) {}

  /** Asks for a save after the latest change. Ignored while blocked. */
  request(): void {
    if (this.options.isBlocked()) return;
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      // A load may have started since the request; what the canvas shows
      // then is not yet the project's canvas and must not be stored.
      if (this.options.isBlocked()) return;
      this.options.save();
    }, this.options.delayMs ?? AUTOSAVE_DELAY_MS);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  get pending(): boolean {
    return this.timer !== null;
  }
}
