/*
 * Drives the merge check and the merge itself against git repositories and reads the outcome back
 * with git commands. Two helpers turn the callback interface into returned results, and the
 * fixture supplies a branch and a base that have diverged without conflict. The tests cover the
 * check alone, a merge in each mode, refusals made up front and failures midway that are undone. A
 * test that moves main must record its head again before it calls expect_unchanged.
 */
#include "worktrees/worktree_merge.h"
#include "testing/case_name.h"
#include "testing/git_repository.h"

#include <gtest/gtest.h>

namespace {

Result<MergeCheck> check(std::string const& path, std::string const& base = "main")
{
    return await_answer<MergeCheck>([&](auto done) { check_merge(path, base, done); });
}

Result<MergeDone> merge(std::string const& path, std::string const& mode, std::string const& base = "main")
{
    return await_answer<MergeDone>([&](auto done) { merge_worktree(path, base, mode, done); });
}

// An agent's worktree with two commits, and a base that moved on meanwhile
// with a change of its own (so a merge is not a fast-forward).
class WorktreeMerge : public testing::Test {
protected:
    // Main adds main.txt while the branch touches README and a.txt, so the two sides merge cleanly
    // in each mode. The heads are read last, once both sides have their commits, since
    // expect_unchanged compares against them.
    WorktreeMerge()
    {
        m_path = m_git.add_worktree("fix");
        m_git.write("a.txt", "a\n", m_path);
        m_git.commit_all("add a", m_path);
        m_git.write("README", "one\nTWO\nthree\n", m_path);
        m_git.commit_all("shout two", m_path);
        m_git.write("main.txt", "main\n");
        m_git.commit_all("main moves on");
        m_base_head = m_git.head();
        m_branch_head = m_git.head(m_path);
    }

    // Nothing changed: both heads where they were, both worktrees as they were.
    void expect_unchanged(std::string const& base_status = "") const
    {
        EXPECT_EQ(m_git.head(), m_base_head);
        EXPECT_EQ(m_git.head(m_path), m_branch_head);
        EXPECT_EQ(m_git.git({ "status", "--porcelain" }), base_status);
        // Git keeps MERGE_HEAD while a merge is open, so this catches an unfinished merge even
        // when heads and status look right.
        EXPECT_FALSE(std::filesystem::exists(m_git.repo() + "/.git/MERGE_HEAD"));
    }

