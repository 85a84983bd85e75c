/*
 * Makes a worktree as a chain of git commands, where the callback of one step starts the next:
 * check the name, find the repository, choose the path, settle the base, add the worktree, record
 * the base and copy the included files. One object carries the request and the partly filled
 * answer through the chain, kept alive by the shared pointers its callbacks hold. Until the
 * worktree is about to be added, a failure only reports; from then on it must go through the undo
 * path, which reads two flags to learn what may be removed.
 */
#include "worktrees/worktree_create.h"

#include "worktrees/git_steps.h"
#include "worktrees/worktree_include.h"
#include "worktrees/worktree_names.h"

#include <filesystem>
#include <memory>

namespace {

class Creation : public std::enable_shared_from_this<Creation> {
public:
    Creation(WorktreeRequest request, std::function<void(Result<MadeWorktree>)> done)
        : m_request(std::move(request))
        , m_done(std::move(done))
    {
    }

    void start()
    {
        if (auto valid = check_worktree_name(m_request.name); !valid)
            return finish(valid.release_error());
        m_made.branch = worktree_branch(m_request.name);
        // With an error code the check answers false for a path it cannot read, instead of
        // throwing.
        std::error_code error;
        if (!std::filesystem::is_directory(m_request.project, error))
            return finish(not_a_repository());
        // The project may be any folder inside the repository, so this finds the top; the later
        // steps run from there.
        step(m_request.project, { "rev-parse", "--show-toplevel" }, [self = shared_from_this()](GitOutput output) {
            auto repo = trimmed(output.out);
            if (!output.succeeded() || repo.empty())
                return self->finish(self->not_a_repository());
            self->m_made.repo = repo;
            self->choose_path();
        });
    }

private:
    Error not_a_repository() const { return Error { m_request.project + " is not in a git repository" }; }

    // Failures come by two routes. An Error from git_step goes straight to the undo, while a git
    // command that ran and failed still reaches `next`, so each `next` has to check succeeded()
    // itself.
    void step(std::string const& folder, std::vector<std::string> arguments, std::function<void(GitOutput)> next)
    {
        git_step(folder, std::move(arguments), [self = shared_from_this()](Error error) { self->undo_and_finish(std::move(error)); },
            std::move(next));
    }

    void choose_path()
    {
        auto folder = worktrees_folder(m_made.repo, m_request.folder_setting, m_request.home);
        if (!folder)
            return finish(folder.release_error());
        m_folder = *folder;
        m_made.path = (std::filesystem::path(m_folder) / m_request.name).string();
        std::error_code error;
        // Looks at the entry itself rather than through a link, so a dangling link also counts as
        // taken.
        if (std::filesystem::symlink_status(m_made.path, error).type() != std::filesystem::file_type::not_found)
            return finish(Error { "a worktree named " + m_request.name + " already exists at " + m_made.path });
        // Here a failing command is the good case: the branch does not exist yet. The undo relies
        // on this check when it deletes the branch by name.
        step(m_made.repo, { "rev-parse", "--verify", "--quiet", "refs/heads/" + m_made.branch }, [self = shared_from_this()](GitOutput output) {
            if (output.succeeded())
                return self->finish(Error { "the branch " + self->m_made.branch + " already exists" });
            self->resolve_base();
        });
    }

    void resolve_base()
    {
        if (m_request.base)
            return verify_base(*m_request.base);
        // Fails on a detached HEAD, in which case the literal "HEAD" goes on to be verified.
        step(m_made.repo, { "symbolic-ref", "--short", "-q", "HEAD" }, [self = shared_from_this()](GitOutput output) {
            self->verify_base(output.succeeded() ? trimmed(output.out) : "HEAD");
        });
    }

    void verify_base(std::string const& base)
    {
        auto no_such_base = Error { "no such base: " + base };
        // A leading "-" would be taken by git as an option.
        if (base.empty() || base.starts_with("-"))
            return finish(no_such_base);
        // The suffix makes git follow a tag to its commit and refuse a name that leads to no
        // commit, such as that of a file's content.
        step(m_made.repo, { "rev-parse", "--verify", "--quiet", base + "^{commit}" },
            [self = shared_from_this(), base, no_such_base](GitOutput output) {
                auto commit = trimmed(output.out);
                if (!output.succeeded() || commit.empty())
                    return self->finish(no_such_base);
                self->m_made.base_commit = commit;
                // A detached HEAD has no name to merge into later: its commit is the base.
                self->m_made.base = base == "HEAD" ? commit : base;
                self->add_worktree();
            });
    }

    void add_worktree()
    {
        std::error_code error;
        if (!std::filesystem::exists(m_folder, error)) {
            std::filesystem::create_directories(m_folder, error);
            if (error)
                return finish(Error { "cannot make the worktree folder " + m_folder + ": " + error.message() });
            // Set only when the folder was missing, so the undo leaves a folder that was there
            // before.
            m_made_folder = true;
        }
        // From here on a failure removes what was made: the branch did not
        // exist a moment ago, so whatever bears its name now is ours.
        m_made_branch = true;
        step(m_made.repo, { "worktree", "add", "--no-track", "-b", m_made.branch, m_made.path, m_made.base_commit },
            [self = shared_from_this()](GitOutput output) {
                if (!output.succeeded())
                    return self->undo_and_finish(Error { output.first_line() });
                self->record_base();
            });
    }

