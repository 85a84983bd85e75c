// What a merge's check tells the user before the merge: each thing that
// would stop it, in the words the core uses when it refuses.

import type { MergeCheck, WorktreeRecord } from "./worktree";

/** The lines that tell what a merge would meet; none when nothing stands in its way. */
export function mergeProblems(check: MergeCheck, worktree: WorktreeRecord): string[] {
  const problems: string[] = [];
  if (check.conflicts.length > 0) problems.push(`Merging would conflict in: ${check.conflicts.join(", ")}`);
  if (check.baseWorktree === "") problems.push(`${worktree.base} is not checked out in any worktree: check it out, then merge again`);
  else if (!check.baseClean)
    problems.push(`${check.baseWorktree} (where ${worktree.base} is checked out) has uncommitted changes: commit or stash them, then merge again`);
  if (check.uncommitted.length > 0) problems.push(`Uncommitted in the worktree: ${check.uncommitted.join(", ")}`);
  if (check.commits === 0) problems.push(`Nothing to merge: ${worktree.branch} has no commits that ${worktree.base} lacks`);
  return problems;
}
