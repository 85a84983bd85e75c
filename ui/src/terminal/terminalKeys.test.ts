import { describe, expect, it } from "vitest";
import { fontSizeKey, terminalShortcut, type KeyPress } from "./terminalKeys";

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  type: "keydown",
  key,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

describe("terminalShortcut", () => {
  it.each([
    ["Ctrl+Shift+C copies", press("C", { ctrlKey: true, shiftKey: true }), "copy"],
    ["Ctrl+Shift+V pastes", press("V", { ctrlKey: true, shiftKey: true }), "paste"],
    ["Ctrl+Shift+F finds", press("F", { ctrlKey: true, shiftKey: true }), "find"],
    ["a lower-case key (Caps Lock) still counts", press("c", { ctrlKey: true, shiftKey: true }), "copy"],
    ["Ctrl+C stays the interrupt", press("c", { ctrlKey: true }), null],
    ["Ctrl+V goes to the program", press("v", { ctrlKey: true }), null],
    ["Shift+C is a capital letter", press("C", { shiftKey: true }), null],
    ["an extra Alt is another shortcut", press("C", { ctrlKey: true, shiftKey: true, altKey: true }), null],
    ["other keys are the program's", press("X", { ctrlKey: true, shiftKey: true }), null],
  ])("%s", (_behaviour, key, expected) => {
    expect(terminalShortcut(key)).toBe(expected);
  });
});

describe("fontSizeKey", () => {
  it.each([
    ["Ctrl+= makes it bigger", press("=", { ctrlKey: true }), "bigger"],
    ["Ctrl++ (Shift, or the keypad) too", press("+", { ctrlKey: true, shiftKey: true }), "bigger"],
    ["Ctrl+- makes it smaller", press("-", { ctrlKey: true }), "smaller"],
    ["Ctrl+0 goes back to the setting", press("0", { ctrlKey: true }), "reset"],
    ["a plain - is typed", press("-"), null],
    ["Ctrl+Alt+0 is another shortcut", press("0", { ctrlKey: true, altKey: true }), null],
    ["Ctrl+1 is the program's", press("1", { ctrlKey: true }), null],
  ])("%s", (_behaviour, key, expected) => {
    expect(fontSizeKey(key)).toBe(expected);
  });
});
