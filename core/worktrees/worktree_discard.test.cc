/*
 * Runs discards and listings against real git repositories and checks both the answer and what is
 * left on disk. The fixture gives each discard test a repository with one worktree, "fix", holding
 * an ignored file. Tests add commits, edits or outside deletions to it, then call discard() and
 * compare folder, branch and git's own listing. Where a loss is expected, the unconfirmed call
 * comes first, so that the confirmed one starts from what the refusal left behind.
 */
#include "worktrees/worktree_discard.h"
#include "worktrees/worktree_list.h"
#include "testing/git_repository.h"

#include <gtest/gtest.h>

namespace {

// Turns the callback interface into a returned Result. The braces fill DiscardRequest by position,
// so their order must follow its fields: path, repo, confirm.
Result<DiscardOutcome> discard(std::string const& path, bool confirm, std::optional<std::string> repo = std::nullopt)
{
    return await_answer<DiscardOutcome>([&](auto done) { discard_worktree({ path, repo, confirm }, done); });
}

Result<WorktreeListing> list(std::string const& project)
{
    return await_answer<WorktreeListing>([&](auto done) { list_worktrees(project, done); });
}

// The ignore rule is committed before the worktree is added, so the new checkout contains it and
// .env is ignored there too.
class WorktreeDiscard : public testing::Test {
protected:
    WorktreeDiscard()
    {
        m_git.write(".gitignore", ".env\n");
        m_git.commit_all("ignore");
        m_path = m_git.add_worktree("fix");
        m_git.write(".env", "TOKEN=1\n", m_path); // Ignored: never counts as a loss.
    }

    // Looks for folder, branch and git's registration separately, since each can outlive the
    // others. The listing is searched for "fix" as plain text, so no other worktree path or branch
    // in a test using this may contain it.
    void expect_removed() const
    {
        EXPECT_FALSE(std::filesystem::exists(m_path));
        EXPECT_FALSE(m_git.has_branch("loomdeck/fix"));
        EXPECT_EQ(m_git.git({ "worktree", "list", "--porcelain" }).find("fix"), std::string::npos);
    }

    // Needs the folder on disk, so it does not suit a test that has deleted the worktree itself.
    void expect_kept() const
    {
        EXPECT_TRUE(std::filesystem::exists(m_path + "/README"));
        EXPECT_TRUE(m_git.has_branch("loomdeck/fix"));
    }

