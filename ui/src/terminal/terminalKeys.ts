// The terminal's own shortcuts, beside what the emulator sends to the shell.
// Ctrl+C stays the interrupt: copying takes Shift too, as in every Linux
// terminal. Ctrl+= (or Ctrl++), Ctrl+- and Ctrl+0 size the focused
// terminal's font, as in a browser, whose own zoom they would otherwise be.

/** What a font key asks of the focused terminal's font size. */
export type FontSizeKey = "bigger" | "smaller" | "reset";

export type TerminalShortcut = "copy" | "paste" | "find";

export type KeyPress = {
  type: string; // "keydown", "keyup", "keypress"
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
};

const BY_KEY: Record<string, TerminalShortcut> = { c: "copy", v: "paste", f: "find" };

export function terminalShortcut(press: KeyPress): TerminalShortcut | null {
  if (!press.ctrlKey || !press.shiftKey || press.altKey || press.metaKey) return null;
  return BY_KEY[press.key.toLowerCase()] ?? null;
}

const FONT_KEYS: Record<string, FontSizeKey> = { "=": "bigger", "+": "bigger", "-": "smaller", "0": "reset" };

export function fontSizeKey(press: KeyPress): FontSizeKey | null {
  if (!press.ctrlKey || press.altKey || press.metaKey) return null;
  return FONT_KEYS[press.key] ?? null;
}
