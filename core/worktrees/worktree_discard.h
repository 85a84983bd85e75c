#pragma once

// Removing an agent's worktree and its branch, only when nothing would be
// lost: no uncommitted changes (tracked, or untracked and not ignored) and no
// commit of the branch that no other local branch holds. Otherwise nothing
// changes and the answer lists what would be lost; only a confirmed discard
// forces. A worktree folder removed outside Loomdeck is pruned and its branch
// deleted under the same rule.

#include "base/result.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct LostCommit {
    std::string commit;
    std::string subject;
};

struct DiscardOutcome {
    bool removed = false;
    std::vector<std::string> uncommitted;
    std::vector<LostCommit> unmerged;
};

struct DiscardRequest {
    std::string path;
    // Where to find the repository when the folder is gone; without it,
    // "<repo>.worktrees/NAME" names it.
    std::optional<std::string> repo;
    bool confirm = false;
};

void discard_worktree(DiscardRequest request, std::function<void(Result<DiscardOutcome>)> done);
