// The page's control surface for voice: the toggle run by the microphone
// button, the Fn key and the global shortcut; the kill switch; the speaker;
// the shortcut setting; and the two error lines. Plain state with
// subscribers, so the logic runs without React.

import type { Invoke, Listen } from "../bridge/protocol";
import type { CanvasOperations } from "../canvas/canvasOperations";
import type { TerminalAccess } from "./functionCalls";
import {
  readStoredShortcut,
  SHORTCUT_STORAGE_KEY,
  ShortcutApplier,
  shortcutKind,
  type GlobalShortcutFacility,
} from "./shortcut";
import type { LiveSettings, VoiceDependencies } from "./VoiceController";

export type VoiceState = {
  shortcut: string;
  voiceActive: boolean;
  voiceEnabled: boolean;
  speakerEnabled: boolean;
  voiceError: string | null;
  shortcutError: string | null;
  // Why the core cannot watch the Fn key (with the remedy), once it said so.
  fnUnavailable: string | null;
};

// The canvas operations the controller acts through, as the canvas gives
// them. They are read at each call, so they may follow the canvas's state.
export type VoiceCanvas = CanvasOperations & Pick<TerminalAccess, "getRecentOutput" | "onOutput">;

export type ControllerLike = { start(): Promise<void>; stop(): Promise<void> };

export type VoiceHost = {
  invoke: Invoke;
  listen: Listen;
  storage: Pick<Storage, "getItem" | "setItem">;
  prompt: (message: string, proposed?: string) => string | null;
  alert: (message: string) => void;
  facility: GlobalShortcutFacility;
  canvas: () => VoiceCanvas;
  createController: (settings: () => Promise<LiveSettings>, deps: VoiceDependencies) => ControllerLike;
};

export const SET_SHORTCUT_PROMPT = "Set shortcut (e.g. Fn, Fn+Space, CommandOrControl+Shift+K)";
export const API_KEY_PROMPT = "Enter your Gemini API key for voice control (kept in the desktop keyring)";
export const API_KEY_MISSING = "A Gemini API key is needed for voice control";

type VoiceSettingsReply = { apiKey: string | null; baseUrl: string | null; notice: string | null };
type StoredKeyReply = { notice?: string | null };

function messageOf(error: unknown): string | null {
  if (error instanceof Error) return error.message || null;
  if (error && typeof error === "object" && "message" in error) {
    const message = (error as { message: unknown }).message;
    return typeof message === "string" && message ? message : null;
  }
  return null;
}

// The core answers with plain texts; as errors their text reaches the user.
function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(String(reason));
}

export class VoiceToggles {
  private state: VoiceState;
  private readonly subscribers = new Set<() => void>();
  private controller: ControllerLike | null = null;
  // The toggle in progress: a toggle while a start is still connecting is
  // ignored rather than opening a second session.
  private toggling: Promise<void> | null = null;
  private readonly applier: ShortcutApplier;
  // The user chose an Fn mode or pressed the indicator in this page.
  private fnAskedFor = false;

  constructor(private readonly host: VoiceHost) {
    this.state = {
      shortcut: readStoredShortcut(host.storage),
      voiceActive: false,
      voiceEnabled: true,
      speakerEnabled: true,
      voiceError: null,
      shortcutError: null,
      fnUnavailable: null,
    };
    this.applier = new ShortcutApplier({
      facility: host.facility,
      setFnMode: (mode) => host.invoke("set_fn_hotkey_mode", { mode }),
      onPressed: () => this.keyboardToggle(),
      setError: (shortcutError) => this.update({ shortcutError }),
    });
  }

  subscribe = (subscriber: () => void): (() => void) => {
    this.subscribers.add(subscriber);
    return () => this.subscribers.delete(subscriber);
  };

  getState = (): VoiceState => this.state;

  // Listeners first: the Fn monitor reports a refused tap once, right at
  // the first mode change. That report is kept as the Fn key's state; it
  // becomes the error line only once the user asks for the Fn key (picks an
  // Fn mode or presses the indicator), never for a default they never chose.
  mount(): () => void {
    const unlisten = [
      this.host.listen("fn-hotkey", () => {
        if (this.state.voiceEnabled) this.keyboardToggle();
      }),
      this.host.listen("fn-hotkey-error", ({ payload }) => {
        const fnUnavailable = typeof payload === "string" ? payload : "Fn hotkey error";
        this.update(this.fnAskedFor ? { fnUnavailable, shortcutError: fnUnavailable } : { fnUnavailable });
      }),
    ];
    void this.applier.apply(this.state.shortcut, this.state.voiceEnabled);
    return () => unlisten.forEach((stop) => stop());
  }

  toggle(): Promise<void> {
    if (!this.state.voiceEnabled) {
      this.update({ voiceError: "Voice is disabled" });
      return Promise.resolve();
    }
    if (this.toggling) return this.toggling;
    this.toggling = this.runToggle().finally(() => (this.toggling = null));
    return this.toggling;
  }

