/*
 * Works out what deleting an agent's worktree and its branch would lose, and deletes them when
 * that is nothing or the caller has confirmed. One heap object carries the request through a chain
 * of asynchronous git commands, each started from the callback of the one before. An existing
 * folder and a folder already gone take different routes to the repository and branch name, then
 * meet at the check for unmerged commits. The lists collected on the way decide between answering
 * with the losses and going on to the removal.
 */
#include "worktrees/worktree_discard.h"

#include "worktrees/git_steps.h"
#include "worktrees/worktree_list.h"
#include "worktrees/worktree_names.h"

#include <filesystem>
#include <memory>

namespace {

constexpr std::string_view WORKTREES_SUFFIX = ".worktrees";

// The callbacks own this object: each captured `self` keeps it alive until its git step has
// answered. It must be held by a shared_ptr before start() runs, because shared_from_this() throws
// otherwise.
class Discarder : public std::enable_shared_from_this<Discarder> {
public:
    Discarder(DiscardRequest request, std::function<void(Result<DiscardOutcome>)> done)
        : m_request(std::move(request))
        , m_done(std::move(done))
    {
    }

    void start()
    {
        // The error_code overload does not throw, so a path that cannot be examined takes the same
        // route as a missing folder.
        std::error_code error;
        if (std::filesystem::is_directory(m_request.path, error))
            return read_worktree();
        read_gone_worktree();
    }

private:
    void step(std::string const& folder, std::vector<std::string> arguments, std::function<void(GitOutput)> next)
    {
        // An Error from git_step ends the chain here. The `next` callbacks see only a GitOutput,
        // and still have to check whether the command itself succeeded.
        git_step(folder, std::move(arguments), [self = shared_from_this()](Error error) { self->finish(std::move(error)); }, std::move(next));
    }

    Error not_ours() const { return Error { m_request.path + " is not a worktree Loomdeck made" }; }

    void read_worktree()
    {
        m_exists = true;
        auto self = shared_from_this();
        // The shared git folder is asked for, as an absolute path, because later commands run from
        // there while the worktree's own folder is being removed.
        step(m_request.path, { "rev-parse", "--path-format=absolute", "--git-common-dir" }, [self](GitOutput common) {
            self->m_repository = trimmed(common.out);
            if (!common.succeeded() || self->m_repository.empty())
                return self->finish(self->not_ours());
            // symbolic-ref fails on a detached HEAD, so such a worktree is refused just like one
            // on a branch without the prefix.
            self->step(self->m_request.path, { "symbolic-ref", "--short", "-q", "HEAD" }, [self](GitOutput head) {
                self->m_branch = trimmed(head.out);
                if (!head.succeeded() || !self->m_branch.starts_with(WORKTREE_BRANCH_PREFIX))
                    return self->finish(self->not_ours());
                self->step(self->m_request.path, { "status", "--porcelain", "-z" }, [self](GitOutput status) {
                    if (!status.succeeded())
                        return self->finish(Error { status.first_line() });
                    self->m_outcome.uncommitted = status_paths(status.out);
                    self->read_unmerged();
                });
            });
        });
    }