    GitRepository m_git;
    std::string m_path;
};

// The fixture's .env is still there, which shows that an ignored file neither blocks the
// unconfirmed discard nor appears as a loss.
TEST_F(WorktreeDiscard, RemovesAWorktreeThatWouldLoseNothing)
{
    auto outcome = discard(m_path, false);
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_TRUE(outcome->removed);
    expect_removed();
}

TEST_F(WorktreeDiscard, CommitsThatAnotherBranchHoldsAreNotALoss)
{
    m_git.write("a.txt", "a\n", m_path);
    m_git.commit_all("add a", m_path);
    // The fast-forward makes the repository's own branch hold the same commit, so the log that
    // leaves out other branches' commits comes back empty.
    m_git.git({ "merge", "-q", "--ff-only", "loomdeck/fix" });
    auto outcome = discard(m_path, false);
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_TRUE(outcome->removed);
    expect_removed();
    EXPECT_TRUE(std::filesystem::exists(m_git.repo() + "/a.txt"));
}

// Sets up each kind of loss at once: a commit no other branch has, a changed tracked file and an
// untracked one.
TEST_F(WorktreeDiscard, ListsUnmergedCommitsAndUncommittedFilesThenRemovesOnlyWhenConfirmed)
{
    m_git.write("a.txt", "a\n", m_path);
    m_git.commit_all("add a", m_path);
    auto commit = m_git.head(m_path);
    m_git.write("README", "changed\n", m_path);
    m_git.write("notes.txt", "draft\n", m_path);

    auto refused = discard(m_path, false);
    ASSERT_TRUE(refused) << refused.error().text;
    EXPECT_FALSE(refused->removed);
    // The order is git's: status reports changes to tracked files before untracked files.
    EXPECT_EQ(refused->uncommitted, (std::vector<std::string> { "README", "notes.txt" }));
    ASSERT_EQ(refused->unmerged.size(), 1u);
    EXPECT_EQ(refused->unmerged[0].commit, commit);
    EXPECT_EQ(refused->unmerged[0].subject, "add a");
    expect_kept();
    EXPECT_TRUE(std::filesystem::exists(m_path + "/notes.txt"));

    auto confirmed = discard(m_path, true);
    ASSERT_TRUE(confirmed) << confirmed.error().text;
    EXPECT_TRUE(confirmed->removed);
    // The lists describe what would be lost, so they are empty once the removal is done, even
    // though these files and the commit are gone.
    EXPECT_TRUE(confirmed->uncommitted.empty());
    EXPECT_TRUE(confirmed->unmerged.empty());
    expect_removed();
}

// The branch has no commit of its own here, so the refusal rests on the untracked file alone.
TEST_F(WorktreeDiscard, UncommittedFilesAloneAreALossToo)
{
    m_git.write("notes.txt", "draft\n", m_path);
    auto refused = discard(m_path, false);
    ASSERT_TRUE(refused) << refused.error().text;
    EXPECT_FALSE(refused->removed);
    EXPECT_EQ(refused->uncommitted, std::vector<std::string> { "notes.txt" });
    EXPECT_TRUE(refused->unmerged.empty());
    expect_kept();
}

// Commits live in the repository and not in the worktree folder, so "add a" can still be found and
// reported after the folder is deleted.
TEST_F(WorktreeDiscard, AFolderRemovedOutsideIsListedAsGoneThenPrunedUnderTheSameRule)
{
    m_git.write("a.txt", "a\n", m_path);
    m_git.commit_all("add a", m_path);
    std::filesystem::remove_all(m_path);

    auto listing = list(m_git.repo());
    ASSERT_TRUE(listing) << listing.error().text;
    ASSERT_EQ(listing->worktrees.size(), 1u);
    EXPECT_FALSE(listing->worktrees[0].exists);

    auto refused = discard(m_path, false);
    ASSERT_TRUE(refused) << refused.error().text;
    EXPECT_FALSE(refused->removed);
    // Without a folder no status is run, so only commits can be reported.
    EXPECT_TRUE(refused->uncommitted.empty());
    EXPECT_EQ(refused->unmerged.size(), 1u);
    EXPECT_TRUE(m_git.has_branch("loomdeck/fix"));

    // The refused call already pruned git's record, so this one has to find "loomdeck/fix" from
    // the folder name "fix".
    auto confirmed = discard(m_path, true);
    ASSERT_TRUE(confirmed) << confirmed.error().text;
    EXPECT_TRUE(confirmed->removed);
    expect_removed();
}

// The parent folder is "trees", without the ".worktrees" suffix, so no repository can be derived
// from the path. The same request succeeds once the repository is passed in.
TEST_F(WorktreeDiscard, AGoneFolderOutsideTheDefaultPlaceNeedsItsRepository)
{
    auto elsewhere = (m_git.folder() / "trees" / "other").string();
    m_git.git({ "worktree", "add", "-q", "-b", "loomdeck/other", elsewhere });
    std::filesystem::remove_all(elsewhere);
    EXPECT_EQ(discard(elsewhere, false).error().text, "the worktree " + elsewhere + " is gone, and so is the repository it belonged to");
    auto outcome = discard(elsewhere, false, m_git.repo());
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_TRUE(outcome->removed);
    EXPECT_FALSE(m_git.has_branch("loomdeck/other"));
}

// The branch prefix decides, not the location: "theirs" sits in the default place but is on
// "feature", and the repository's own checkout is refused too. Both calls are confirmed, to show
// that confirming does not lift this check.
TEST_F(WorktreeDiscard, RefusesAWorktreeLoomdeckDidNotMake)
{
    auto theirs = m_git.repo() + ".worktrees/theirs";
    m_git.git({ "worktree", "add", "-q", "-b", "feature", theirs });
    EXPECT_EQ(discard(theirs, true).error().text, theirs + " is not a worktree Loomdeck made");
    EXPECT_EQ(discard(m_git.repo(), true).error().text, m_git.repo() + " is not a worktree Loomdeck made");
    EXPECT_TRUE(std::filesystem::exists(theirs + "/README"));
    EXPECT_TRUE(m_git.has_branch("feature"));
}

// Three worktrees are added but two are listed, because "feature" lacks the prefix. "old" starts
// from "release", so its recorded base differs from that of "fix".
TEST(WorktreeList, ListsOnlyLoomdecksWorktreesWithTheirBases)
{
    GitRepository git;
    auto fix = git.add_worktree("fix");
    git.git({ "branch", "release" });
    auto old = git.add_worktree("old", "release");
    git.git({ "worktree", "add", "-q", "-b", "feature", git.repo() + ".worktrees/feature" });

    // With the trailing slash, `repo` can match only if it comes from git's answer and not from
    // the text passed in.
    auto listing = list(git.repo() + "/");
    ASSERT_TRUE(listing) << listing.error().text;
    EXPECT_EQ(listing->repo, git.repo());
    ASSERT_EQ(listing->worktrees.size(), 2u);
    EXPECT_EQ(listing->worktrees[0].path, fix);
    EXPECT_EQ(listing->worktrees[0].branch, "loomdeck/fix");
    EXPECT_EQ(listing->worktrees[0].base, "main");
    EXPECT_EQ(listing->worktrees[0].head, git.head());
    EXPECT_TRUE(listing->worktrees[0].exists);
    EXPECT_EQ(listing->worktrees[1].path, old);
    EXPECT_EQ(listing->worktrees[1].base, "release");

    // A folder outside any repository is an empty answer and not an error.
    auto plain = list(git.folder().make_folder("plain").string());
    ASSERT_TRUE(plain) << plain.error().text;
    EXPECT_EQ(plain->repo, "");
    EXPECT_TRUE(plain->worktrees.empty());
}

}
