// What the settings make of a terminal's emulator, and the per-window font
// zoom that Ctrl+= / Ctrl+- / Ctrl+0 keep over the chosen size.

import type { FontSizeKey } from "../terminal/terminalKeys";
import type { CursorStyle, Settings } from "./settingsStore";

export type { FontSizeKey };

export type TerminalLook = {
  fontFamily: string;
  fontSize: number;
  lineHeight: number;
  cursorStyle: CursorStyle;
  cursorBlink: boolean;
  scrollback: number;
};

/** The sizes the settings accept; a zoom stays inside them too. */
export const SMALLEST_FONT = 6;
export const LARGEST_FONT = 72;

/** The window's zoom, in pixels over the setting, after one of the font keys. */
export function zoomAfter(zoom: number, key: FontSizeKey, chosenSize: number): number {
  if (key === "reset") return 0;
  const size = chosenSize + zoom + (key === "bigger" ? 1 : -1);
  return Math.min(LARGEST_FONT, Math.max(SMALLEST_FONT, size)) - chosenSize;
}

export function terminalLook(settings: Settings, zoom = 0): TerminalLook {
  const chosen = settings["terminal.fontSize"];
  return {
    fontFamily: settings["terminal.fontFamily"],
    fontSize: Math.min(LARGEST_FONT, Math.max(SMALLEST_FONT, chosen + zoom)),
    lineHeight: settings["terminal.lineHeight"],
    cursorStyle: settings["terminal.cursorStyle"],
    cursorBlink: settings["terminal.cursorBlink"],
    scrollback: settings["terminal.scrollback"],
  };
}

/** Whether the grid's cells change size, so rows and columns must be fitted again. */
export function changesCells(before: TerminalLook, after: TerminalLook): boolean {
  return before.fontFamily !== after.fontFamily || before.fontSize !== after.fontSize || before.lineHeight !== after.lineHeight;
}
