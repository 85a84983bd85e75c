// What the page knows of a git worktree that a terminal works in, and the
// shapes of the core's answers about it. The core owns git; the page keeps
// the record (saved with the canvas) and shows the answers.

import type { AgentKind } from "../agents/agentKind";

/** A terminal's worktree, as the canvas document keeps it. */
export type WorktreeRecord = {
  path: string;
  /** The worktree's branch, `loomdeck/NAME`. */
  branch: string;
  /** The branch (or commit) it was made from and merges into. */
  base: string;
  /** The repository it belongs to. */
  repo: string;
};

/** The counts the title bar shows; `exists` false once the folder is gone. */
export type WorktreeStatus = {
  exists: boolean;
  branch: string;
  base: string;
  added: number;
  removed: number;
  files: number;
};

export type CreatedWorktree = WorktreeRecord & {
  baseCommit: string;
  copied: string[];
  /** The line typed first in the new terminal ("" for none). */
  setup: string;
};

export type DiffFileStatus = "added" | "modified" | "deleted" | "renamed" | "untracked";

export type DiffFile = {
  path: string;
  oldPath?: string;
  status: DiffFileStatus;
  binary: boolean;
  added: number;
  removed: number;
  /** Hunks only, no header lines; "" for a binary file. */
  diff: string;
  truncated?: boolean;
};

export type WorktreeDiff = { base: string; mergeBase: string; files: DiffFile[]; truncated?: boolean };

export const MERGE_MODES = ["merge", "squash", "rebase"] as const;
export type MergeMode = (typeof MERGE_MODES)[number];

export type MergeCheck = {
  conflicts: string[];
  /** Where the base is checked out; "" when nowhere. */
  baseWorktree: string;
  baseClean: boolean;
  /** The agent's worktree's uncommitted files. */
  uncommitted: string[];
  commits: number;
};

export type Merged = { merged: boolean; mode: MergeMode; commit: string };

export type Discarded = {
  removed: boolean;
  uncommitted: string[];
  unmerged: { commit: string; subject: string }[];
};

export type ListedWorktree = { path: string; branch: string; base: string; head: string; exists: boolean };
export type WorktreeList = { repo: string; worktrees: ListedWorktree[] };

/** What a new terminal in a worktree is asked for. */
export type WorktreeRequest = {
  name: string;
  /** Default: the repository's current branch. */
  base?: string;
  agent?: AgentKind;
  /** The window's name; default: the worktree's name. */
  windowName?: string;
};

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const text = (value: unknown): value is string => typeof value === "string" && value !== "";

/** A stored worktree record, or undefined when any of its four texts is missing. */
export function storedWorktree(value: unknown): WorktreeRecord | undefined {
  if (!isObject(value)) return undefined;
  const { path, branch, base, repo } = value;
  if (!text(path) || !text(branch) || !text(base) || !text(repo)) return undefined;
  return { path, branch, base, repo };
}

/** The worktree's name: its branch without the `loomdeck/` prefix. */
export function worktreeName(branch: string): string {
  return branch.startsWith("loomdeck/") ? branch.slice("loomdeck/".length) : branch;
}
