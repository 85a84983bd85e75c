// The voice trigger the user chose: the Fn key, Fn+Space (both watched by
// the core's Fn-key monitor) or any other combination, registered as a
// global shortcut of the desktop window.

export const SHORTCUT_STORAGE_KEY = "voiceShortcut";
export const DEFAULT_SHORTCUT = "Fn";
export const REGISTER_FAILED =
  "Failed to register shortcut. Try F19 or CommandOrControl+Alt+Shift+K.";

export type FnMode = "off" | "fn" | "fn_space";
export type ShortcutKind = "fn" | "fn_space" | "global";

export function shortcutKind(text: string): ShortcutKind {
  const normalised = text.toLowerCase().replace(/\s+/g, "");
  if (normalised === "fn") return "fn";
  if (normalised === "fn+space" || normalised === "fnspace") return "fn_space";
  return "global";
}

export function readStoredShortcut(storage: Pick<Storage, "getItem">): string {
  const stored = storage.getItem(SHORTCUT_STORAGE_KEY)?.trim();
  return stored ? stored : DEFAULT_SHORTCUT;
}

export type ShortcutEvent = { shortcut: string; id: number; state: "Pressed" | "Released" };

export type GlobalShortcutFacility = {
  register(shortcuts: string[], handler: (event: ShortcutEvent) => void): Promise<void>;
  unregister(shortcuts: string[]): Promise<void>;
  isRegistered(shortcut: string): Promise<boolean>;
};

export type ShortcutTarget = {
  facility: GlobalShortcutFacility;
  setFnMode: (mode: FnMode) => Promise<unknown>;
  // Runs the voice toggle; called for the press of each key action.
  onPressed: () => void;
  setError: (text: string | null) => void;
};

function failureText(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  return REGISTER_FAILED;
}

// Applies the shortcut whenever it or the kill switch changes. Runs are
// carried out one after another, so a run never unregisters what a later
// run has just registered; a run that a newer one has overtaken shows no
// failure.
export class ShortcutApplier {
  private latest = 0;
  private queue: Promise<void> = Promise.resolve();
  private appliedText: string | null = null;
  private registered: string | null = null;

  constructor(private readonly target: ShortcutTarget) {}

  get registeredShortcut(): string | null {
    return this.registered;
  }

  apply(text: string, voiceEnabled: boolean): Promise<void> {
    const run = ++this.latest;
    this.queue = this.queue.then(() => this.execute(run, text, voiceEnabled));
    return this.queue;
  }

  private async execute(run: number, text: string, voiceEnabled: boolean): Promise<void> {
    const { facility, setFnMode, setError } = this.target;
    const previous = this.appliedText;
    this.appliedText = text;
    if (previous) await this.unregisterIfRegistered(previous);
    if (run !== this.latest || !text) return;
    if (!voiceEnabled) {
      await this.forgetRegistered();
      await setFnMode("off").catch((error) => console.error("set_fn_hotkey_mode failed", error));
      return;
    }
    setError(null);
    try {
      const kind = shortcutKind(text);
      if (kind !== "global") {
        await this.forgetRegistered();
        await setFnMode(kind);
        return;
      }
      await setFnMode("off");
      if (await facility.isRegistered(text)) await facility.unregister([text]);
      await facility.register([text], (event) => {
        // The release of the same key action is not a second toggle.
        if (event.state === "Pressed") this.target.onPressed();
      });
      this.registered = text;
    } catch (error) {
      if (run === this.latest) setError(failureText(error));
    }
  }

  private async unregisterIfRegistered(text: string): Promise<void> {
    try {
      if (await this.target.facility.isRegistered(text)) await this.target.facility.unregister([text]);
    } catch {
      // Unregistering never fails anything else.
    }
    if (this.registered === text) this.registered = null;
  }

  private async forgetRegistered(): Promise<void> {
    const registered = this.registered;
    this.registered = null;
    if (!registered) return;
    await this.target.facility.unregister([registered]).catch(() => {});
  }
}
