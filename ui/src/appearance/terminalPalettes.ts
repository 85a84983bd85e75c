// The terminals' colours in each theme: the 16 ANSI colours, text, cursor and
// selection. Every colour a program writes text in reads at 4.5:1 or better
// on the background, except the one named for the background's own side
// (black on dark, white and bright white on light), which programs use for
// fills rather than text.

import type { Theme } from "./themeChoice";

export type TerminalPalette = {
  background: string;
  foreground: string;
  cursor: string;
  cursorAccent: string;
  selectionBackground: string;
  black: string;
  red: string;
  green: string;
  yellow: string;
  blue: string;
  magenta: string;
  cyan: string;
  white: string;
  brightBlack: string;
  brightRed: string;
  brightGreen: string;
  brightYellow: string;
  brightBlue: string;
  brightMagenta: string;
  brightCyan: string;
  brightWhite: string;
};

export type PaletteColour = Exclude<keyof TerminalPalette, "selectionBackground">;

/** The colours meant as fills on each theme's background, not as text on it. */
export const FILL_COLOURS: Record<Theme, readonly PaletteColour[]> = {
  dark: ["black", "background", "cursorAccent"],
  light: ["white", "brightWhite", "background", "cursorAccent"],
};

export const TERMINAL_PALETTES: Record<Theme, TerminalPalette> = {
  dark: {
    background: "#0a0b10",
    foreground: "#a0a8b7",
    cursor: "#ffffff",
    cursorAccent: "#0a0b10",
    selectionBackground: "rgba(255, 255, 255, 0.2)",
    black: "#2a2e38",
    red: "#f0717a",
    green: "#7cc68a",
    yellow: "#e0c070",
    blue: "#6ea8ff",
    magenta: "#c99af0",
    cyan: "#5cc8d8",
    white: "#c8cedb",
    brightBlack: "#7a8194",
    brightRed: "#ff9aa0",
    brightGreen: "#a3e6ae",
    brightYellow: "#f5dc94",
    brightBlue: "#9cc4ff",
    brightMagenta: "#dfbcff",
    brightCyan: "#8fe3ef",
    brightWhite: "#f4f6fa",
  },
  light: {
    background: "#f7f8fa",
    foreground: "#1f2430",
    cursor: "#1f2430",
    cursorAccent: "#f7f8fa",
    selectionBackground: "rgba(31, 36, 48, 0.18)",
    black: "#1f2430",
    red: "#b4232c",
    green: "#1e6b2e",
    yellow: "#7a5600",
    blue: "#1f5cc2",
    magenta: "#8b3aa8",
    cyan: "#0b6b75",
    white: "#d5d9e0",
    brightBlack: "#5c6373",
    brightRed: "#c42b2b",
    brightGreen: "#277a38",
    brightYellow: "#8a6200",
    brightBlue: "#2d68d0",
    brightMagenta: "#9a44b8",
    brightCyan: "#0f7782",
    brightWhite: "#eef0f4",
  },
};
