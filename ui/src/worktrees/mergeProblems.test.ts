import { describe, expect, it } from "vitest";
import { mergeProblems } from "./mergeProblems";
import type { MergeCheck } from "./worktree";

const worktree = { path: "/src/app.worktrees/fix", branch: "loomdeck/fix", base: "main", repo: "/src/app" };
const clear: MergeCheck = { conflicts: [], baseWorktree: "/src/app", baseClean: true, uncommitted: [], commits: 2 };

describe("mergeProblems", () => {
  it.each<[string, Partial<MergeCheck>, string[]]>([
    ["nothing in the way", {}, []],
    ["predicted conflicts", { conflicts: ["src/a.ts", "src/b.ts"] }, ["Merging would conflict in: src/a.ts, src/b.ts"]],
    ["a base checked out nowhere", { baseWorktree: "", baseClean: false }, ["main is not checked out in any worktree: check it out, then merge again"]],
    [
      "a dirty base",
      { baseClean: false },
      ["/src/app (where main is checked out) has uncommitted changes: commit or stash them, then merge again"],
    ],
    [
      "uncommitted work and no commits",
      { uncommitted: ["notes.txt"], commits: 0 },
      ["Uncommitted in the worktree: notes.txt", "Nothing to merge: loomdeck/fix has no commits that main lacks"],
    ],
  ])("%s", (_case, fields, expected) => {
    expect(mergeProblems({ ...clear, ...fields }, worktree)).toEqual(expected);
  });
});