    void record_base()
    {
        // Stored under the branch's own config section, which `git branch -D` drops along with the
        // branch, so the undo needs no step for it.
        step(m_made.repo, { "config", base_config_key(m_made.branch), m_made.base }, [self = shared_from_this()](GitOutput output) {
            if (!output.succeeded())
                return self->undo_and_finish(Error { output.first_line() });
            self->list_includes();
        });
    }

    void list_includes()
    {
        std::error_code error;
        if (!std::filesystem::is_regular_file(std::filesystem::path(m_made.repo) / ".worktreeinclude", error))
            return finish(std::move(m_made));
        // Two listings are needed: untracked files matching .worktreeinclude, then untracked files
        // git ignores by its usual rules. Only names in both are copied. With -z the names end in
        // NUL and come unquoted, so odd characters survive.
        step(m_made.repo, { "ls-files", "-z", "--others", "--ignored", "--exclude-from=.worktreeinclude" },
            [self = shared_from_this()](GitOutput included) {
                if (!included.succeeded())
                    return self->undo_and_finish(Error { included.first_line() });
                self->step(self->m_made.repo, { "ls-files", "-z", "--others", "--ignored", "--exclude-standard" },
                    [self, included](GitOutput ignored) {
                        if (!ignored.succeeded())
                            return self->undo_and_finish(Error { ignored.first_line() });
                        self->copy_includes(files_to_include(included.out, ignored.out));
                    });
            });
    }

    void copy_includes(std::vector<std::string> files)
    {
        copy_included_files(m_made.repo, m_made.path, std::move(files), [self = shared_from_this()](Result<std::vector<std::string>> copied) {
            if (!copied)
                return self->undo_and_finish(copied.release_error());
            self->m_made.copied = std::move(*copied);
            self->finish(std::move(self->m_made));
        });
    }

    // Removes the worktree, the branch and the folder made for them (each
    // step tolerates what is already gone), then answers `error`.
    void undo_and_finish(Error error)
    {
        auto self = shared_from_this();
        // The steps are built last one first, as each captures its follower. They run as: remove
        // the worktree, prune, delete the branch, remove the folders. The worktree goes before the
        // branch because git refuses to delete a branch that is checked out. Results of these
        // steps are dropped, so the caller hears the first error.
        auto remove_folder = [self, error] {
            std::error_code ignored;
            // The path is filled in before the check for an existing entry, so only the flag tells
            // that the folder is ours to delete.
            if (!self->m_made.path.empty() && self->m_made_branch)
                std::filesystem::remove_all(self->m_made.path, ignored);
            if (self->m_made_folder)
                std::filesystem::remove(self->m_folder, ignored); // Only while empty.
            self->finish(error);
        };
        auto delete_branch = [self, remove_folder] {
            if (!self->m_made_branch)
                return remove_folder();
            run_git(self->m_made.repo, { "branch", "-D", self->m_made.branch }, [remove_folder](Result<GitOutput>) { remove_folder(); });
        };
        // Nothing has been made yet, and the path may name somebody else's folder, which the
        // forced removal below must not reach.
        if (!m_made_branch)
            return finish(std::move(error));
        run_git(m_made.repo, { "worktree", "remove", "--force", m_made.path }, [self, delete_branch](Result<GitOutput>) {
            run_git(self->m_made.repo, { "worktree", "prune" }, [delete_branch](Result<GitOutput>) { delete_branch(); });
        });
    }

    void finish(Result<MadeWorktree> result)
    {
        // Emptying m_done first means the caller is answered at most once, even if finish is
        // reached again.
        if (auto done = std::exchange(m_done, nullptr))
            done(std::move(result));
    }

    WorktreeRequest m_request;
    std::function<void(Result<MadeWorktree>)> m_done;
    MadeWorktree m_made;
    // The parent folder of all worktrees, not the new worktree's own path.
    std::string m_folder;
    bool m_made_folder = false;
    bool m_made_branch = false;
};

}

std::string base_config_key(std::string const& branch)
{
    // For "loomdeck/v1.2" this gives "branch.loomdeck/v1.2.loomdeckbase". Git splits a key at its
    // first and last dot, so dots in the name do no harm.
    return "branch." + branch + ".loomdeckbase";
}

void create_worktree(WorktreeRequest request, std::function<void(Result<MadeWorktree>)> done)
{
    // The object must be owned by a shared pointer before start() runs, since the steps call
    // shared_from_this(). This pointer is a temporary; afterwards the pending callbacks own the
    // object.
    std::make_shared<Creation>(std::move(request), std::move(done))->start();
}
