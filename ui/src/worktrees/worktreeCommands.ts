// The core's worktree commands, each with its answer's shape. git runs in
// the core; a refusal rejects with the core's exact text, which the page
// shows as it is.

import type { Invoke as CoreInvoke } from "../bridge/protocol";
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

// Until the bridge's command list names these commands.
type Invoke = CoreInvoke | (<T>(cmd: string, args?: Record<string, unknown>) => Promise<T>);
const call = <T>(invoke: Invoke, cmd: string, args: Record<string, unknown>) =>
  (invoke as <R>(cmd: string, args?: Record<string, unknown>) => Promise<R>)<T>(cmd, args);

export function createWorktree(invoke: Invoke, project: string, name: string, base?: string): Promise<CreatedWorktree> {
  const args: Record<string, unknown> = { project, name };
  if (base) args.base = base;
  return call<CreatedWorktree>(invoke, "create_worktree", args);
}

export const worktreeStatus = (invoke: Invoke, worktree: WorktreeRecord): Promise<WorktreeStatus> =>
  call<WorktreeStatus>(invoke, "worktree_status", { path: worktree.path, base: worktree.base });

export const worktreeDiff = (invoke: Invoke, worktree: WorktreeRecord): Promise<WorktreeDiff> =>
  call<WorktreeDiff>(invoke, "worktree_diff", { path: worktree.path, base: worktree.base });

export const checkMerge = (invoke: Invoke, worktree: WorktreeRecord, mode: MergeMode): Promise<MergeCheck> =>
  call<MergeCheck>(invoke, "merge_worktree", { path: worktree.path, base: worktree.base, mode, check: true });

export const mergeWorktree = (invoke: Invoke, worktree: WorktreeRecord, mode: MergeMode): Promise<Merged> =>
  call<Merged>(invoke, "merge_worktree", { path: worktree.path, base: worktree.base, mode });

export function discardWorktree(invoke: Invoke, worktree: WorktreeRecord, confirm: boolean): Promise<Discarded> {
  // The repository tells the core where to prune when the folder is gone.
  const args: Record<string, unknown> = { path: worktree.path, repo: worktree.repo };
  if (confirm) args.confirm = true;
  return call<Discarded>(invoke, "discard_worktree", args);
}

export const listWorktrees = (invoke: Invoke, project: string): Promise<WorktreeList> =>
  call<WorktreeList>(invoke, "list_worktrees", { project });
