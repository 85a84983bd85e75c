// The project's worktrees (those on Loomdeck's branches), read from git when
// the project changes and whenever a worktree terminal comes or goes. A
// click focuses the terminal working there, or opens one there. "+ Worktree"
// opens the window that makes a new one.

import { useEffect, useState } from "react";
import { WorktreeDialog } from "../components/WorktreeDialog";
import { useCanvasState, useCanvasStore } from "../hooks/useCanvasStore";
import type { CanvasState } from "../canvas/canvasStore";
import { worktreeName, type WorktreeList as Listing } from "../worktrees/worktree";

// The worktree terminals on the canvas, as one text that changes only when one comes or goes.
const worktreePaths = (state: CanvasState) =>
  state.windows
    .flatMap((win) => (win.type === "terminal" && win.worktree ? [win.worktree.path] : []))
    .sort()
    .join("\n");

export function WorktreeList() {
  const store = useCanvasStore();
  const projectPath = useCanvasState((state) => state.projectPath);
  const onCanvas = useCanvasState(worktreePaths);
  const [listing, setListing] = useState<Listing>({ repo: "", worktrees: [] });
  const [dialogOpen, setDialogOpen] = useState(false);

  useEffect(() => {
    let current = true;
    store.listWorktrees().then(
      (listed) => current && setListing(listed),
      () => current && setListing({ repo: "", worktrees: [] }),
    );
    return () => {
      current = false;
    };
  }, [store, projectPath, onCanvas]);

  return (
    <div className="sidebar-worktrees">
      <div className="sidebar-title worktrees-heading">
        <span>Worktrees</span>
        <button className="sidebar-add" data-role="sidebar-new-worktree" aria-label="New terminal in a worktree" onClick={() => setDialogOpen(true)}>
          + Worktree
        </button>
      </div>
      <ul className="worktree-list" aria-label="Worktrees">
        {listing.worktrees.map((listed) => (
          <li key={listed.path}>
            <button
              className="worktree-row"
              data-role="worktree-row"
              data-path={listed.path}
              title={listed.path}
              onClick={() => void store.openWorktree(listed, listing.repo).catch((error) => console.error("open worktree failed", error))}
            >
              <span className="session-name">{worktreeName(listed.branch)}</span>
              {!listed.exists && <span className="worktree-gone">removed</span>}
            </button>
          </li>
        ))}
      </ul>
      {dialogOpen && <WorktreeDialog onClose={() => setDialogOpen(false)} />}
    </div>
  );
}
