// What a worktree terminal's title bar says of its worktree: the branch,
// the lines added and removed and the files changed against the base, or
// that the worktree is gone.

import type { WorktreeRecord, WorktreeStatus } from "./worktree";

export const WORKTREE_REMOVED = "worktree removed";

export function worktreeTitle(worktree: WorktreeRecord, status: WorktreeStatus | undefined): string {
  if (status && !status.exists) return WORKTREE_REMOVED;
  if (!status) return worktree.branch;
  const files = status.files === 1 ? "1 file" : `${status.files} files`;
  return `${worktree.branch} +${status.added} \u2212${status.removed} \u00b7 ${files}`;
}

/** Whether two answers draw the same title: a refresh that changes nothing leaves the window record alone. */
export function sameStatus(a: WorktreeStatus | undefined, b: WorktreeStatus | undefined): boolean {
  if (!a || !b) return a === b;
  return a.exists === b.exists && a.added === b.added && a.removed === b.removed && a.files === b.files && a.branch === b.branch;
}
