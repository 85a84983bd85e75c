import { describe, expect, it } from "vitest";
import { canvasKeyAction, isCanvasModeShortcut, type KeyPress } from "./canvasKeys";

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code: key === " " ? "Space" : `Key${key.toUpperCase()}`,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

describe("the canvas mode shortcut", () => {
  it.each([
    [press(" ", { ctrlKey: true, shiftKey: true }), true],
    [press(" ", { ctrlKey: true }), false],
    [press(" ", { ctrlKey: true, shiftKey: true, altKey: true }), false],
    [press("c", { ctrlKey: true, shiftKey: true }), false],
  ])("%o -> %s", (event, expected) => {
    expect(isCanvasModeShortcut(event)).toBe(expected);
  });
});

describe("canvasKeyAction", () => {
  it.each([
    [press("ArrowLeft"), { kind: "move", direction: "left" }],
    [press("ArrowDown"), { kind: "move", direction: "down" }],
    [press("Enter"), { kind: "enter" }],
    [press("Escape"), { kind: "enter" }],
    [press("n"), { kind: "new" }],
    [press("N", { shiftKey: true }), { kind: "new" }],
    [press("w"), { kind: "close" }],
    [press("Delete"), { kind: "close" }],
    [press("r"), { kind: "rename" }],
    [press("f"), { kind: "fitSelected" }],
    [press("F", { shiftKey: true }), { kind: "fitAll" }],
    [press("?", { shiftKey: true }), { kind: "help" }],
    [press("w", { ctrlKey: true }), null],
    [press("ArrowLeft", { altKey: true }), null],
    [press("Tab"), null],
    [press("x"), null],
  ])("%o -> %o", (event, expected) => {
    expect(canvasKeyAction(event)).toEqual(expected);
  });
});
