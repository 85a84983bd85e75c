#pragma once

// The repository's worktrees as git lists them (`git worktree list
// --porcelain -z`), and the list of Loomdeck's own: those on a
// `loomdeck/` branch, each with the base recorded when it was made.

#include "base/result.h"

#include <functional>
#include <string>
#include <vector>

struct WorktreeEntry {
    std::string path;
    std::string head;
    std::string branch; // "main", without "refs/heads/"; empty when detached or bare.
    bool bare = false;
};

std::vector<WorktreeEntry> parse_worktree_list(std::string const& porcelain);

// The first worktree on `branch`, or nothing.
WorktreeEntry const* worktree_on_branch(std::vector<WorktreeEntry> const& entries, std::string const& branch);

struct LoomdeckWorktree {
    std::string path;
    std::string branch;
    std::string base;
    std::string head;
    bool exists = false;
};

struct WorktreeListing {
    std::string repo; // Empty, with no worktrees, for a folder outside any repository.
    std::vector<LoomdeckWorktree> worktrees;
};

void list_worktrees(std::string project, std::function<void(Result<WorktreeListing>)> done);

// Porcelain v1 -z status ("XY path", a rename's old path in a field of its
// own): the paths, tracked changes and untracked files alike.
std::vector<std::string> status_paths(std::string const& porcelain);
