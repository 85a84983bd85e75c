#pragma once

// The names and places of Loomdeck's worktrees: the branch `loomdeck/NAME`,
// the folder that holds the worktrees (beside the repository unless the
// settings name another), and the rule that it is never inside the
// repository, where `git add -A` would commit a whole worktree.

#include "base/result.h"

#include <string>
#include <string_view>

inline constexpr std::string_view WORKTREE_BRANCH_PREFIX = "loomdeck/";

// Letters, digits, '.', '_' and '-', at most 64, not starting with '.' or
// '-', and nothing git refuses in a branch name ("..", a final "." or ".lock").
Status check_worktree_name(std::string const& name);

std::string worktree_branch(std::string const& name);

// The folder that holds the repository's worktrees: `setting` with "~"
// expanded against `home` (relative to the repository's parent when it is
// not absolute), or "<repo>.worktrees" when it is empty. Refused when it is
// the repository or inside it, symbolic links followed.
Result<std::string> worktrees_folder(std::string const& repo, std::string const& setting, std::string const& home);
