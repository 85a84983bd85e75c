/*
 * Runs the status and diff calls on a git repository built for the test, and the helpers that cut
 * and build hunks on plain strings. The fixture lays out one history with many kinds of change at
 * once, and the fixture tests all start from it, so altering one write there shifts the counts and
 * hunks expected below. The callback calls are turned into plain return values first, which lets a
 * test read an answer in the next line.
 */
#include "worktrees/worktree_changes.h"
#include "testing/git_repository.h"

#include <gtest/gtest.h>

namespace {

Result<WorktreeCounts> status_of(std::string const& path, std::string const& base)
{
    return await_answer<WorktreeCounts>([&](auto done) { worktree_status(path, base, done); });
}

Result<WorktreeDiff> diff_of(std::string const& path, std::string const& base)
{
    return await_answer<WorktreeDiff>([&](auto done) { worktree_diff(path, base, done); });
}

// A worktree whose branch has committed, uncommitted, untracked and ignored
// changes, while its base moved on with a change that must not count.
class WorktreeChanges : public testing::Test {
protected:
    WorktreeChanges()
    {
        m_git.write(".gitignore", "*.log\n");
        // Moved later without an edit, so git pairs the two names as a rename with no lines added
        // or removed.
        m_git.write("old.txt", "kept\nacross\nthe\nrename\n");
        m_git.write("gone.txt", "bye\n");
        m_git.commit_all("base files");
        m_path = m_git.add_worktree("fix");
        m_git.write("README", "one\nTWO\nthree\n", m_path);
        m_git.write("new.txt", "a\nb\n", m_path);
        m_git.git({ "mv", "old.txt", "renamed.txt" }, m_path);
        m_git.git({ "rm", "-q", "gone.txt" }, m_path);
        // The length must be given: the literal starts with a NUL, so without it the string would
        // be empty. Three control bytes and "binary" make 9, and the NUL makes git treat the file
        // as binary.
        m_git.write("bin.dat", std::string("\0\1\2binary", 9), m_path);
        m_git.commit_all("work", m_path);
        // Two lines are committed and the third is not; against the merge-base they are one added
        // file of 3 lines.
        m_git.write("new.txt", "a\nb\nc\n", m_path);       // Uncommitted.
        m_git.write("untracked.txt", "x\ny\nz", m_path);   // Untracked, no final line feed.
        m_git.write("debug.log", "ignored\n", m_path);     // Ignored: never counted.
        // Written to the repository's own folder, so the merge-base stays at "base files".
        // Compared with the tip of main instead, this file would show as 4 removed lines.
        m_git.write("main-only.txt", "1\n2\n3\n4\n");
        m_git.commit_all("the base moves on");
    }

