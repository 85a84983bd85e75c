// The user's theme: "system" follows the desktop's preference (the page's
// `prefers-color-scheme`), "dark" and "light" hold whatever the desktop says.

import { createSetting } from "./setting";

export type ThemeChoice = "system" | "dark" | "light";
export type Theme = "dark" | "light";

export const themeChoice = createSetting<ThemeChoice>("system");

/** The theme drawn: the user's choice, or the desktop's preference under "system". */
export function effectiveTheme(choice: ThemeChoice, desktopPrefersDark: boolean): Theme {
  if (choice !== "system") return choice;
  return desktopPrefersDark ? "dark" : "light";
}
