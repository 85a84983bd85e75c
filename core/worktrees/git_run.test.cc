/*
 * Runs the real git through run_git and checks what its callers depend on: empty standard input, a
 * harmless editor, arguments that no shell interprets, and a start failure kept apart from a
 * failing exit code.
 */
#include "worktrees/git_run.h"
#include "testing/git_repository.h"

#include <gtest/gtest.h>

namespace {

Result<GitOutput> git_in(std::string const& folder, std::vector<std::string> arguments)
{
    return await_answer<GitOutput>([&](auto done) { run_git(folder, arguments, done); });
}

TEST(WorktreeGitRun, ReadsNothingOpensNoEditorAndTakesEachArgumentAsIs)
{
    GitRepository git;
    // Standard input is /dev/null: the hash of an empty blob.
    auto hashed = git_in(git.repo(), { "hash-object", "--stdin" });
    ASSERT_TRUE(hashed) << hashed.error().text;
    EXPECT_EQ(hashed->out, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391\n");
    // git reports the editor it would launch, which shows that the override in the run's
    // environment reached it.
    EXPECT_EQ(git_in(git.repo(), { "var", "GIT_EDITOR" })->out, "true\n");

    // No shell: a ; is part of the argument, and nothing else runs.
    auto refused = git_in(git.repo(), { "rev-parse", "--verify", "main; touch made-by-a-shell" });
    // Holds although the command fails: git did run, so the failure arrives as exit code 128 in
    // the output.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->exit_code, 128);
    EXPECT_EQ(refused->first_line(), "fatal: Needed a single revision");
    EXPECT_FALSE(std::filesystem::exists(git.repo() + "/made-by-a-shell"));
}

TEST(WorktreeGitRun, AFolderThatIsGoneIsAnErrorNotAnExitCode)
{
    TempFolder folder;
    auto gone = git_in((folder / "gone").string(), { "status" });
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().text.starts_with("git could not be started: ")) << gone.error().text;
}

}
