// The page's copy of the settings file. The core owns the file and watches
// it; this store only mirrors what the core last said (get_settings at
// start, then every "settings:changed"), so a change made in the settings
// window, by `tessaloom ctl settings set` or in an editor reaches every page
// the same way. Plain logic: the socket comes in as `invoke` and `listen`.

import type { ThemeChoice } from "../appearance/themeChoice";
import type { Invoke, Listen } from "../bridge/protocol";

export type { ThemeChoice };

export type CursorStyle = "block" | "underline" | "bar";

export type Settings = {
  "terminal.fontFamily": string;
  "terminal.fontSize": number;
  "terminal.lineHeight": number;
  "terminal.cursorStyle": CursorStyle;
  "terminal.cursorBlink": boolean;
  "terminal.scrollback": number;
  "terminal.shell": string;
  theme: ThemeChoice;
  "terminal.screenReader": boolean;
  /** Where new worktrees go; "" for `<repo>.worktrees` beside the repository. */
  "worktrees.folder": string;
  /** A shell line typed first in a new worktree's terminal. */
  "worktrees.setup": string;
  /** Keys of other versions, kept as the file has them. */
  [other: string]: unknown;
};

export type SettingKey = Extract<keyof Settings, string>;

/** The get_settings answer and the "settings:changed" payload. */
export type SettingsSnapshot = {
  settings: Settings;
  /** Why the file cannot be used (it does not parse): the defaults are in force. */
  error?: string;
  /** Known keys whose stored value fails its check: each one's default is in force. */
  invalid?: string[];
  path: string;
};

/** The core's defaults, in force until its first answer arrives. */
export const DEFAULT_SETTINGS: Settings = {
  "terminal.fontFamily": '"IBM Plex Mono", Menlo, Monaco, "Courier New", monospace',
  "terminal.fontSize": 13,
  "terminal.lineHeight": 1,
  "terminal.cursorStyle": "block",
  "terminal.cursorBlink": true,
  "terminal.scrollback": 1500,
  "terminal.shell": "",
  theme: "system",
  "terminal.screenReader": false,
  "worktrees.folder": "",
  "worktrees.setup": "",
};

export type SettingsSources = {
  invoke: Invoke;
  listen: Listen;
  log: (message: string) => void;
};

export class SettingsStore {
  private snapshot: SettingsSnapshot = { settings: DEFAULT_SETTINGS, path: "" };
  private readonly listeners = new Set<() => void>();

  getSnapshot = (): SettingsSnapshot => this.snapshot;

  /** The look the user chose for the page: "system" follows the desktop. */
  get theme(): ThemeChoice {
    return this.snapshot.settings.theme;
  }

  /** Calls `listener` after each change; answers the function that stops it. */
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  apply(snapshot: SettingsSnapshot): void {
    this.snapshot = { ...snapshot, settings: { ...DEFAULT_SETTINGS, ...snapshot.settings } };
    for (const listener of [...this.listeners]) listener();
  }

  /** Asks for the settings and follows their changes; answers the function that stops following. */
  start({ invoke, listen, log }: SettingsSources): () => void {
    const stop = listen<SettingsSnapshot>("settings:changed", (event) => this.apply(event.payload));
    this.refresh(invoke).catch((error) => log(`get_settings failed: ${String(error)}`));
    return stop;
  }

  /** Reads them again, as after the socket reconnects and may have missed a change. */
  async refresh(invoke: Invoke): Promise<void> {
    this.apply(await invoke<SettingsSnapshot>("get_settings"));
  }

  /** Changes one key; rejects with the core's exact text for a bad value. */
  async change(invoke: Invoke, key: SettingKey, value: unknown): Promise<void> {
    this.apply(await invoke<SettingsSnapshot>("set_setting", { key, value }));
  }
}
