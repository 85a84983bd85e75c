// The theme the page draws and the terminals' screen-reader mode, followed
// live: the user's choice (appearance/themeChoice) or, under "system", the
// desktop's `prefers-color-scheme`. The page's colours switch through
// `data-theme` on the root element (styles/app.css); each emulator follows
// through its own subscription (hooks/useTerminal).

import type { ITheme } from "@xterm/xterm";
import { TERMINAL_PALETTES } from "../appearance/terminalPalettes";
import { effectiveTheme, themeChoice, type Theme } from "../appearance/themeChoice";

declare global {
  interface Window {
    /** Set by the desktop window when the desktop's screen reader is on. */
    __LOOMDECK_DESKTOP_SCREEN_READER__?: boolean;
  }
}

type Listener = (theme: Theme) => void;

const listeners = new Set<Listener>();
let current: Theme = "dark";
let installed = false;

/** The theme drawn now. */
export function currentTheme(): Theme {
  return current;
}

/** Calls `listener` when the drawn theme changes; answers the unsubscribe. */
export function onThemeChange(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function terminalTheme(theme: Theme): ITheme {
  return TERMINAL_PALETTES[theme];
}

/** Starts following the choice and the desktop; once per page, before the first render. */
export function installAppearance(): void {
  if (installed) return;
  installed = true;
  const prefersDark = window.matchMedia("(prefers-color-scheme: dark)");
  const update = () => {
    const next = effectiveTheme(themeChoice.get(), prefersDark.matches);
    const root = document.documentElement;
    root.dataset.theme = next;
    // Scroll bars and form controls follow too.
    root.style.colorScheme = next;
    if (next === current) return;
    current = next;
    for (const listener of [...listeners]) listener(next);
  };
  prefersDark.addEventListener("change", update);
  themeChoice.subscribe(update);
  update();
}
