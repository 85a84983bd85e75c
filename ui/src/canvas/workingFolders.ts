// Keeps each terminal window's current folder, read from the core (which asks
// /proc for the foreground program's or the shell's folder), so the saved
// canvas can start each shell there again. Polled: a shell gives no sign
// when it changes folder.

import type { CanvasWindow } from "./canvasWindow";

export const WORKING_FOLDER_POLL_MS = 3000;

/** The windows whose folder changed, with the new folder. */
export async function changedFolders(
  windows: readonly CanvasWindow[],
  readFolder: (sessionId: string) => Promise<string | null>,
): Promise<{ id: string; cwd: string }[]> {
  const terminals = windows.filter((win) => win.type === "terminal" && win.sessionId);
  const folders = await Promise.all(
    terminals.map((win) =>
      readFolder(win.sessionId!).catch(() => null), // An ended session keeps the folder it had.
    ),
  );
  return terminals.flatMap((win, index) => {
    const cwd = folders[index];
    return cwd && cwd !== win.cwd ? [{ id: win.id, cwd }] : [];
  });
}
