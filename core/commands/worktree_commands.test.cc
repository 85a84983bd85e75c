// The worktree commands through the command table: the settings file names
// the worktrees' folder and the setup line, and each reply has the shape the
// page reads.

#include "commands/commands.h"
#include "settings/settings_file.h"
#include "testing/git_repository.h"

#include <gtest/gtest.h>

namespace {

// Each test has its own repository and command table. The commands are registered in the
// constructor body, when both members already exist.
class WorktreeCommands : public testing::Test {
protected:
    WorktreeCommands() { register_worktree_commands(m_table); }

    Result<Json> call(std::string const& command, Json args)
    {
        // await_answer supplies `done` and gives back the result passed to it, so a command that
        // answers later reads like a plain call in the tests.
        return await_answer<Json>([&](std::function<void(Result<Json>)> done) {
            PendingReply reply(std::move(done));
            m_table.dispatch(command, args, CommandContext {}, reply);
        });
    }

    GitRepository m_git;
    CommandTable m_table;
};

TEST_F(WorktreeCommands, CreateReadsTheFolderAndSetupFromTheSettings)
{
    auto settings = *settings_file_path();
    // The settings must be written before the call, because create_worktree reads them when it is
    // dispatched.
    ASSERT_TRUE(change_setting(settings, "worktrees.folder", "~/trees"));
    ASSERT_TRUE(change_setting(settings, "worktrees.setup", "npm ci"));

    auto made = call("create_worktree", { { "project", m_git.repo() }, { "name", "fix" } });
    ASSERT_TRUE(made) << made.error().text;
    // The folder setting "~/trees" and the name "fix" give <home>/trees/fix, so the tilde has to
    // be expanded on the way.
    auto path = m_git.folder().home() + "/trees/fix";
    // The comparison is of text, so the expected keys stand in the order in which made_to_json
    // adds them.
    EXPECT_EQ(made->dump(), Json({ { "path", path }, { "branch", "loomdeck/fix" }, { "base", "main" }, { "baseCommit", m_git.head() },
                                   { "repo", m_git.repo() }, { "copied", Json::array() }, { "setup", "npm ci" } })
                                .dump());

    // The new worktree has no commit of its own, so its head is still the repository's head.
    auto listed = call("list_worktrees", { { "project", m_git.repo() } });
    ASSERT_TRUE(listed) << listed.error().text;
    EXPECT_EQ(listed->dump(), Json({ { "repo", m_git.repo() },
                                    { "worktrees", Json::array({ Json({ { "path", path }, { "branch", "loomdeck/fix" }, { "base", "main" },
                                                       { "head", m_git.head() }, { "exists", true } }) }) } })
                                 .dump());

    auto status = call("worktree_status", { { "path", path }, { "base", "main" } });
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(status->dump(), R"({"exists":true,"branch":"loomdeck/fix","base":"main","added":0,"removed":0,"files":0})");

    // With `check` set nothing is merged, and the worktree is still there for the discard below.
    auto checked = call("merge_worktree", { { "path", path }, { "base", "main" }, { "mode", "merge" }, { "check", true } });
    ASSERT_TRUE(checked) << checked.error().text;
    EXPECT_EQ(checked->dump(), R"({"conflicts":[],"baseWorktree":")" + m_git.repo() + R"(","baseClean":true,"uncommitted":[],"commits":0})");
    EXPECT_EQ(call("merge_worktree", { { "path", path }, { "base", "main" }, { "mode", "fast" } }).error().text,
        "mode must be merge, squash or rebase");

    // No `confirm` is sent: the worktree has no uncommitted changes and no unmerged commits, so it
    // is removed at once.
    auto discarded = call("discard_worktree", { { "path", path } });
    ASSERT_TRUE(discarded) << discarded.error().text;
    EXPECT_EQ(discarded->dump(), R"({"removed":true,"uncommitted":[],"unmerged":[]})");
}

TEST_F(WorktreeCommands, TheDiffNamesARenameAndLeavesOutWhatItDoesNotHave)
{
    auto path = m_git.add_worktree("fix");
    // git mv stages the rename without committing it, so the diff has to cover uncommitted work.
    // The content is unchanged, hence 0 lines added and removed and an empty diff text.
    m_git.git({ "mv", "README", "READ.md" }, path);
    auto diff = call("worktree_diff", { { "path", path }, { "base", "main" } });
    ASSERT_TRUE(diff) << diff.error().text;
    EXPECT_EQ((*diff)["files"].dump(),
        R"([{"path":"READ.md","oldPath":"README","status":"renamed","binary":false,"added":0,"removed":0,"diff":""}])");
    // A diff that was not cut has no `truncated` key at all, rather than one set to false.
    EXPECT_FALSE(diff->contains("truncated"));
}

}
