/*
 * Turns git's NUL-separated output into worktree entries and changed paths, and builds the listing
 * of Loomdeck's own worktrees from them. The listing takes three git commands in turn: one finds
 * the repository's root, one its worktrees, one the recorded bases. The last callback joins them
 * by branch name. The parsers keep no state and are also used when discarding and merging.
 */
#include "worktrees/worktree_list.h"

#include "worktrees/git_steps.h"
#include "worktrees/worktree_create.h"
#include "worktrees/worktree_names.h"

#include <filesystem>
#include <map>
#include <memory>

std::vector<WorktreeEntry> parse_worktree_list(std::string const& porcelain)
{
    std::vector<WorktreeEntry> entries;
    // True between a "worktree" field and the empty field that ends its record. It also keeps
    // entries.back() from being called on an empty vector.
    bool in_entry = false;
    for (auto const& field : nul_fields(porcelain)) {
        if (field.empty()) {
            in_entry = false;
            continue;
        }
        if (field.starts_with("worktree ")) {
            // The offsets here and below are the lengths of the matched prefixes: 9 for "worktree
            // ", 5 for "HEAD " and 18 for "branch refs/heads/".
            entries.push_back({ field.substr(9), {}, {}, false });
            in_entry = true;
        } else if (!in_entry) {
            continue;
        } else if (field.starts_with("HEAD ")) {
            entries.back().head = field.substr(5);
        } else if (field.starts_with("branch refs/heads/")) {
            entries.back().branch = field.substr(18);
        } else if (field == "bare") {
            entries.back().bare = true;
        }
    }
    return entries;
}

// The result points into `entries`, so it is valid only while the caller keeps that vector alive
// and unchanged.
WorktreeEntry const* worktree_on_branch(std::vector<WorktreeEntry> const& entries, std::string const& branch)
{
    for (auto const& entry : entries)
        if (!entry.bare && entry.branch == branch)
            return &entry;
    return nullptr;
}

std::vector<std::string> status_paths(std::string const& porcelain)
{
    std::vector<std::string> paths;
    auto fields = nul_fields(porcelain);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto const& field = fields[i];
        // A usable field has two status letters, a space and at least one character of path: " M
        // a" gives "a".
        if (field.size() < 4)
            continue;
        paths.push_back(field.substr(3));
        // For "R  new" followed by "old", "new" is kept and "old" skipped; otherwise the old name
        // would be cut as if it had status letters.
        if (field[0] == 'R' || field[0] == 'C')
            ++i; // The old path.
    }
    return paths;
}

void list_worktrees(std::string project, std::function<void(Result<WorktreeListing>)> done)
{
    std::error_code error;
    // A missing folder, like one outside a repository, gives an empty listing, so callers need not
    // treat it as a failure.
    if (!std::filesystem::is_directory(project, error))
        return done(WorktreeListing {});
    auto fail = [done](Error error) { done(std::move(error)); };
    git_step(project, { "rev-parse", "--show-toplevel" }, fail, [done, fail](GitOutput top) {
        auto repo = trimmed(top.out);
        if (!top.succeeded() || repo.empty())
            return done(WorktreeListing {});
        git_step(repo, { "worktree", "list", "--porcelain", "-z" }, fail, [done, fail, repo](GitOutput list) {
            if (!list.succeeded())
                return done(Error { list.first_line() });
            auto pattern = "^branch\\." + std::string(WORKTREE_BRANCH_PREFIX) + ".*\\.loomdeckbase$";
            git_step(repo, { "config", "-z", "--get-regexp", pattern }, fail, [done, repo, list](GitOutput config) {
                // "key\nvalue" per field; git answers 1 when no key matches.
                std::map<std::string, std::string> bases;
                // "branch.loomdeck/fix.loomdeckbase\nmain" is stored as that key with the value
                // "main". The split is at the first line feed, so a value may contain more of
                // them.
                for (auto const& field : nul_fields(config.out))
                    if (auto line_feed = field.find('\n'); line_feed != std::string::npos)
                        bases[field.substr(0, line_feed)] = field.substr(line_feed + 1);
                WorktreeListing listing { repo, {} };
                for (auto const& entry : parse_worktree_list(list.out)) {
                    // Detached and bare entries have an empty branch, so this skips them as well.
                    if (!entry.branch.starts_with(WORKTREE_BRANCH_PREFIX))
                        continue;
                    std::error_code missing;
                    // A branch without a recorded base is still listed, with an empty base.
                    auto base = bases.find(base_config_key(entry.branch));
                    listing.worktrees.push_back({ entry.path, entry.branch, base == bases.end() ? "" : base->second, entry.head,
                        std::filesystem::is_directory(entry.path, missing) });
                }
                done(std::move(listing));
            });
        });
    });
}
