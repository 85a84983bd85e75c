/*
 * Predicts whether an agent's branch can be merged into its base, and carries out the merge,
 * squash or rebase. The checker only gathers facts, one git command after another, into a
 * MergeCheck; merge_refusal() turns those facts into a reason to stop. The merger runs the same
 * check first, records both HEADs, then changes the worktree where the base is checked out. Two
 * flags record which side may have changed, and a failing command uses them with the saved HEADs
 * to put things back before the error is answered.
 */
#include "worktrees/worktree_merge.h"

#include "worktrees/git_steps.h"
#include "worktrees/worktree_list.h"
#include "worktrees/worktree_names.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

// No separator is added while the text is still empty: "a" and "b" with ", " give "a, b", and an
// empty list gives an empty string.
std::string joined(std::vector<std::string> const& items, std::string const& separator)
{
    std::string text;
    for (auto const& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

// Collects facts without judging them: conflicts or uncommitted changes are part of a successful
// answer, and only a bad request or a failing git command is an Error. As with the other step
// chains, the callbacks keep the object alive.
class MergeChecker : public std::enable_shared_from_this<MergeChecker> {
public:
    MergeChecker(std::string path, std::string base, std::function<void(Result<MergeCheck>)> done)
        : m_path(std::move(path))
        , m_base(std::move(base))
        , m_done(std::move(done))
    {
    }

    void start()
    {
        std::error_code error;
        if (!std::filesystem::is_directory(m_path, error))
            return finish(Error { "the worktree " + m_path + " is gone" });
        // A base beginning with "-" would be read by git as an option in the commands below.
        if (m_base.empty() || m_base.starts_with("-"))
            return finish(Error { "no such base: " + m_base });
        auto self = shared_from_this();
        step(m_path, { "symbolic-ref", "--short", "-q", "HEAD" }, [self](GitOutput output) {
            self->m_check.branch = trimmed(output.out);
            if (!output.succeeded() || !self->m_check.branch.starts_with(WORKTREE_BRANCH_PREFIX))
                return self->finish(Error { self->m_path + " is not on a branch Loomdeck made" });
            // The ^{commit} suffix makes git follow a tag to its commit and fail for a name that
            // does not lead to one.
            self->step(self->m_path, { "rev-parse", "--verify", "--quiet", self->m_base + "^{commit}" }, [self](GitOutput base) {
                if (!base.succeeded())
                    return self->finish(Error { "no such base: " + self->m_base });
                self->predict_conflicts();
            });
        });
    }

private:
    void step(std::string const& folder, std::vector<std::string> arguments, std::function<void(GitOutput)> next)
    {
        git_step(folder, std::move(arguments), [self = shared_from_this()](Error error) { self->finish(std::move(error)); }, std::move(next));
    }

    // merge-tree performs the merge among git's objects only, so neither worktree's files nor
    // index are touched by the prediction.
    void predict_conflicts()
    {
        auto self = shared_from_this();
        step(m_path, { "merge-tree", "--write-tree", "--name-only", "--no-messages", m_base, m_check.branch }, [self](GitOutput output) {
            // Exit code 1 means the merge has conflicts, which is an answer here; only other
            // nonzero codes are failures.
            if (output.exit_code != 0 && output.exit_code != 1)
                return self->finish(Error { output.first_line() });
            if (output.exit_code == 1) {
                // The tree's id, then each conflicted path, then an empty line.
                auto lines = output_lines(output.out);
                // Starts at 1 to skip the tree's id. For the lines id, "a.txt", "b.txt" and an
                // empty one, the conflicts are "a.txt" and "b.txt".
                for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i)
                    if (std::find(self->m_check.conflicts.begin(), self->m_check.conflicts.end(), lines[i]) == self->m_check.conflicts.end())
                        self->m_check.conflicts.push_back(lines[i]);
            }
            self->find_base_worktree();
        });
    }

    // Looks for the worktree that has the base checked out, because that is where a merge has to
    // run. A base given as a tag or commit id passes the earlier check but matches no branch here,
    // so base_worktree stays empty.
    void find_base_worktree()
    {
        auto self = shared_from_this();
        step(m_path, { "worktree", "list", "--porcelain", "-z" }, [self](GitOutput output) {
            if (!output.succeeded())
                return self->finish(Error { output.first_line() });
            auto entries = parse_worktree_list(output.out);
            auto const* base = worktree_on_branch(entries, self->m_base);
            std::error_code error;
            // Git goes on listing a worktree whose folder was deleted, so the folder is checked
            // too; without it no command could run there.
            if (!base || !std::filesystem::is_directory(base->path, error))
                return self->read_agent_worktree();
            self->m_check.base_worktree = base->path;
            // Untracked files do not make the base worktree unclean, unlike in the agent's
            // worktree, where they count as work a merge would leave behind.
            self->step(base->path, { "status", "--porcelain", "-z", "--untracked-files=no" }, [self](GitOutput status) {
                if (!status.succeeded())
                    return self->finish(Error { status.first_line() });
                self->m_check.base_clean = status_paths(status.out).empty();
                self->read_agent_worktree();
            });
        });
    }

    void read_agent_worktree()
    {
        auto self = shared_from_this();
        step(m_path, { "status", "--porcelain", "-z" }, [self](GitOutput status) {
            if (!status.succeeded())
                return self->finish(Error { status.first_line() });
            self->m_check.uncommitted = status_paths(status.out);
            // base..branch counts the commits reachable from the branch but not from the base, so
            // 0 means there is nothing to merge.
            self->step(self->m_path, { "rev-list", "--count", self->m_base + ".." + self->m_check.branch }, [self](GitOutput count) {
                auto text = trimmed(count.out);
                // std::stoull throws on text without a leading number, so anything but digits is
                // turned into an Error first.
                if (!count.succeeded() || text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
                    return self->finish(Error { count.first_line() });
                self->m_check.commits = std::stoull(text);
                self->finish(std::move(self->m_check));
            });
        });
    }

    void finish(Result<MergeCheck> result)
    {
        if (auto done = std::exchange(m_done, nullptr))
            done(std::move(result));
    }

    std::string m_path;
    std::string m_base;
    std::function<void(Result<MergeCheck>)> m_done;
    MergeCheck m_check;
};

// Runs in a fixed order: mode, check, refusal, saved HEADs, then one of three ways to merge.
// Nothing is changed before both HEADs are saved, since undoing depends on them.
class Merger : public std::enable_shared_from_this<Merger> {
public:
    Merger(std::string path, std::string base, std::string mode, std::function<void(Result<MergeDone>)> done)
        : m_path(std::move(path))
        , m_base(std::move(base))
        , m_mode(std::move(mode))
        , m_done(std::move(done))
    {
    }

    void start()
    {
        // Checked before any git command runs. It also lets remember_heads() treat whatever is
        // neither merge nor squash as a rebase.
        if (auto mode = check_merge_mode(m_mode); !mode)
            return finish(mode.release_error());
        check_merge(m_path, m_base, [self = shared_from_this()](Result<MergeCheck> check) {
            if (!check)
                return self->finish(check.release_error());
            if (auto refusal = merge_refusal(*check, self->m_base))
                return self->finish(std::move(*refusal));
            self->m_check = std::move(*check);
            self->remember_heads();
        });
    }

private:
    void step(std::string const& folder, std::vector<std::string> arguments, std::function<void(GitOutput)> next)
    {
        // Unlike the checker's step(), an error here goes through the undo. While both flags are
        // false that amounts to a plain finish().
        git_step(folder, std::move(arguments), [self = shared_from_this()](Error error) { self->undo_and_finish(std::move(error)); },
            std::move(next));
    }

    std::string const& base_worktree() const { return m_check.base_worktree; }

    // Saves where both branches stand. A failure in here calls finish() directly, as there is
    // nothing to undo yet.
    void remember_heads()
    {
        auto self = shared_from_this();
        step(base_worktree(), { "rev-parse", "HEAD" }, [self](GitOutput base_head) {
            if (!base_head.succeeded())
                return self->finish(Error { base_head.first_line() });
            self->m_base_head = trimmed(base_head.out);
            self->step(self->m_path, { "rev-parse", "HEAD" }, [self](GitOutput branch_head) {
                if (!branch_head.succeeded())
                    return self->finish(Error { branch_head.first_line() });
                self->m_branch_head = trimmed(branch_head.out);
                if (self->m_mode == "merge")
                    self->merge();
                else if (self->m_mode == "squash")
                    self->squash();
                else
                    self->rebase();
            });
        });
    }

    void merge()
    {
        auto self = shared_from_this();
        // Set before the command starts and not after it succeeds, because a merge that stops
        // halfway has already changed the worktree.
        m_base_changing = true;
        // --no-ff makes a merge commit even where the base could simply move forward, and
        // --no-edit keeps git from opening an editor nobody could answer.
        step(base_worktree(), { "merge", "--no-ff", "--no-edit", m_check.branch }, [self](GitOutput output) {
            if (!output.succeeded())
                return self->undo_and_finish(Error { output.first_line() });
            self->answer();
        });
    }

    void squash()
    {
        auto self = shared_from_this();
        step(m_path, { "log", "--no-show-signature", "--format=%s", "--reverse", m_base + ".." + m_check.branch }, [self](GitOutput subjects) {
            if (!subjects.succeeded())
                return self->finish(Error { subjects.first_line() });
            // With commits "add a" and "add b", oldest first through --reverse, the message is
            // "Squash loomdeck/fix", an empty line, "add a", "add b". The empty line separates the
            // commit's subject from its body.
            std::string message = "Squash " + self->m_check.branch + "\n";
            for (auto const& subject : output_lines(subjects.out))
                message += "\n" + subject;
            self->m_base_changing = true;
            // merge --squash only stages the combined change: HEAD does not move until the
            // separate commit below.
            self->step(self->base_worktree(), { "merge", "--squash", self->m_check.branch }, [self, message](GitOutput merged) {
                if (!merged.succeeded())
                    return self->undo_and_finish(Error { merged.first_line() });
                self->step(self->base_worktree(), { "commit", "-m", message }, [self](GitOutput committed) {
                    if (!committed.succeeded())
                        return self->undo_and_finish(Error { committed.first_line() });
                    self->answer();
                });
            });
        });
    }

    // Rewrites the agent's branch on top of the base, then moves the base forward to it. This is
    // the one mode that changes both sides, so each flag is set just before its own step.
    void rebase()
    {
        auto self = shared_from_this();
        m_branch_changing = true;
        step(m_path, { "rebase", m_base }, [self](GitOutput rebased) {
            if (!rebased.succeeded()) {
                bool conflict = rebased.out.find("CONFLICT") != std::string::npos || rebased.err.find("CONFLICT") != std::string::npos;
                return self->undo_and_finish(
                    conflict ? Error { "rebasing onto " + self->m_base + " stopped at a conflict; nothing changed" } : Error { rebased.first_line() });
            }
            self->m_base_changing = true;
            // After the rebase the base is an ancestor of the branch, so a fast-forward is enough.
            // If the base has gained a commit meanwhile, --ff-only fails and both sides are put
            // back.
            self->step(self->base_worktree(), { "merge", "--ff-only", self->m_check.branch }, [self](GitOutput merged) {
                if (!merged.succeeded())
                    return self->undo_and_finish(Error { merged.first_line() });
                self->answer();
            });
        });
    }

    // Reads the base's HEAD again, since each mode leaves it on a commit whose id is not known
    // beforehand.
    void answer()
    {
        auto self = shared_from_this();
        step(base_worktree(), { "rev-parse", "HEAD" }, [self](GitOutput head) {
            if (!head.succeeded())
                return self->finish(Error { head.first_line() });
            self->finish(MergeDone { self->m_mode, trimmed(head.out) });
        });
    }

    // Puts the base worktree back at its HEAD from before (dropping a merge
    // in progress but keeping anything else in its files), and the agent's
    // branch where it was before a rebase, then answers `error`.
    void undo_and_finish(Error error)
    {
        // These commands use run_git and ignore the results, because an abort fails when nothing
        // is in progress, which is normal here. Going through step() would lead an error back into
        // this function.
        auto self = shared_from_this();
        auto restore_branch = [self, error] {
            if (!self->m_branch_changing)
                return self->finish(error);
            // The abort handles a rebase stopped midway. The reset handles one that completed
            // before the fast-forward failed, when there is nothing left to abort; --keep makes
            // git refuse rather than overwrite local changes.
            run_git(self->m_path, { "rebase", "--abort" }, [self, error](Result<GitOutput>) {
                run_git(self->m_path, { "reset", "--keep", self->m_branch_head }, [self, error](Result<GitOutput>) { self->finish(error); });
            });
        };
        if (!m_base_changing)
            return restore_branch();
        // A failed squash leaves no merge for --abort to end, so the reset clears what it staged.
        // --merge keeps changes that were never staged, where --hard would drop them. The agent's
        // branch is restored only after both have run.
        run_git(base_worktree(), { "merge", "--abort" }, [self, restore_branch](Result<GitOutput>) {
            run_git(self->base_worktree(), { "reset", "--merge", self->m_base_head }, [restore_branch](Result<GitOutput>) { restore_branch(); });
        });
    }

    void finish(Result<MergeDone> result)
    {
        if (auto done = std::exchange(m_done, nullptr))
            done(std::move(result));
    }

    std::string m_path;
    std::string m_base;
    std::string m_mode;
    std::function<void(Result<MergeDone>)> m_done;
    MergeCheck m_check;
    // Commit ids saved before any change, which the undo resets to.
    std::string m_base_head;
    std::string m_branch_head;
    bool m_base_changing = false;
    bool m_branch_changing = false;
};

}

Status check_merge_mode(std::string const& mode)
{
    if (mode != "merge" && mode != "squash" && mode != "rebase")
        return Error { "mode must be merge, squash or rebase" };
    return ok();
}

// Returns the first reason that applies, so the order matters: base_clean is read only after
// base_worktree is known to be set, because the checker fills it in only for a base that is
// checked out. For conflicts in a.txt and b.txt the text ends in "a.txt, b.txt".
std::optional<Error> merge_refusal(MergeCheck const& check, std::string const& base)
{
    if (!check.conflicts.empty())
        return Error { "merging would conflict in: " + joined(check.conflicts, ", ") };
    if (check.base_worktree.empty())
        return Error { base + " is not checked out in any worktree: check it out, then merge again" };
    if (!check.base_clean)
        return Error { check.base_worktree + " (where " + base + " is checked out) has uncommitted changes: commit or stash them, then merge again" };
    if (!check.uncommitted.empty())
        return Error { "the worktree has uncommitted changes, which a merge would leave behind: commit them first" };
    if (check.commits == 0)
        return Error { "nothing to merge: " + check.branch + " has no commits that " + base + " lacks" };
    return std::nullopt;
}

void check_merge(std::string path, std::string base, std::function<void(Result<MergeCheck>)> done)
{
    std::make_shared<MergeChecker>(std::move(path), std::move(base), std::move(done))->start();
}

void merge_worktree(std::string path, std::string base, std::string mode, std::function<void(Result<MergeDone>)> done)
{
    // The temporary pointer is gone when this statement ends; from then on the pending callbacks
    // keep the object alive.
    std::make_shared<Merger>(std::move(path), std::move(base), std::move(mode), std::move(done))->start();
}
