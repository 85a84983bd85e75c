// Keeps a worktree terminal's counts current: asked for when the window
// shows, then while its terminal prints and once it goes quiet (see
// worktrees/statusRefresh).

import { useEffect } from "react";
import { onOutputAppended } from "../terminal/outputStore";
import { StatusRefresh } from "../worktrees/statusRefresh";
import { useCanvasStore } from "./useCanvasStore";

const clock = {
  now: () => Date.now(),
  setTimeout: (run: () => void, ms: number) => setTimeout(run, ms),
  clearTimeout: (timer: unknown) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};

export function useWorktreeStatus(windowId: string, sessionId: string | undefined, worktreePath: string | undefined): void {
  const store = useCanvasStore();
  useEffect(() => {
    if (!worktreePath || !sessionId) return;
    const refresh = new StatusRefresh(() => store.refreshWorktreeStatus(windowId), clock);
    refresh.start();
    const stop = onOutputAppended((from) => {
      if (from === sessionId) refresh.activity();
    });
    return () => {
      stop();
      refresh.stop();
    };
  }, [store, windowId, sessionId, worktreePath]);
}
