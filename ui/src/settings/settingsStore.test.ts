import { describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS, SettingsStore, type SettingsSnapshot } from "./settingsStore";
import { changesCells, terminalLook, zoomAfter } from "./terminalLook";

const snapshot = (settings: Partial<SettingsSnapshot["settings"]>, error?: string): SettingsSnapshot => ({
  settings: { ...DEFAULT_SETTINGS, ...settings },
  ...(error ? { error } : {}),
  path: "/config/loomdeck/settings.json",
});

describe("SettingsStore", () => {
  it("mirrors the core: the first answer, then each change it announces", async () => {
    const store = new SettingsStore();
    let announce: (event: { payload: SettingsSnapshot }) => void = () => {};
    const invoke = vi.fn(async () => snapshot({ theme: "dark" }));
    const listen = vi.fn((_event: string, handler: typeof announce) => {
      announce = handler;
      return () => {};
    });
    const seen: string[] = [];
    store.subscribe(() => seen.push(store.theme));

    store.start({ invoke: invoke as never, listen: listen as never, log: () => {} });
    expect(listen).toHaveBeenCalledWith("settings:changed", expect.any(Function));
    await vi.waitFor(() => expect(store.theme).toBe("dark"));
    announce({ payload: snapshot({ theme: "light" }, "broken") });
    expect(seen).toEqual(["dark", "light"]);
    expect(store.getSnapshot().error).toBe("broken");
  });

  it("passes the core's text for a bad value on, and keeps what it had", async () => {
    const store = new SettingsStore();
    const invoke = vi.fn(async () => {
      throw "terminal.fontSize must be a number from 6 to 72";
    });
    await expect(store.change(invoke as never, "terminal.fontSize", 99)).rejects.toBe("terminal.fontSize must be a number from 6 to 72");
    expect(invoke).toHaveBeenCalledWith("set_setting", { key: "terminal.fontSize", value: 99 });
    expect(store.getSnapshot().settings["terminal.fontSize"]).toBe(13);
  });
});

describe("the font zoom", () => {
  it.each([
    ["grows a pixel at a time", 0, "bigger", 13, 1],
    ["shrinks from a zoom", 2, "smaller", 13, 1],
    ["resets to the setting", 5, "reset", 13, 0],
    ["stops at the largest size", 2, "bigger", 70, 2],
    ["stops at the smallest size", -1, "smaller", 7, -1],
  ] as const)("%s", (_behaviour, zoom, key, chosen, expected) => {
    expect(zoomAfter(zoom, key, chosen)).toBe(expected);
  });

  it("is added to the chosen size, within the bounds", () => {
    const settings = { ...DEFAULT_SETTINGS, "terminal.fontSize": 70 };
    expect(terminalLook(settings, 1).fontSize).toBe(71);
    expect(terminalLook(settings, 5).fontSize).toBe(72);
    expect(changesCells(terminalLook(settings), terminalLook(settings, 1))).toBe(true);
    expect(changesCells(terminalLook(settings), terminalLook({ ...settings, "terminal.cursorStyle": "bar" }))).toBe(false);
  });
});