    GitRepository m_git;
    std::string m_path;
    std::string m_base_head;
    std::string m_branch_head;
};

TEST_F(WorktreeMerge, TheCheckChangesNothingAndTellsWhatAMergeWouldMeet)
{
    auto checked = check(m_path);
    ASSERT_TRUE(checked) << checked.error().text;
    EXPECT_EQ(checked->branch, "loomdeck/fix");
    EXPECT_TRUE(checked->conflicts.empty());
    EXPECT_EQ(checked->base_worktree, m_git.repo());
    EXPECT_TRUE(checked->base_clean);
    EXPECT_TRUE(checked->uncommitted.empty());
    EXPECT_EQ(checked->commits, 2u);
    expect_unchanged();
}

struct ModeCase {
    char const* behaviour;
    char const* mode;
    int base_parents;          // Of the base's new HEAD.
    bool base_is_branch_head;  // The base fast-forwarded to the (rebased) branch.
};

class WorktreeMergeModes : public WorktreeMerge, public testing::WithParamInterface<ModeCase> { };

TEST_P(WorktreeMergeModes, BringsTheBranchIntoTheBaseWhereItIsCheckedOut)
{
    auto merged = merge(m_path, GetParam().mode);
    ASSERT_TRUE(merged) << merged.error().text;
    EXPECT_EQ(merged->mode, GetParam().mode);
    EXPECT_EQ(merged->commit, m_git.head());
    EXPECT_EQ(m_git.git({ "symbolic-ref", "--short", "HEAD" }), "main\n");
    EXPECT_EQ(m_git.git({ "status", "--porcelain" }), "");
    EXPECT_EQ(m_git.git({ "show", "HEAD:README" }), "one\nTWO\nthree\n");
    EXPECT_EQ(m_git.git({ "show", "HEAD:a.txt" }), "a\n");
    EXPECT_EQ(m_git.git({ "show", "HEAD:main.txt" }), "main\n");
    auto parents = m_git.git({ "rev-list", "--parents", "-n", "1", "HEAD" });
    // rev-list prints the commit and then its parents on one line, separated by spaces, so the
    // spaces count the parents: two for a merge commit, one for a squashed or rebased one.
    EXPECT_EQ(std::count(parents.begin(), parents.end(), ' '), GetParam().base_parents) << parents;
    // Only a rebase moves the agent's branch as well, so that both heads end on the same commit;
    // after a merge or a squash the base has a commit the branch lacks.
    EXPECT_EQ(m_git.head() == m_git.head(m_path), GetParam().base_is_branch_head);
}

ModeCase const mode_cases[] = {
    { "merge makes a merge commit", "merge", 2, false },
    { "squash makes one commit on the base", "squash", 1, false },
    { "rebase replays the branch on the base and fast-forwards", "rebase", 1, true },
};

INSTANTIATE_TEST_SUITE_P(Modes, WorktreeMergeModes, testing::ValuesIn(mode_cases), NameByBehaviour());

TEST_F(WorktreeMerge, ASquashCommitNamesTheBranchAndItsCommits)
{
    ASSERT_TRUE(merge(m_path, "squash"));
    // The commit subjects follow oldest first. The message ends in one newline and git log adds
    // the last one.
    EXPECT_EQ(m_git.git({ "log", "-1", "--format=%B" }), "Squash loomdeck/fix\n\nadd a\nshout two\n\n");
}

struct RefusalCase {
    char const* behaviour;
    std::function<void(GitRepository&, std::string const& path)> prepare;
    std::function<std::string(GitRepository&)> error;
    char const* base_status; // What `git status --porcelain` shows in the base afterwards.
};

RefusalCase const refusal_cases[] = {
    { "a predicted conflict",
        [](GitRepository& git, std::string const&) {
            git.write("README", "one\ntwo, said main\nthree\n");
            git.commit_all("main edits two");
        },
        [](GitRepository&) { return std::string("merging would conflict in: README"); }, "" },
    { "a base with uncommitted changes",
        [](GitRepository& git, std::string const&) { git.write("main.txt", "edited\n"); },
        [](GitRepository& git) {
            return git.repo() + " (where main is checked out) has uncommitted changes: commit or stash them, then merge again";
        },
        " M main.txt\n" },
    { "a base checked out nowhere",
        [](GitRepository& git, std::string const&) { git.git({ "checkout", "-q", "-b", "elsewhere" }); },
        [](GitRepository&) { return std::string("main is not checked out in any worktree: check it out, then merge again"); }, "" },
    { "uncommitted work in the agent's worktree",
        [](GitRepository& git, std::string const& path) { git.write("notes.txt", "draft\n", path); },
        [](GitRepository&) { return std::string("the worktree has uncommitted changes, which a merge would leave behind: commit them first"); },
        "" },
};

class WorktreeMergeRefusals : public WorktreeMerge, public testing::WithParamInterface<RefusalCase> { };

TEST_P(WorktreeMergeRefusals, ChangeNothingInAnyMode)
{
    GetParam().prepare(m_git, m_path);
    // The conflict case commits to main, so the head recorded by the fixture is out of date by
    // now. The branch head needs no update, as no case commits in the agent's worktree.
    m_base_head = m_git.head();
    // The three modes run in the same repository, so a refusal that left something behind would
    // also show up in the next mode.
    for (auto const* mode : { "merge", "squash", "rebase" }) {
        SCOPED_TRACE(mode);
        auto merged = merge(m_path, mode);
        ASSERT_FALSE(merged);
        EXPECT_EQ(merged.error().text, GetParam().error(m_git));
        // One case leaves the repository on the branch "elsewhere"; there the comparison of the
        // base is skipped and just the branch head below is checked.
        if (m_git.git({ "symbolic-ref", "--short", "HEAD" }) == "main\n")
            expect_unchanged(GetParam().base_status);
        EXPECT_EQ(m_git.head(m_path), m_branch_head);
    }
}

INSTANTIATE_TEST_SUITE_P(Refusals, WorktreeMergeRefusals, testing::ValuesIn(refusal_cases), NameByBehaviour());

// Unlike a merge, which answers with a refusal, the check succeeds and reports both obstacles at
// once. Both sides changed the second line of README, hence the conflict, and notes.txt is
// untracked but still listed.
TEST_F(WorktreeMerge, TheCheckListsThePredictedConflictsAndTheUncommittedFiles)
{
    m_git.write("README", "one\ntwo, said main\nthree\n");
    m_git.commit_all("main edits two");
    m_git.write("notes.txt", "draft\n", m_path);
    auto checked = check(m_path);
    ASSERT_TRUE(checked) << checked.error().text;
    EXPECT_EQ(checked->conflicts, std::vector<std::string> { "README" });
    EXPECT_EQ(checked->uncommitted, std::vector<std::string> { "notes.txt" });
}

TEST_F(WorktreeMerge, NothingToMergeAndABadModeAreRefused)
{
    auto idle = m_git.add_worktree("idle");
    EXPECT_EQ(merge(idle, "merge").error().text, "nothing to merge: loomdeck/idle has no commits that main lacks");
    EXPECT_EQ(merge(m_path, "octopus").error().text, "mode must be merge, squash or rebase");
    expect_unchanged();
}

// Nothing the check looks at is wrong here; the failure comes only when git is asked to create the
// commit, which is what puts the undo to the test.
TEST_F(WorktreeMerge, ACommitGitRefusesIsUndoneAndGitsWordsPassedOn)
{
    // No identity anywhere, and git told not to guess one.
    for (auto const* name : { "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "EMAIL" })
        m_git.environment().unset(name);
    m_git.git({ "config", "user.useConfigOnly", "true" });
    for (auto const* mode : { "squash", "merge" }) {
        SCOPED_TRACE(mode);
        auto merged = merge(m_path, mode);
        ASSERT_FALSE(merged);
        EXPECT_TRUE(merged.error().text.starts_with("fatal: ")) << merged.error().text;
        expect_unchanged();
    }

    // The user's own identity, from git's configuration, is used.
    m_git.git({ "config", "user.name", "Someone" });
    m_git.git({ "config", "user.email", "someone@example.com" });
    ASSERT_TRUE(merge(m_path, "squash"));
    EXPECT_EQ(m_git.git({ "log", "-1", "--format=%an <%ae>" }), "Someone <someone@example.com>\n");
}

}

namespace {

TEST(WorktreeRebase, ARebaseThatStopsAtAConflictTheMergeWouldNotMeetIsUndone)
{
    // The branch changes a line and changes it back: merging it meets no
    // conflict, but replaying its first commit on the base does.
    GitRepository git;
    auto path = git.add_worktree("fix");
    git.write("README", "one\nX\nthree\n", path);
    git.commit_all("x", path);
    // Over both commits the branch only appends "four", while main changes line two to Y; the
    // unchanged "three" keeps the edits apart, so a three-way merge is clean. A rebase first
    // replays the change from "two" to X on a line that now reads Y, and stops.
    git.write("README", "one\ntwo\nthree\nfour\n", path);
    git.commit_all("back, and four", path);
    git.write("README", "one\nY\nthree\n");
    git.commit_all("main says y");
    auto base_head = git.head();
    auto branch_head = git.head(path);

    auto checked = check(path);
    ASSERT_TRUE(checked) << checked.error().text;
    EXPECT_TRUE(checked->conflicts.empty());
    auto merged = merge(path, "rebase");
    ASSERT_FALSE(merged);
    // Since no conflict was predicted, this refusal comes from the rebase itself, after it had
    // started.
    EXPECT_EQ(merged.error().text, "rebasing onto main stopped at a conflict; nothing changed");
    EXPECT_EQ(git.head(), base_head);
    EXPECT_EQ(git.head(path), branch_head);
    EXPECT_EQ(git.git({ "status", "--porcelain" }, path), "");
    // Git detaches HEAD while it rebases, so the branch name here shows that the worktree was put
    // back on its branch, not just on the same commit.
    EXPECT_EQ(git.git({ "symbolic-ref", "--short", "HEAD" }, path), "loomdeck/fix\n");
}

}
