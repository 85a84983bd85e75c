/*
 * Checks the argument parser through its results: accepted command lines are compared field by
 * field, refused ones by the exact error text. The refusals stand in one table, so a new message
 * in the parser needs its new text here too.
 */
#include "server/server_options.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// The span only views the vector, which lives until the parser has returned; ServerOptions holds
// no pointer into it.
Result<ServerOptions> parse(std::vector<char const*> arguments)
{
    return parse_server_options(std::span<char const* const>(arguments.data(), arguments.size()));
}

TEST(ServerOptions, ReadsTheModesAndTheirSecondsAndNamesWhatIsWrong)
{
    auto daemon = parse({ "--daemon", "--grace-seconds", "30" });
    ASSERT_TRUE(daemon.has_value()) << daemon.error().text;
    EXPECT_EQ(daemon->mode, ServerMode::Daemon);
    EXPECT_EQ(daemon->grace_seconds, 30u);
    EXPECT_EQ(daemon->idle_exit_after(), 90u) << "the grace and a minute";

    auto stdio = parse({ "--stdio" });
    ASSERT_TRUE(stdio.has_value());
    EXPECT_EQ(stdio->mode, ServerMode::Stdio);
    EXPECT_EQ(stdio->grace_seconds, 300u);

    auto shortened = parse({ "--daemon", "--idle-exit-seconds=2" });
    ASSERT_TRUE(shortened.has_value());
    // A given idle time replaces the sum: the default grace alone would make this 300 + 60 = 360.
    EXPECT_EQ(shortened->idle_exit_after(), 2u);

    EXPECT_TRUE(parse({ "--version" }).has_value());
    EXPECT_TRUE(parse({ "--help" }).has_value());

    struct Case {
        std::vector<char const*> arguments;
        char const* error;
    };
    // 86401 is one past the largest number of seconds. A flag that takes no value, written with
    // one, is unknown as a whole, so the error repeats "--stdio=1" and not just the name.
    Case const refused[] = {
        { {}, "say --stdio or --daemon (see --help)" },
        { { "--stdio", "--daemon" }, "--stdio and --daemon exclude each other" },
        { { "--daemon", "--grace-seconds" }, "--grace-seconds needs a number of seconds from 0 to 86400" },
        { { "--daemon", "--grace-seconds", "-1" }, "--grace-seconds needs a number of seconds from 0 to 86400" },
        { { "--daemon", "--grace-seconds=86401" }, "--grace-seconds needs a number of seconds from 0 to 86400" },
        { { "--serve" }, "unknown argument: --serve (see --help)" },
        { { "--stdio=1" }, "unknown argument: --stdio=1 (see --help)" },
    };
    for (auto const& test : refused) {
        auto parsed = parse(test.arguments);
        ASSERT_FALSE(parsed.has_value()) << test.error;
        EXPECT_EQ(parsed.error().text, test.error);
    }
}

}
