#pragma once

// Merging an agent's branch into its base, as a merge commit, one squashed
// commit or a rebase then fast-forward. Before anything changes: the
// conflicts are predicted (`git merge-tree --write-tree`), the base must be
// checked out in a worktree, that worktree clean and the agent's worktree
// committed; otherwise nothing changes and the answer says what to do.
// Loomdeck never checks out a branch: it merges where the base already is.
// A git failure midway is undone, and answered with git's own words.

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct MergeCheck {
    std::string branch;
    std::vector<std::string> conflicts;
    std::string base_worktree; // Empty when the base is checked out nowhere.
    bool base_clean = false;
    std::vector<std::string> uncommitted; // The agent worktree's, tracked and untracked.
    std::uint64_t commits = 0;            // On the branch and not on the base.
};

struct MergeDone {
    std::string mode;
    std::string commit; // The base's new HEAD.
};

// "merge", "squash" or "rebase", else the error.
Status check_merge_mode(std::string const& mode);

void check_merge(std::string path, std::string base, std::function<void(Result<MergeCheck>)> done);

void merge_worktree(std::string path, std::string base, std::string mode, std::function<void(Result<MergeDone>)> done);

// The first refusal the check calls for, if any.
std::optional<Error> merge_refusal(MergeCheck const& check, std::string const& base);
