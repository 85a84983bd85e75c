/*
 * Checks worktree names and works out where the worktrees go on disk. Paths are handled as text,
 * and the file system is consulted only to follow symbolic links when the folder is compared with
 * the repository. Building a branch name checks nothing, so a name has to pass check_worktree_name
 * first.
 */
#include "worktrees/worktree_names.h"

#include <filesystem>

namespace {

constexpr std::size_t LONGEST_NAME = 64;

// The path with symbolic links of its existing part resolved, so that a link
// into the repository counts as inside it.
std::filesystem::path resolved(std::filesystem::path const& path)
{
    std::error_code error;
    // The worktree folder may not exist yet, which weakly_canonical accepts.
    auto real = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : real.lexically_normal();
}

bool is_within(std::filesystem::path const& inner, std::filesystem::path const& outer)
{
    // Whole components are compared: seen from /a/app, /a/app/wt is "wt" and inside, while
    // /a/app.worktrees is "../app.worktrees" and outside.
    auto relative = inner.lexically_relative(outer);
    return !relative.empty() && *relative.begin() != "..";
}

}

Status check_worktree_name(std::string const& name)
{
    // The empty test comes first because front() and back() are undefined on an empty string.
    bool valid = !name.empty() && name.size() <= LONGEST_NAME && name.front() != '.' && name.front() != '-'
        && name.back() != '.' && !name.ends_with(".lock") && name.find("..") == std::string::npos;
    for (char c : name)
        valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-');
    if (!valid)
        return Error { name + " is not a valid worktree name: use letters, digits, '.', '_' and '-'" };
    return ok();
}

std::string worktree_branch(std::string const& name)
{
    return std::string(WORKTREE_BRANCH_PREFIX) + name;
}

Result<std::string> worktrees_folder(std::string const& repo, std::string const& setting, std::string const& home)
{
    std::filesystem::path repo_path = std::filesystem::path(repo).lexically_normal();
    // Turns /a/app/ into /a/app; otherwise the suffix below would give /a/app/.worktrees, inside
    // the repository.
    if (repo_path.has_filename() == false)
        repo_path = repo_path.parent_path();
    std::filesystem::path folder;
    if (setting.empty()) {
        folder = repo_path.string() + ".worktrees";
    } else if (setting == "~" || setting.starts_with("~/")) {
        // The slash after "~" is dropped too: joining "/wt" to home would replace home, as an
        // absolute path does.
        folder = std::filesystem::path(home) / setting.substr(setting.size() > 1 ? 2 : 1);
    } else {
        folder = setting;
        if (folder.is_relative())
            folder = repo_path.parent_path() / folder;
    }
    folder = folder.lexically_normal();
    if (!folder.has_filename())
        folder = folder.parent_path();
    auto real_folder = resolved(folder);
    auto real_repo = resolved(repo_path);
    if (real_folder == real_repo || is_within(real_folder, real_repo))
        return Error { "the worktree folder " + folder.string() + " is inside the repository " + repo };
    return folder.string();
}
