// The rename prompt, shared by a title's double-click and canvas mode's R.

/** The trimmed new name, or null when the user cancelled or left it empty. */
export function askNewName(current: string): string | null {
  const name = window.prompt("Rename session", current)?.trim();
  return name ? name : null;
}
