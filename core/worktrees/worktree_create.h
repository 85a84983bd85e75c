#pragma once

// Making a worktree for an agent: the branch `loomdeck/NAME` from a base
// (the current branch, or the HEAD commit when detached), its worktree in
// the worktrees folder, the files `.worktreeinclude` names copied in, and
// the base recorded in the repository's config
// (`branch.loomdeck/NAME.loomdeckbase`) for the status, diff and merge.
// Whatever fails after git has made something, what was made is removed
// again: nothing is left half made.

#include "base/result.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct WorktreeRequest {
    std::string project; // Any folder inside the repository.
    std::string name;
    std::optional<std::string> base;
    std::string folder_setting; // `worktrees.folder`; empty for beside the repository.
    std::string home;           // What "~" in the setting means.
};

struct MadeWorktree {
    std::string path;
    std::string branch;
    std::string base;
    std::string base_commit;
    std::string repo;
    std::vector<std::string> copied; // "./.env", ...
};

void create_worktree(WorktreeRequest request, std::function<void(Result<MadeWorktree>)> done);

// The config key that keeps a worktree branch's base.
std::string base_config_key(std::string const& branch);