    void read_gone_worktree()
    {
        std::filesystem::path path(m_request.path);
        // The name and the comparison with git's listing both need a path without a trailing
        // slash: "/src/x/../fix/" becomes "/src/fix/", which has no filename, and then "/src/fix".
        path = path.lexically_normal();
        if (!path.has_filename())
            path = path.parent_path();
        std::string repo;
        if (m_request.repo) {
            repo = *m_request.repo;
        } else if (auto folder = path.parent_path().string(); folder.ends_with(WORKTREES_SUFFIX)) {
            // For "/src/app.worktrees/fix" the parent is "/src/app.worktrees", and cutting the
            // suffix leaves "/src/app".
            repo = folder.substr(0, folder.size() - WORKTREES_SUFFIX.size());
        }
        std::error_code error;
        if (repo.empty() || !std::filesystem::is_directory(repo, error))
            return finish(Error { "the worktree " + m_request.path + " is gone, and so is the repository it belonged to" });
        m_repository = repo;
        auto self = shared_from_this();
        auto name = path.filename().string();
        auto wanted = path.string();
        step(repo, { "worktree", "list", "--porcelain", "-z" }, [self, name, wanted](GitOutput list) {
            if (!list.succeeded())
                return self->finish(Error { list.first_line() });
            for (auto const& entry : parse_worktree_list(list.out))
                if (std::filesystem::path(entry.path).lexically_normal() == wanted)
                    self->m_branch = entry.branch;
            // The branch is still empty when git no longer lists the folder, for instance after an
            // earlier call pruned it, so it is derived from the folder's name.
            if (self->m_branch.empty())
                self->m_branch = worktree_branch(name);
            if (!self->m_branch.starts_with(WORKTREE_BRANCH_PREFIX))
                return self->finish(self->not_ours());
            // Pruning comes before the branch is deleted: git refuses to delete a branch that a
            // registered worktree has checked out, even if that folder is missing.
            self->step(self->m_repository, { "worktree", "prune" }, [self](GitOutput pruned) {
                if (!pruned.succeeded())
                    return self->finish(Error { pruned.first_line() });
                self->step(self->m_repository, { "rev-parse", "--verify", "--quiet", "refs/heads/" + self->m_branch }, [self](GitOutput found) {
                    if (!found.succeeded()) {
                        self->m_outcome.removed = true; // Nothing is left to remove.
                        return self->finish(std::move(self->m_outcome));
                    }
                    self->read_unmerged();
                });
            });
        });
    }

    // Collects the commits reachable from this branch and from no other local branch.
    // Remote-tracking branches are not consulted, so a commit that was only pushed still counts as
    // a loss.
    void read_unmerged()
    {
        auto self = shared_from_this();
        // --exclude takes a branch's name without refs/heads/ before --branches.
        step(m_repository, { "log", "--no-show-signature", "--format=%H%x09%s", "refs/heads/" + m_branch, "--not", "--exclude=" + m_branch, "--branches" },
            [self](GitOutput log) {
            if (!log.succeeded())
                return self->finish(Error { log.first_line() });
            for (auto const& line : output_lines(log.out)) {
                // Only the first tab separates hash from subject, so a subject containing tabs
                // stays whole.
                auto tab = line.find('\t');
                if (tab != std::string::npos)
                    self->m_outcome.unmerged.push_back({ line.substr(0, tab), line.substr(tab + 1) });
            }
            // A refusal is a successful Result with `removed` false and the lists filled in; Error
            // is kept for git failures and worktrees that are not ours.
            bool loses_something = !self->m_outcome.uncommitted.empty() || !self->m_outcome.unmerged.empty();
            if (loses_something && !self->m_request.confirm)
                return self->finish(std::move(self->m_outcome));
            self->remove();
        });
    }

    void remove()
    {
        auto self = shared_from_this();
        // -D is needed because -d refuses a branch git considers unmerged, which a confirmed
        // discard may well have. It runs after the worktree is removed, since a checked-out branch
        // cannot be deleted.
        auto delete_branch = [self] {
            self->step(self->m_repository, { "branch", "-D", self->m_branch }, [self](GitOutput deleted) {
                if (!deleted.succeeded())
                    return self->finish(Error { deleted.first_line() });
                self->finish(DiscardOutcome { true, {}, {} });
            });
        };
        if (!m_exists)
            return delete_branch();
        std::vector<std::string> arguments { "worktree", "remove" };
        // Without --force git refuses a worktree with modified or untracked files, so a file that
        // appeared after the status check still stops an unconfirmed removal.
        if (m_request.confirm)
            arguments.push_back("--force");
        arguments.push_back(m_request.path);
        step(m_repository, std::move(arguments), [self, delete_branch](GitOutput removed) {
            if (!removed.succeeded())
                return self->finish(Error { removed.first_line() });
            delete_branch();
        });
    }

    void finish(Result<DiscardOutcome> result)
    {
        // Emptying m_done before the call means a second finish() does nothing, and the caller
        // hears one answer at most.
        if (auto done = std::exchange(m_done, nullptr))
            done(std::move(result));
    }

    DiscardRequest m_request;
    std::function<void(Result<DiscardOutcome>)> m_done;
    DiscardOutcome m_outcome;
    bool m_exists = false;
    std::string m_repository; // The repository's git folder, or its worktree when the folder is gone.
    std::string m_branch;
};

}

void discard_worktree(DiscardRequest request, std::function<void(Result<DiscardOutcome>)> done)
{
    std::make_shared<Discarder>(std::move(request), std::move(done))->start();
}
