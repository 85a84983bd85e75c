// A worktree terminal's part of its title bar: the branch and what changed
// against the base, or that the worktree is gone, and the button that opens
// the diff window beside it.

import type { CanvasWindow } from "../canvas/canvasWindow";
import { useCanvasStore } from "../hooks/useCanvasStore";
import { useWorktreeStatus } from "../hooks/useWorktreeStatus";
import { worktreeTitle } from "../worktrees/worktreeTitle";
import "./worktrees.css";

export function WorktreeTitle({ win }: { win: CanvasWindow }) {
  const store = useCanvasStore();
  useWorktreeStatus(win.id, win.sessionId, win.worktree?.path);
  if (!win.worktree) return null;
  const removed = win.worktreeStatus?.exists === false;
  return (
    <span className="worktree-title" data-role="worktree-title" data-removed={removed ? "true" : undefined}>
      <span className="worktree-counts">{worktreeTitle(win.worktree, win.worktreeStatus)}</span>
      {!removed && (
        <button
          className="worktree-review-btn"
          data-role="open-diff"
          title="Review the changes"
          aria-label={`Review the changes of ${win.worktree.branch}`}
          onPointerDown={(event) => event.stopPropagation()}
          onClick={() => store.openDiff(win.id)}
        >
          Review
        </button>
      )}
    </span>
  );
}
