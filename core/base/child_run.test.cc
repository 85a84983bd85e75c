/*
 * Runs real programs, mostly small sh scripts, and checks their output, exit status, environment
 * and session. Each test goes through run_to_end, which turns the asynchronous answer into a
 * return value by running the main loop.
 */
#include "base/child_run.h"
#include "base/main_loop.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <unistd.h>

namespace {

Result<ChildOutput> run_to_end(ChildRun run)
{
    std::optional<Result<ChildOutput>> answer;
    // Set only after run_child has returned, so a callback made inside the call fails the
    // expectation.
    bool returned = false;
    run_child(std::move(run), [&](Result<ChildOutput> result) {
        EXPECT_TRUE(returned) << "answered before run_child returned";
        answer.emplace(std::move(result));
    });
    returned = true;
    EXPECT_TRUE(run_main_loop_until([&] { return answer.has_value(); }, std::chrono::seconds(30)));
    if (!answer)
        return Error { "no answer" };
    return std::move(*answer);
}

TEST(ChildRun, GivesTheInputOutputsAndExitStatusWithoutAShell)
{
    ChildRun run;
    // After the script, "sh" becomes $0 and the next argument $1. Had a shell split that argument,
    // its second half would run as a command instead of being printed. cat ends only when its
    // input is closed.
    run.argv = { "sh", "-c", "cat; echo \"to err: $1\" >&2; exit 3", "sh", "a; touch made-by-a-shell" };
    run.input = std::string("line one\nline two\n");
    auto ran = run_to_end(std::move(run));
    ASSERT_TRUE(ran) << ran.error().text;
    EXPECT_EQ(ran->out, "line one\nline two\n");
    EXPECT_EQ(ran->err, "to err: a; touch made-by-a-shell\n");
    EXPECT_EQ(ran->exit_code, 3);
}

TEST(ChildRun, RunsInItsFolderWithItsEnvironmentAndReadsNothingUnlessGiven)
{
    TempFolder folder;
    ScopedEnvironment environment;
    // Set in our own environment first, so the program would inherit it if it were not removed.
    environment.set("CHILD_RUN_REMOVED", "here");
    ChildRun run;
    // ":-gone" prints "gone" for an unset variable, and wc counts 0 bytes when no input is given.
    run.argv = { "sh", "-c", "pwd; echo \"$CHILD_RUN_SET-${CHILD_RUN_REMOVED:-gone}\"; wc -c" };
    run.folder = folder.path().string();
    run.set_environment = { { "CHILD_RUN_SET", "set" } };
    run.unset_environment = { "CHILD_RUN_REMOVED" };
    auto ran = run_to_end(std::move(run));
    ASSERT_TRUE(ran) << ran.error().text;
    EXPECT_EQ(ran->out, folder.path().string() + "\nset-gone\n0\n");
}

TEST(ChildRun, AProgramThatLeavesItsInputUnreadIsStillAnAnswer)
{
    // As in both programs, which ignore it: the input's writer then sees
    // a broken pipe instead of being killed.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    ChildRun run;
    run.argv = { "sh", "-c", "exit 7" };
    // 4 MiB is far more than a pipe holds by default, so writing cannot finish before the program
    // exits.
    run.input = std::string(4 * 1024 * 1024, 'x');
    auto ran = run_to_end(std::move(run));
    // Restored before the assertions, since a failing ASSERT returns at once.
    std::signal(SIGPIPE, previous);
    ASSERT_TRUE(ran) << ran.error().text;
    EXPECT_EQ(ran->exit_code, 7);
}

TEST(ChildRun, InItsOwnSessionHasNoControllingTerminal)
{
    ChildRun run;
    // The session is the sixth field of the stat line, so five are skipped; the name "(sh)" holds
    // no blank that would shift them.
    run.argv = { "sh", "-c", "read -r _ _ _ _ _ sid _ < /proc/$$/stat; echo $sid" };
    run.own_session = true;
    auto ran = run_to_end(std::move(run));
    ASSERT_TRUE(ran) << ran.error().text;
    EXPECT_NE(std::stol(ran->out), static_cast<long>(::getsid(0)));
}

TEST(ChildRun, AProgramThatIsNotThereIsAnErrorNotAnExitStatus)
{
    ChildRun run;
    // Fails at the spawn, so this takes the posted path, and run_to_end checks that it is not
    // answered early either.
    run.argv = { "no-such-program-here" };
    auto ran = run_to_end(std::move(run));
    ASSERT_FALSE(ran);
    EXPECT_TRUE(ran.error().text.starts_with("could not be started: ")) << ran.error().text;
}

}
