import { describe, expect, it } from "vitest";
import type { GlobalShortcutFacility, ShortcutEvent } from "./shortcut";
import { API_KEY_MISSING, SET_SHORTCUT_PROMPT, VoiceToggles, type ControllerLike } from "./voiceToggles";

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

function setup(stored: string | null = null) {
  const sent: string[] = [];
  const events = new Map<string, (event: { payload: any }) => void>();
  const storage = new Map<string, string>();
  if (stored !== null) storage.set("voiceShortcut", stored);
  const handlers = new Map<string, (event: ShortcutEvent) => void>();
  const facility: GlobalShortcutFacility = {
    register: async ([s], handler) => {
      sent.push(`register ${s}`);
      handlers.set(s, handler);
    },
    unregister: async ([s]) => {
      sent.push(`unregister ${s}`);
      handlers.delete(s);
    },
    isRegistered: async (s) => handlers.has(s),
  };
  const controllers: { starts: number; stops: number; gate: ReturnType<typeof deferred> | null; fail: Error | null }[] = [];
  let settingsReply: any = { apiKey: "k", baseUrl: null, notice: null };
  let promptAnswer: string | null = null;
  const prompts: string[] = [];
  let heldStart: ReturnType<typeof deferred> | null = null;
  const toggles = new VoiceToggles({
    invoke: async (cmd, args) => {
      sent.push(`${cmd} ${JSON.stringify(args ?? {})}`);
      if (cmd === "voice:get_settings") return settingsReply;
      if (cmd === "voice:set_api_key") {
        settingsReply = { apiKey: args!.key, baseUrl: null, notice: null };
        return { keySource: "keyring", notice: null };
      }
      return null;
    },
    listen: (event, handler) => {
      events.set(event, handler);
      return () => events.delete(event);
    },
    storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) },
    prompt: (message) => {
      prompts.push(message);
      return promptAnswer;
    },
    alert: () => undefined,
    facility,
    canvas: () => {
      throw new Error("not used");
    },
    createController: (settings) => {
      const record = { starts: 0, stops: 0, gate: heldStart, fail: null as Error | null };
      controllers.push(record);
      const controller: ControllerLike = {
        start: async () => {
          record.starts++;
          await settings();
          await record.gate?.promise;
          if (record.fail) throw record.fail;
        },
        stop: async () => {
          record.stops++;
        },
      };
      return controller;
    },
  });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return {
    toggles,
    sent,
    events,
    storage,
    controllers,
    prompts,
    settle,
    press: (s: string) => {
      handlers.get(s)?.({ shortcut: s, id: 1, state: "Pressed" });
      handlers.get(s)?.({ shortcut: s, id: 1, state: "Released" });
    },
    answerPrompt: (answer: string | null) => (promptAnswer = answer),
    setSettings: (reply: any) => (settingsReply = reply),
    holdStarts: () => (heldStart = deferred()),
  };
}

