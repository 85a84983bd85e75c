import { describe, expect, it } from "vitest";
import { WORKTREE_REMOVED, sameStatus, worktreeTitle } from "./worktreeTitle";
import type { WorktreeStatus } from "./worktree";

const worktree = { path: "/src/app.worktrees/fix", branch: "loomdeck/fix", base: "main", repo: "/src/app" };
const status = (fields: Partial<WorktreeStatus>): WorktreeStatus => ({
  exists: true,
  branch: "loomdeck/fix",
  base: "main",
  added: 0,
  removed: 0,
  files: 0,
  ...fields,
});

describe("worktreeTitle", () => {
  it.each([
    ["before the first count", undefined, "loomdeck/fix"],
    ["counts", status({ added: 12, removed: 3, files: 4 }), "loomdeck/fix +12 \u22123 \u00b7 4 files"],
    ["one file", status({ added: 1, files: 1 }), "loomdeck/fix +1 \u22120 \u00b7 1 file"],
    ["a folder gone", status({ exists: false, branch: "" }), WORKTREE_REMOVED],
  ])("%s", (_case, given, expected) => {
    expect(worktreeTitle(worktree, given)).toBe(expected);
  });
});

describe("sameStatus", () => {
  it("tells a changed count or a removal from an equal answer", () => {
    expect(sameStatus(status({ added: 2 }), status({ added: 2 }))).toBe(true);
    expect(sameStatus(status({ added: 2 }), status({ added: 3 }))).toBe(false);
    expect(sameStatus(status({}), status({ exists: false }))).toBe(false);
    expect(sameStatus(undefined, status({}))).toBe(false);
    expect(sameStatus(undefined, undefined)).toBe(true);
  });
});
