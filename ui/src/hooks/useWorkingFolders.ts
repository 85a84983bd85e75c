// Polls the terminals' current folders into their windows while the page runs.

import { useEffect } from "react";
import { invoke } from "../browser/socket";
import { changedFolders, WORKING_FOLDER_POLL_MS } from "../canvas/workingFolders";
import type { CanvasStore } from "../canvas/canvasStore";

export function useWorkingFolders(canvas: Pick<CanvasStore, "getWindows" | "updateWindow">): void {
  useEffect(() => {
    let running = false;
    const timer = setInterval(() => {
      if (running) return;
      running = true;
      changedFolders(canvas.getWindows(), (id) => invoke<string | null>("get_session_cwd", { id }))
        .then((changes) => {
          for (const { id, cwd } of changes) canvas.updateWindow(id, { cwd });
        })
        .finally(() => (running = false));
    }, WORKING_FOLDER_POLL_MS);
    return () => clearInterval(timer);
  }, [canvas.getWindows, canvas.updateWindow]);
}
