import type { ITerminalOptions } from "@xterm/xterm";

// Every other option keeps the emulator's default. Scrollback must stay above
// 0: the fit add-on's 14 px scroll bar allowance depends on it.
export const EMULATOR_OPTIONS: ITerminalOptions = {
  fontFamily: '"IBM Plex Mono", Menlo, Monaco, "Courier New", monospace',
  fontSize: 13,
  scrollback: 1500,
  cursorBlink: true,
  // Unicode 11 widths (emoji, CJK) come from an add-on on the proposed API.
  allowProposedApi: true,
  theme: {
    background: "#0a0b10",
    foreground: "#a0a8b7",
    cursor: "#ffffff",
    selectionBackground: "rgba(255, 255, 255, 0.2)",
  },
};
