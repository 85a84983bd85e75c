#pragma once

// Copying the files a project's `.worktreeinclude` names (ignored files such
// as `.env`, which a fresh checkout lacks) from the repository into a new
// worktree, at the same relative paths: the mode kept, a symbolic link
// copied as a link, and nothing read or written outside the two folders.

#include "base/result.h"

#include <functional>
#include <string>
#include <vector>

// The files to copy: those both `.worktreeinclude` and the ignore rules
// match, from two -z listings of `git ls-files --others --ignored`.
std::vector<std::string> files_to_include(std::string const& matched_by_include, std::string const& ignored);

// Copies `relative` from `from` to `to`; refused for a path that leaves
// either folder or lands on something already there.
Status copy_included_file(std::string const& from, std::string const& to, std::string const& relative);

// Copies every file a slice at a time on the main loop, so that a large
// dependency folder does not stall the terminals; `done` gets the first
// error or, once all are copied, their paths as "./<relative>".
void copy_included_files(std::string from, std::string to, std::vector<std::string> relatives,
    std::function<void(Result<std::vector<std::string>>)> done);
