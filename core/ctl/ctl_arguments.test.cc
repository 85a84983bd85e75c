/*
 * Feeds argument lists to parse_ctl_arguments and compares either the exact usage error or the
 * verb and the args that ctl_request_args builds from the result. Running both functions in a row
 * checks that what the parser accepts can be turned into a request. A second suite looks at the
 * global options, which set fields of the invocation and do not show up in the args.
 */
#include "ctl/ctl_arguments.h"

#include <gtest/gtest.h>

namespace {

// `error` decides how a row is read: when it is set, verb and request stay null and are not used;
// otherwise both must be given, as request is parsed as JSON.
struct ParseCase {
    // Also becomes the test's name, so it must stay unique after the name generator below has
    // replaced its punctuation.
    char const* behaviour;
    std::vector<std::string> arguments;
    char const* verb;    // Null when an error is expected.
    char const* request; // JSON text of the page's args, when a verb is expected.
    char const* error;
};

// Several rows fix an order of handling. "read --help" succeeds although TARGET is missing,
// because help returns before the counts are checked. "--lines -3" complains about the number, not
// about an unknown option, because an option takes the next argument as its value. "hooks --yes
// install claude" keeps "install" as a word, since a flag takes none; its request is "{}" because
// hooks words have no key in the args. A wait without --timeout still sends 30000.
ParseCase const parse_cases[] = {
    { "list takes nothing", { "list" }, "list", "{}", nullptr },
    { "spawn takes a name and a folder", { "spawn", "--name", "tests", "--cwd=/tmp" }, "spawn", R"({"cwd":"/tmp","name":"tests"})", nullptr },
    { "spawn takes a worktree, its base and an agent", { "spawn", "--worktree", "fix", "--base", "main", "--agent", "codex" }, "spawn",
        R"({"agent":"codex","base":"main","worktree":"fix"})", nullptr },
    { "spawn opens a terminal on another host", { "spawn", "--host", "me@build:2222", "--agent", "claude" }, "spawn",
        R"({"agent":"claude","host":"me@build:2222"})", nullptr },
    { "spawn starts an agent without a worktree", { "spawn", "--agent=gemini" }, "spawn", R"({"agent":"gemini"})", nullptr },
    { "a base without a worktree", { "spawn", "--base", "main" }, nullptr, nullptr, "--base is the base of a new worktree: give --worktree NAME too" },
    { "an agent Loomdeck does not know", { "spawn", "--worktree", "fix", "--agent", "vim" }, nullptr, nullptr,
        "--agent must be claude, codex or gemini" },
    { "focus takes a target", { "focus", "2" }, "focus", R"({"target":"2"})", nullptr },
    { "rename takes a target and the new name", { "rename", "build", "tests" }, "rename", R"({"target":"build","newName":"tests"})", nullptr },
    { "send keeps the text as one argument", { "send", "1", "git status" }, "send", R"({"target":"1","text":"git status"})", nullptr },
    { "run names its text command", { "run", "1", "ls" }, "run", R"({"target":"1","command":"ls"})", nullptr },
    { "-- lets a text start with a dash", { "send", "1", "--", "-n" }, "send", R"({"target":"1","text":"-n"})", nullptr },
    { "read takes a line count", { "read", "x", "--lines", "5" }, "read", R"({"target":"x","lines":5})", nullptr },
    { "wait has a 30 s timeout by default", { "wait", "x", "--for", "done" }, "wait", R"({"target":"x","for":"done","timeoutMs":30000})", nullptr },
    { "wait takes fractions of seconds", { "wait", "x", "--for", "done", "--timeout", "0.25" }, "wait", R"({"target":"x","for":"done","timeoutMs":250})", nullptr },
    { "--json and --url may stand anywhere", { "--json", "read", "x", "--url", "http://127.0.0.1:1/?token=t" }, "read", R"({"target":"x"})", nullptr },
    { "--help wins over a verb", { "read", "--help" }, "help", "{}", nullptr },
    { "no verb", {}, nullptr, nullptr, "which verb? (tessaloom ctl --help lists them)" },
    { "an unknown verb", { "dance" }, nullptr, nullptr, "unknown verb \"dance\" (tessaloom ctl --help lists them)" },
    { "a missing target", { "read" }, nullptr, nullptr, "read needs TARGET" },
    { "a missing second positional", { "run", "1" }, nullptr, nullptr, "run needs COMMAND" },
    { "an empty target", { "focus", "" }, nullptr, nullptr, "focus needs a TARGET that is not empty" },
    { "an unquoted text with spaces", { "run", "1", "make", "check" }, nullptr, nullptr,
        "run takes 2 arguments; unexpected \"check\" (quote a text that has spaces)" },
    { "an option of another verb", { "read", "x", "--for", "y" }, nullptr, nullptr,
        "read has no option --for (put -- before a text that starts with -)" },
    { "an option without its value", { "read", "x", "--lines" }, nullptr, nullptr, "--lines needs a value" },
    { "lines must be a whole number", { "read", "x", "--lines", "-3" }, nullptr, nullptr, "--lines needs a whole number, not \"-3\"" },
    { "a timeout must be seconds", { "wait", "x", "--for", "y", "--timeout", "soon" }, nullptr, nullptr,
        "--timeout needs a number of seconds from 0 to 86400, not \"soon\"" },
    { "wait needs its text", { "wait", "x" }, nullptr, nullptr, "wait needs --for TEXT" },
    { "--json takes no value", { "list", "--json=yes" }, nullptr, nullptr, "--json takes no value" },
    { "--yes is a flag, wherever it stands", { "hooks", "--yes", "install", "claude" }, "hooks", "{}", nullptr },
    { "--yes takes no value", { "hooks", "install", "claude", "--yes=no" }, nullptr, nullptr, "--yes takes no value" },
    { "hooks install or uninstall", { "hooks", "add", "claude" }, nullptr, nullptr, "hooks can install or uninstall, not \"add\"" },
    { "hooks know three agents", { "hooks", "install", "aider" }, nullptr, nullptr,
        "hooks are available for claude, codex and gemini, not \"aider\"" },
    { "--raw takes no value", { "read", "x", "--raw=1" }, nullptr, nullptr, "--raw takes no value" },
    { "completion knows two shells", { "completion", "fish" }, nullptr, nullptr, "completion is available for bash and zsh, not \"fish\"" },
};

class CtlArguments : public testing::TestWithParam<ParseCase> { };

// One row per test, so a failing command line does not hide the others.
TEST_P(CtlArguments, ReadIntoOneRequest)
{
    auto const& test = GetParam();
    auto parsed = parse_ctl_arguments(test.arguments);
    if (test.error) {
        // An assertion rather than an expectation, because error() on the next line needs a failed
        // result.
        ASSERT_FALSE(parsed.has_value()) << test.behaviour;
        EXPECT_EQ(parsed.error().text, test.error);
        return;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
    EXPECT_EQ(parsed->verb->name, test.verb);
    // Compared as parsed JSON, so types count: the line count must be the number 5, not the string
    // "5".
    EXPECT_EQ(ctl_request_args(*parsed), Json::parse(test.request));
}

// googletest accepts only letters, digits and underscores in these names, so every other character
// becomes "_": "no verb" turns into "no_verb". Two behaviours that differ only in punctuation
// would end up with the same name, which googletest refuses.
INSTANTIATE_TEST_SUITE_P(Cases, CtlArguments, testing::ValuesIn(parse_cases), [](auto const& info) {
    std::string name = info.param.behaviour;
    // The cast matters for characters outside ASCII: isalnum is undefined for a negative char.
    for (auto& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

// The table cannot show these options, since its rows compare only the verb and the args.
TEST(CtlArgumentsGlobal, JsonAndUrlAreKeptApartFromTheRequest)
{
    auto parsed = parse_ctl_arguments({ "list", "--json", "--url", "http://localhost:9/?token=x" });
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(parsed->json);
    // --json and --raw are separate switches; setting one leaves the other alone.
    EXPECT_FALSE(parsed->raw);
    EXPECT_EQ(parsed->url, "http://localhost:9/?token=x");

    // --raw stands between the verb and its target on purpose: it must not swallow "x" as a value.
    auto raw = parse_ctl_arguments({ "read", "--raw", "x" });
    ASSERT_TRUE(raw.has_value()) << raw.error().text;
    EXPECT_TRUE(raw->raw);
    // The target is the only key, so --raw leaves no trace in what the page receives.
    EXPECT_EQ(ctl_request_args(*raw), Json({ { "target", "x" } }));
}

}
