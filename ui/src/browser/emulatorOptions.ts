import type { ITerminalOptions } from "@xterm/xterm";

// Every other option keeps the emulator's default. Scrollback must stay above
// 0: the fit add-on's 14 px scroll bar allowance depends on it. The colours
// come from the theme (browser/appearance).
export const EMULATOR_OPTIONS: ITerminalOptions = {
  fontFamily: '"IBM Plex Mono", Menlo, Monaco, "Courier New", monospace',
  fontSize: 13,
  scrollback: 1500,
  cursorBlink: true,
  // Unicode 11 widths (emoji, CJK) come from an add-on on the proposed API.
  allowProposedApi: true,
};
