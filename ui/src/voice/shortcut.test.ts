import { describe, expect, it } from "vitest";
import {
  readStoredShortcut,
  REGISTER_FAILED,
  ShortcutApplier,
  shortcutKind,
  type GlobalShortcutFacility,
  type ShortcutEvent,
} from "./shortcut";

describe("shortcut kinds", () => {
  it.each([
    ["Fn", "fn"],
    [" fN ", "fn"],
    ["Fn + Space", "fn_space"],
    ["Fn+Space", "fn_space"],
    ["fnspace", "fn_space"],
    ["FN SPACE", "fn_space"],
    ["CommandOrControl+Shift+K", "global"],
    ["F19", "global"],
    ["Fn+K", "global"],
  ])("%j is %s", (text, kind) => {
    expect(shortcutKind(text)).toBe(kind);
  });

  it.each([
    [null, "Fn"],
    ["", "Fn"],
    ["   ", "Fn"],
    ["  F19 ", "F19"],
  ])("stored %j reads as %j", (stored, expected) => {
    expect(readStoredShortcut({ getItem: () => stored })).toBe(expected);
  });
});

class FakeFacility implements GlobalShortcutFacility {
  log: string[] = [];
  registered = new Map<string, (event: ShortcutEvent) => void>();
  refuse: unknown = null;

  async register(shortcuts: string[], handler: (event: ShortcutEvent) => void) {
    this.log.push(`register ${shortcuts.join(",")}`);
    if (this.refuse) throw this.refuse;
    for (const s of shortcuts) this.registered.set(s, handler);
  }
  async unregister(shortcuts: string[]) {
    this.log.push(`unregister ${shortcuts.join(",")}`);
    for (const s of shortcuts) this.registered.delete(s);
  }
  async isRegistered(shortcut: string) {
    return this.registered.has(shortcut);
  }
  press(shortcut: string) {
    for (const state of ["Pressed", "Released"] as const) this.registered.get(shortcut)?.({ shortcut, id: 1, state });
  }
}

function setup() {
  const facility = new FakeFacility();
  const errors: (string | null)[] = [];
  let toggles = 0;
  const applier = new ShortcutApplier({
    facility,
    setFnMode: async (mode) => facility.log.push(`mode ${mode}`),
    onPressed: () => toggles++,
    setError: (text) => errors.push(text),
  });
  return { facility, errors, applier, toggles: () => toggles };
}

describe("applying the shortcut", () => {
  it("sends the Fn mode for the Fn kinds", async () => {
    const { facility, applier } = setup();
    await applier.apply("Fn", true);
    await applier.apply("fn + space", true);
    expect(facility.log).toEqual(["mode fn", "mode fn_space"]);
  });

  it("registers a global shortcut with the Fn monitor off, toggling once per key action", async () => {
    const { facility, applier, toggles } = setup();
    await applier.apply("CommandOrControl+Shift+K", true);
    expect(facility.log).toEqual(["mode off", "register CommandOrControl+Shift+K"]);
    expect(applier.registeredShortcut).toBe("CommandOrControl+Shift+K");
    facility.press("CommandOrControl+Shift+K");
    expect(toggles()).toBe(1);
  });

  it("unregisters the global shortcut before the Fn mode is sent", async () => {
    const { facility, applier } = setup();
    await applier.apply("F19", true);
    facility.log = [];
    await applier.apply("Fn", true);
    expect(facility.log).toEqual(["unregister F19", "mode fn"]);
    expect(applier.registeredShortcut).toBe(null);
  });

  it("with voice disabled unregisters and turns the Fn monitor off; enabling applies anew", async () => {
    const { facility, applier } = setup();
    await applier.apply("F19", true);
    facility.log = [];
    await applier.apply("F19", false);
    expect(facility.log).toEqual(["unregister F19", "mode off"]);
    facility.log = [];
    await applier.apply("F19", true);
    expect(facility.log).toEqual(["mode off", "register F19"]);
  });

  it("shows the failure's message, or the fallback for a plain text", async () => {
    const { facility, applier, errors } = setup();
    facility.refuse = new Error('Cannot register shortcut "F13": another program has already grabbed this key combination');
    await applier.apply("F13", true);
    facility.refuse = "plain text from the bridge";
    await applier.apply("F14", true);
    expect(errors).toEqual([
      null,
      'Cannot register shortcut "F13": another program has already grabbed this key combination',
      null,
      REGISTER_FAILED,
    ]);
  });

  it("runs one after another, and a superseded run neither registers nor shows a failure", async () => {
    const { facility, applier, errors } = setup();
    facility.refuse = new Error("refused");
    const first = applier.apply("F13", true);
    const second = applier.apply("Fn", true);
    await Promise.all([first, second]);
    expect(facility.log).toEqual(["mode fn"]);
    expect(errors).toEqual([null]);
  });
});