  async setVoiceEnabled(voiceEnabled: boolean): Promise<void> {
    if (voiceEnabled === this.state.voiceEnabled) return;
    this.update(voiceEnabled ? { voiceEnabled } : { voiceEnabled, shortcutError: null });
    void this.applier.apply(this.state.shortcut, voiceEnabled);
    if (voiceEnabled) return;
    // A start still connecting finishes first, so that its session is the
    // one stopped here.
    await this.toggling?.catch(() => {});
    const controller = this.controller;
    this.controller = null;
    await controller?.stop().catch(() => {});
    this.update({ voiceActive: false });
  }

  toggleSpeaker(): void {
    this.update({ speakerEnabled: !this.state.speakerEnabled });
  }

  askForShortcut(): Promise<void> {
    const answer = this.host.prompt(SET_SHORTCUT_PROMPT, this.state.shortcut);
    const shortcut = answer?.trim();
    if (!shortcut) return Promise.resolve();
    this.host.storage.setItem(SHORTCUT_STORAGE_KEY, shortcut);
    const picksFn = shortcutKind(shortcut) !== "global";
    if (picksFn) this.fnAskedFor = true;
    if (shortcut === this.state.shortcut) {
      if (picksFn) this.showFnUnavailable();
      return Promise.resolve();
    }
    this.update({ shortcut });
    // Applying clears the error line first; a known Fn problem comes back
    // after it.
    return this.applier.apply(shortcut, this.state.voiceEnabled).then(() => {
      if (picksFn && shortcut === this.state.shortcut) this.showFnUnavailable();
    });
  }

  /** The Fn indicator was pressed: say why the Fn key does not work, if it does not. */
  explainFnKey(): void {
    this.fnAskedFor = true;
    this.showFnUnavailable();
  }

  private showFnUnavailable(): void {
    if (this.state.fnUnavailable) this.update({ shortcutError: this.state.fnUnavailable });
  }

  async askForApiKey(): Promise<void> {
    const answer = this.host.prompt(API_KEY_PROMPT);
    if (!answer?.trim()) return;
    try {
      const stored = await this.host.invoke<StoredKeyReply | null>("voice:set_api_key", { key: answer });
      if (stored?.notice) this.host.alert(stored.notice);
    } catch (reason) {
      this.update({ voiceError: String(reason) });
    }
  }

  get registeredShortcut(): string | null {
    return this.applier.registeredShortcut;
  }

  private keyboardToggle(): void {
    this.toggle().catch((error) => console.error("toggleVoice failed", error));
  }

  private async runToggle(): Promise<void> {
    if (!this.controller) this.controller = this.makeController();
    const controller = this.controller;
    if (this.state.voiceActive) {
      await controller.stop();
      this.update({ voiceActive: false });
      return;
    }
    this.update({ voiceError: null });
    try {
      await controller.start();
      this.update({ voiceActive: true });
    } catch (error) {
      this.update({ voiceError: messageOf(error) ?? "Voice start failed", voiceActive: false });
    }
  }

  private makeController(): ControllerLike {
    const { host } = this;
    const canvas = () => host.canvas();
    const deps: VoiceDependencies = {
      getWindows: () => canvas().getWindows(),
      getActiveId: () => canvas().getActiveId(),
      spawnTerminal: (x, y, name) => canvas().spawnTerminal(x, y, name),
      focusTerminal: (id) => canvas().focusTerminal(id),
      renameTerminal: (id, name) => canvas().renameTerminal(id, name),
      closeTerminal: (id) => canvas().closeTerminal(id),
      getRecentOutput: (sessionId, lines) => canvas().getRecentOutput(sessionId, lines),
      onOutput: (listener) => canvas().onOutput(listener),
      writeSession: (id, data) => host.invoke("write_session", { id, data }).catch((reason) => {
        throw asError(reason);
      }),
      isSpeakerEnabled: () => this.state.speakerEnabled,
      log: (message) => {
        host.invoke("log_frontend", { message }).catch(() => {});
      },
    };
    return host.createController(() => this.liveSettings(), deps);
  }

  // Asked at every start: the key may have been entered or changed since.
  private async liveSettings(): Promise<LiveSettings> {
    const read = () => this.host.invoke("voice:get_settings").catch((reason) => {
      throw asError(reason);
    }) as Promise<VoiceSettingsReply>;
    let settings = await read();
    if (!settings.apiKey) {
      const answer = this.host.prompt(settings.notice ? `${API_KEY_PROMPT}\n\n${settings.notice}` : API_KEY_PROMPT);
      if (!answer?.trim()) throw new Error(API_KEY_MISSING);
      const stored = await this.host.invoke<StoredKeyReply | null>("voice:set_api_key", { key: answer }).catch((reason) => {
        throw asError(reason);
      });
      if (stored?.notice) this.host.alert(stored.notice);
      settings = await read();
      if (!settings.apiKey) throw new Error(API_KEY_MISSING);
    }
    return { apiKey: settings.apiKey, baseUrl: settings.baseUrl };
  }

  private update(change: Partial<VoiceState>): void {
    this.state = { ...this.state, ...change };
    for (const subscriber of this.subscribers) subscriber();
  }
}
