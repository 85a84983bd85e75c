#pragma once

// What an agent's worktree changed against its base, counted from the
// merge-base of the base and HEAD so that commits made on the base since do
// not count: committed and uncommitted changes together, and untracked (not
// ignored) files with all their lines added.

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct WorktreeCounts {
    bool exists = false; // False when the folder is gone: not an error.
    std::string branch;  // Empty when detached or gone.
    std::string base;
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
    std::uint64_t files = 0;
};

void worktree_status(std::string path, std::string base, std::function<void(Result<WorktreeCounts>)> done);

struct FileChange {
    std::string path;
    std::string old_path; // Only for a rename.
    std::string status;   // "added", "modified", "deleted", "renamed" or "untracked".
    bool binary = false;
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
    std::string diff; // Hunks only, from the first "@@"; empty for a binary file.
    bool truncated = false;
};

struct WorktreeDiff {
    std::string base;
    std::string merge_base;
    std::vector<FileChange> files; // In path order.
    bool truncated = false;
};

// Bounds of one diff answer: the page draws it, and a reply has a size limit.
inline constexpr std::size_t MOST_DIFF_FILES = 2000;
inline constexpr std::size_t MOST_FILE_DIFF_BYTES = 256 * 1024;
inline constexpr std::size_t MOST_DIFF_BYTES = 8 * 1024 * 1024;

void worktree_diff(std::string path, std::string base, std::function<void(Result<WorktreeDiff>)> done);

// The pieces, for tests: git's `-z --name-status` and `-z --numstat`
// listings and its patch, joined into one entry per file (untracked files
// are added by the caller).
std::vector<FileChange> join_tracked_changes(std::string const& name_status, std::string const& numstat, std::string const& patch);
// The hunks of a new file's `content`, as git shows them.
std::string added_file_hunks(std::string const& content);
// Cuts `diff` at a line's end within `limit` bytes, and answers whether it cut.
bool cut_diff(std::string& diff, std::size_t limit);
