// The keyboard's way around the canvas. Ctrl+Shift+Space leaves the focused
// terminal for "canvas mode", where single keys act on the selected window;
// Enter or Escape goes back into it. Terminals send nothing for
// Ctrl+Shift+Space that Ctrl+Space does not already send, and neither the
// agents nor common shells bind it, while Ctrl+Alt+Escape and the like are
// taken by desktops (GNOME's system controls, KDE's window killer).

import { NEXT_WAITING_SHORTCUT_LABEL } from "../attention/nextWaiting";
import type { Direction } from "./nearestWindow";

export type KeyPress = { key: string; code: string; ctrlKey: boolean; altKey: boolean; shiftKey: boolean; metaKey: boolean };

export function isCanvasModeShortcut(press: KeyPress): boolean {
  return press.ctrlKey && press.shiftKey && !press.altKey && !press.metaKey && press.code === "Space";
}

export type CanvasKeyAction =
  | { kind: "move"; direction: Direction }
  | { kind: "enter" }
  | { kind: "new" }
  | { kind: "close" }
  | { kind: "rename" }
  | { kind: "fitSelected" }
  | { kind: "fitAll" }
  | { kind: "help" };

const ARROWS: Record<string, Direction> = { ArrowLeft: "left", ArrowRight: "right", ArrowUp: "up", ArrowDown: "down" };

/** What a key does in canvas mode; null leaves it to the page (Tab, shortcuts with Ctrl or Alt). */
export function canvasKeyAction(press: KeyPress): CanvasKeyAction | null {
  if (press.ctrlKey || press.altKey || press.metaKey) return null;
  const direction = ARROWS[press.key];
  if (direction) return { kind: "move", direction };
  if (press.key === "?") return { kind: "help" };
  switch (press.key) {
    case "Enter":
    case "Escape":
      return { kind: "enter" };
    case "Delete":
      return { kind: "close" };
  }
  switch (press.key.toLowerCase()) {
    case "n":
      return { kind: "new" };
    case "w":
      return { kind: "close" };
    case "r":
      return { kind: "rename" };
    case "f":
      return press.shiftKey ? { kind: "fitAll" } : { kind: "fitSelected" };
  }
  return null;
}

export type ShortcutRow = { keys: string; where: string; does: string };

/**
 * Every key the page answers, for the `?` overlay; docs/guide.md carries the
 * same table.
 */
export const SHORTCUTS: readonly ShortcutRow[] = [
  { keys: "Ctrl+Shift+Space", where: "terminal, file viewer", does: "leaves it for canvas mode" },
  { keys: "← → ↑ ↓", where: "canvas mode", does: "selects the nearest window that way" },
  { keys: "Enter / Escape", where: "canvas mode", does: "goes back into the selected window" },
  { keys: "N", where: "canvas mode", does: "opens a terminal" },
  { keys: "W / Delete", where: "canvas mode", does: "closes the selected window" },
  { keys: "R", where: "canvas mode", does: "renames the selected window" },
  { keys: "F / Shift+F", where: "canvas mode", does: "zooms to fit the selected window / all windows" },
  { keys: "?", where: "canvas mode", does: "shows or hides this list" },
  { keys: "Ctrl+Shift+C", where: "terminal", does: "copies the selection" },
  { keys: "Ctrl+Shift+V", where: "terminal", does: "pastes" },
  { keys: "Ctrl+Shift+F", where: "terminal", does: "opens the find bar" },
  { keys: "Enter / Shift+Enter", where: "find bar", does: "next / previous match" },
  { keys: "Escape", where: "find bar, terminal menu, this list", does: "closes it" },
  { keys: NEXT_WAITING_SHORTCUT_LABEL, where: "anywhere in Loomdeck", does: "goes to the terminal that has waited longest" },
  { keys: "Fn, Fn+Space or your combination", where: "anywhere on the desktop", does: "starts or stops voice" },
  { keys: "Enter", where: "project picker", does: "opens the typed folder" },
];