describe("VoiceToggles", () => {
  it("listens before the first mode change and starts with Fn", async () => {
    const { toggles, sent, events, settle } = setup();
    toggles.mount();
    expect([...events.keys()]).toEqual(["fn-hotkey", "fn-hotkey-error"]);
    await settle();
    expect(sent).toEqual(['set_fn_hotkey_mode {"mode":"fn"}']);
    expect(toggles.getState().shortcut).toBe("Fn");
    events.get("fn-hotkey-error")!({ payload: 42 });
    expect(toggles.getState()).toMatchObject({ fnUnavailable: "Fn hotkey error", shortcutError: null });
  });

  describe("an Fn key the core cannot watch", () => {
    const REFUSED = "Failed to register Fn hotkey. Grant read access to the input devices";

    it("is a state, not an error line, for the default shortcut nobody chose", async () => {
      const { toggles, events, settle } = setup();
      toggles.mount();
      await settle();
      events.get("fn-hotkey-error")!({ payload: REFUSED });
      expect(toggles.getState()).toMatchObject({ fnUnavailable: REFUSED, shortcutError: null });
    });

    it("becomes the error line when the indicator is pressed", async () => {
      const { toggles, events, settle } = setup();
      toggles.mount();
      await settle();
      toggles.explainFnKey();
      expect(toggles.getState().shortcutError).toBeNull(); // nothing known yet
      events.get("fn-hotkey-error")!({ payload: REFUSED });
      expect(toggles.getState().shortcutError).toBe(REFUSED);
    });

    it.each([
      ["Fn+Space", "CommandOrControl+Shift+K"],
      ["Fn", "CommandOrControl+Shift+K"],
      ["Fn", "Fn"],
    ])("becomes the error line when the user picks %s (stored %s)", async (picked, stored) => {
      const { toggles, events, settle, answerPrompt } = setup(stored);
      toggles.mount();
      await settle();
      events.get("fn-hotkey-error")!({ payload: REFUSED });
      expect(toggles.getState().shortcutError).toBeNull();
      answerPrompt(picked);
      await toggles.askForShortcut();
      expect(toggles.getState()).toMatchObject({ shortcut: picked, shortcutError: REFUSED });
    });

    it("stays off the error line when the user picks a global shortcut", async () => {
      const { toggles, events, settle, answerPrompt } = setup();
      toggles.mount();
      await settle();
      events.get("fn-hotkey-error")!({ payload: REFUSED });
      answerPrompt("CommandOrControl+Shift+K");
      await toggles.askForShortcut();
      expect(toggles.getState()).toMatchObject({ shortcutError: null, fnUnavailable: REFUSED });
    });
  });

  it("a global shortcut starts voice on one key action and stops it on the next", async () => {
    const { toggles, sent, controllers, press, settle } = setup("CommandOrControl+Shift+K");
    toggles.mount();
    await settle();
    expect(sent).toEqual(['set_fn_hotkey_mode {"mode":"off"}', "register CommandOrControl+Shift+K"]);
    press("CommandOrControl+Shift+K");
    await settle();
    expect(toggles.getState().voiceActive).toBe(true);
    press("CommandOrControl+Shift+K");
    await settle();
    expect(toggles.getState().voiceActive).toBe(false);
    expect(controllers).toMatchObject([{ starts: 1, stops: 1 }]);
  });

  it("ignores a toggle while a start is still connecting", async () => {
    const { toggles, controllers, events, settle, holdStarts } = setup();
    toggles.mount();
    const gate = holdStarts();
    const first = toggles.toggle();
    await settle();
    events.get("fn-hotkey")!({ payload: null });
    await settle();
    expect(toggles.getState().voiceActive).toBe(false);
    gate.resolve();
    await first;
    expect(controllers[0].starts).toBe(1);
    expect(toggles.getState().voiceActive).toBe(true);
  });

  it("shows a failed start and leaves voice inactive", async () => {
    const { toggles, controllers, settle } = setup();
    toggles.mount();
    await settle();
    const starting = toggles.toggle();
    controllers[0].fail = new Error("Permission denied");
    await starting;
    expect(toggles.getState()).toMatchObject({ voiceActive: false, voiceError: "Permission denied" });
  });

  it("asks for the API key when there is none and fails when none is given", async () => {
    const { toggles, prompts, sent, setSettings, answerPrompt } = setup();
    setSettings({ apiKey: null, baseUrl: null, notice: null });
    answerPrompt("");
    await toggles.toggle();
    expect(toggles.getState().voiceError).toBe(API_KEY_MISSING);
    answerPrompt(" typed-key ");
    await toggles.toggle();
    expect(toggles.getState()).toMatchObject({ voiceActive: true, voiceError: null });
    expect(prompts.length).toBe(2);
    expect(sent).toContain('voice:set_api_key {"key":" typed-key "}');
  });

  it("the kill switch stops voice, turns the triggers off and refuses toggles", async () => {
    const { toggles, sent, controllers, events, settle } = setup("F19");
    toggles.mount();
    await settle();
    await toggles.toggle();
    sent.length = 0;
    await toggles.setVoiceEnabled(false);
    await settle();
    expect(controllers[0].stops).toBe(1);
    expect(sent).toEqual(["unregister F19", 'set_fn_hotkey_mode {"mode":"off"}']);
    expect(toggles.getState()).toMatchObject({ voiceEnabled: false, voiceActive: false });
    events.get("fn-hotkey")!({ payload: null });
    await toggles.toggle();
    expect(toggles.getState().voiceError).toBe("Voice is disabled");
    await toggles.setVoiceEnabled(true);
    await toggles.toggle();
    expect(controllers.length).toBe(2);
  });

  it("stores a new shortcut trimmed; cancelling or an empty answer changes nothing", async () => {
    const { toggles, storage, prompts, answerPrompt, settle } = setup();
    toggles.mount();
    answerPrompt(null);
    toggles.askForShortcut();
    answerPrompt("   ");
    toggles.askForShortcut();
    expect(storage.has("voiceShortcut")).toBe(false);
    answerPrompt("  Fn+Space ");
    toggles.askForShortcut();
    await settle();
    expect(storage.get("voiceShortcut")).toBe("Fn+Space");
    expect(toggles.getState().shortcut).toBe("Fn+Space");
    expect(prompts[0]).toBe(SET_SHORTCUT_PROMPT);
  });
});
