// The core's worktree commands, each with its answer's shape. git runs in
// the core; a refusal rejects with the core's exact text, which the page
// shows as it is.

import type { Invoke } from "../bridge/protocol";
import type {
  CreatedWorktree,
  Discarded,
  MergeCheck,
  Merged,
  MergeMode,
  WorktreeDiff,
  WorktreeList,
  WorktreeRecord,
  WorktreeStatus,
} from "./worktree";

export function createWorktree(invoke: Invoke, project: string, name: string, base?: string): Promise<CreatedWorktree> {
  const args: Record<string, unknown> = { project, name };
  if (base) args.base = base;
  return invoke<CreatedWorktree>("create_worktree", args);
}

export const worktreeStatus = (invoke: Invoke, worktree: WorktreeRecord): Promise<WorktreeStatus> =>
  invoke<WorktreeStatus>("worktree_status", { path: worktree.path, base: worktree.base });

export const worktreeDiff = (invoke: Invoke, worktree: WorktreeRecord): Promise<WorktreeDiff> =>
  invoke<WorktreeDiff>("worktree_diff", { path: worktree.path, base: worktree.base });

export const checkMerge = (invoke: Invoke, worktree: WorktreeRecord, mode: MergeMode): Promise<MergeCheck> =>
  invoke<MergeCheck>("merge_worktree", { path: worktree.path, base: worktree.base, mode, check: true });

export const mergeWorktree = (invoke: Invoke, worktree: WorktreeRecord, mode: MergeMode): Promise<Merged> =>
  invoke<Merged>("merge_worktree", { path: worktree.path, base: worktree.base, mode });

export function discardWorktree(invoke: Invoke, worktree: WorktreeRecord, confirm: boolean): Promise<Discarded> {
  // The repository tells the core where to prune when the folder is gone.
  const args: Record<string, unknown> = { path: worktree.path, repo: worktree.repo };
  if (confirm) args.confirm = true;
  return invoke<Discarded>("discard_worktree", args);
}

export const listWorktrees = (invoke: Invoke, project: string): Promise<WorktreeList> =>
  invoke<WorktreeList>("list_worktrees", { project });