    GitRepository m_git;
    std::string m_path;
};

TEST_F(WorktreeChanges, StatusCountsCommittedUncommittedAndUntrackedLinesAgainstTheMergeBase)
{
    auto counts = status_of(m_path, "main");
    ASSERT_TRUE(counts) << counts.error().text;
    EXPECT_TRUE(counts->exists);
    EXPECT_EQ(counts->branch, "loomdeck/fix");
    EXPECT_EQ(counts->base, "main");
    // README +1 -1, new.txt +3, renamed.txt (a rename, no lines), gone.txt
    // -1, bin.dat (no lines), untracked.txt +3; not main-only.txt nor debug.log.
    EXPECT_EQ(counts->added, 1u + 3 + 3);
    EXPECT_EQ(counts->removed, 1u + 1);
    // A rename is one file, not a deletion plus an addition, and a binary file counts although it
    // adds no lines.
    EXPECT_EQ(counts->files, 6u);
}

TEST_F(WorktreeChanges, DiffGivesEachFileItsStatusCountsAndHunksInPathOrder)
{
    auto diff = diff_of(m_path, "main");
    ASSERT_TRUE(diff) << diff.error().text;
    EXPECT_EQ(diff->base, "main");
    // Keeps the 40 hex digits of the hash and drops the line feed git prints after them.
    EXPECT_EQ(diff->merge_base, m_git.git({ "merge-base", "main", "loomdeck/fix" }).substr(0, 40));
    EXPECT_FALSE(diff->truncated);

    struct Expected {
        char const* path;
        char const* old_path;
        char const* status;
        bool binary;
        std::uint64_t added;
        std::uint64_t removed;
        char const* diff;
    };
    // Path order compares bytes, so the capital in README sorts before "bin.dat".
    Expected const expected[] = {
        { "README", "", "modified", false, 1, 1, "@@ -1,3 +1,3 @@\n one\n-two\n+TWO\n three\n" },
        { "bin.dat", "", "added", true, 0, 0, "" },
        { "gone.txt", "", "deleted", false, 0, 1, "@@ -1 +0,0 @@\n-bye\n" },
        { "new.txt", "", "added", false, 3, 0, "@@ -0,0 +1,3 @@\n+a\n+b\n+c\n" },
        { "renamed.txt", "old.txt", "renamed", false, 0, 0, "" },
        { "untracked.txt", "", "untracked", false, 3, 0, "@@ -0,0 +1,3 @@\n+x\n+y\n+z\n\\ No newline at end of file\n" },
    };
    // Must stop the test on a mismatch, since the loop indexes both lists by the same number.
    ASSERT_EQ(diff->files.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        auto const& file = diff->files[i];
        SCOPED_TRACE(file.path);
        EXPECT_EQ(file.path, expected[i].path);
        EXPECT_EQ(file.old_path, expected[i].old_path);
        EXPECT_EQ(file.status, expected[i].status);
        EXPECT_EQ(file.binary, expected[i].binary);
        EXPECT_EQ(file.added, expected[i].added);
        EXPECT_EQ(file.removed, expected[i].removed);
        EXPECT_EQ(file.diff, expected[i].diff);
        EXPECT_FALSE(file.truncated);
    }
}

TEST_F(WorktreeChanges, AWorktreeRemovedOutsideIsGoneNotAnError)
{
    // Deletes the folder behind git's back, so git still has the worktree registered.
    std::filesystem::remove_all(m_path);
    auto counts = status_of(m_path, "main");
    ASSERT_TRUE(counts) << counts.error().text;
    EXPECT_FALSE(counts->exists);
    EXPECT_EQ(counts->branch, "");
    EXPECT_EQ(counts->base, "main");
    EXPECT_EQ(counts->added + counts->removed + counts->files, 0u);
    EXPECT_EQ(diff_of(m_path, "main").error().text, "the worktree " + m_path + " is gone");
}

TEST_F(WorktreeChanges, ABaseThatIsGoneIsNamed)
{
    EXPECT_EQ(status_of(m_path, "nope").error().text, "no such base: nope");
    // Git would read a leading dash as an option, so such a base has to be refused like a missing
    // one.
    EXPECT_EQ(diff_of(m_path, "--output=x").error().text, "no such base: --output=x");
}

TEST(WorktreeDiffBounds, ALongDiffIsCutAtALineEnd)
{
    // The lines take 12, 3 and 3 bytes, 18 in all. A limit of 18 cuts nothing, 17 falls back to
    // the line end at 15, and 3 holds no line end, so nothing is left.
    std::string diff = "@@ -1 +1 @@\n-a\n+b\n";
    EXPECT_FALSE(cut_diff(diff, diff.size()));
    EXPECT_TRUE(cut_diff(diff, diff.size() - 1));
    EXPECT_EQ(diff, "@@ -1 +1 @@\n-a\n");
    EXPECT_TRUE(cut_diff(diff, 3));
    EXPECT_EQ(diff, "");
}

TEST(WorktreeDiffBounds, AnAddedFileIsOneHunkAsGitShowsIt)
{
    EXPECT_EQ(added_file_hunks(""), "");
    EXPECT_EQ(added_file_hunks("x\n"), "@@ -0,0 +1 @@\n+x\n");
    // An empty line still counts and becomes a bare "+", which gives 3 lines here; a count of 1,
    // as in the case above, is left out of the header.
    EXPECT_EQ(added_file_hunks("x\n\ny"), "@@ -0,0 +1,3 @@\n+x\n+\n+y\n\\ No newline at end of file\n");
}

}
