/*
 * Checks parsing, the limits of values and the generated texts through the public functions alone.
 * Most parsing tests run a table of argument lists, where a non-empty error text marks a case that
 * must fail with exactly that text. The help test walks option_table() itself, so it covers a new
 * row without being changed.
 */
#include "app/options.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// One command line and its outcome. When error is set, serve and port are not compared.
struct ParseCase {
    char const* behaviour;
    std::vector<char const*> arguments;
    bool serve;
    unsigned port;
    char const* error; // empty when the arguments are good
};

// The port 0 in the failing rows is only a filler; in "--port=0" it is the expected value. 65535
// and 65536 stand on either side of the limit.
ParseCase const parse_cases[] = {
    { "no arguments open the window", {}, false, 1421, "" },
    { "--serve alone keeps the default port", { "--serve" }, true, 1421, "" },
    { "a port as the next argument", { "--serve", "--port", "8080" }, true, 8080, "" },
    { "a port after an equals sign", { "--port=0", "--serve" }, true, 0, "" },
    { "the highest port", { "--port", "65535" }, false, 65535, "" },
    { "a port too high", { "--port", "65536" }, false, 0, "--port needs a number from 0 to 65535" },
    { "a port that is not a number", { "--port", "80x" }, false, 0, "--port needs a number from 0 to 65535" },
    { "a negative port", { "--port=-1" }, false, 0, "--port needs a number from 0 to 65535" },
    { "an empty port", { "--port=" }, false, 0, "--port needs a number from 0 to 65535" },
    { "a port without its value", { "--serve", "--port" }, false, 0, "--port needs a value: --port N" },
    { "a flag given a value", { "--serve=yes" }, false, 0, "--serve takes no value" },
    { "an unknown option", { "--frobnicate" }, false, 0, "unknown option --frobnicate (tessaloom --help lists the options)" },
    { "a word that is no option", { "serve" }, false, 0, "unknown option serve (tessaloom --help lists the options)" },
    { "a single dash is not accepted", { "-serve" }, false, 0, "unknown option -serve (tessaloom --help lists the options)" },
};

TEST(Options, ParsesEachFormAndNamesTheArgumentAtFault)
{
    for (auto const& row : parse_cases) {
        auto options = parse_options(row.arguments);
        // Looks at the first character: for "" that is the terminating zero, which means the
        // arguments must parse.
        if (*row.error) {
            // An ASSERT, because error() may be read only when there is no value. It ends the
            // whole test, so later rows do not run; the behaviour text tells which row failed.
            ASSERT_FALSE(options) << row.behaviour;
            EXPECT_EQ(options.error().text, row.error) << row.behaviour;
            continue;
        }
        ASSERT_TRUE(options) << row.behaviour << ": " << options.error().text;
        EXPECT_EQ(options->serve, row.serve) << row.behaviour;
        EXPECT_EQ(options->port, row.port) << row.behaviour;
    }
}

// Pins both ends of the range: 0 and 86400 (24 × 3600) are accepted, 86401 is not. The values come
// in both spellings, as a separate argument and after an equals sign.
TEST(Options, GraceSecondsDefaultsToAMinuteAndIsBounded)
{
    // An empty list never enters the parser's loop, so this reads the default from Options.
    std::vector<char const*> none {};
    std::vector<char const*> zero { "--grace-seconds", "0" };
    std::vector<char const*> day { "--grace-seconds=86400" };
    std::vector<char const*> too_long { "--grace-seconds", "86401" };
    EXPECT_EQ(parse_options(none)->grace_seconds, 60u);
    EXPECT_EQ(parse_options(zero)->grace_seconds, 0u);
    EXPECT_EQ(parse_options(day)->grace_seconds, 86400u);
    EXPECT_EQ(parse_options(too_long).error().text, "--grace-seconds needs a number from 0 to 86400");
}

TEST(Options, HardwareAccelerationTakesOneOfThreeModes)
{
    struct Case {
        std::vector<char const*> arguments;
        HardwareAcceleration mode;
        char const* error;
    };
    // The mode in the two failing rows is not compared. The first row has no arguments and so
    // checks the default.
    Case const cases[] = {
        { {}, HardwareAcceleration::Auto, "" },
        { { "--hardware-acceleration", "auto" }, HardwareAcceleration::Auto, "" },
        { { "--hardware-acceleration=always" }, HardwareAcceleration::Always, "" },
        { { "--hardware-acceleration", "never" }, HardwareAcceleration::Never, "" },
        { { "--hardware-acceleration", "off" }, HardwareAcceleration::Auto, "--hardware-acceleration needs auto, always or never" },
        { { "--hardware-acceleration=" }, HardwareAcceleration::Auto, "--hardware-acceleration needs auto, always or never" },
    };
    for (auto const& row : cases) {
        auto options = parse_options(row.arguments);
        if (*row.error) {
            EXPECT_EQ(options.error().text, row.error);
            continue;
        }
        ASSERT_TRUE(options) << options.error().text;
        EXPECT_EQ(options->hardware_acceleration, row.mode);
    }
}

TEST(Options, LogLevelIsInfoOrDebug)
{
    struct Case {
        std::vector<char const*> arguments;
        std::optional<LogLevel> level;
        char const* error;
    };
    // The first row expects no level at all rather than Info: the parser must keep "not given"
    // apart from "info", so that the environment variable can still decide. In the "trace" row the
    // level is not compared.
    Case const cases[] = {
        { {}, std::nullopt, "" },
        { { "--log-level", "debug" }, LogLevel::Debug, "" },
        { { "--log-level=info" }, LogLevel::Info, "" },
        { { "--log-level", "trace" }, std::nullopt, "--log-level needs info or debug" },
    };
    for (auto const& row : cases) {
        auto options = parse_options(row.arguments);
        if (*row.error) {
            EXPECT_EQ(options.error().text, row.error);
            continue;
        }
        ASSERT_TRUE(options) << options.error().text;
        // Compares two optionals, so an unset level equals only an unset one.
        EXPECT_EQ(options->log_level, row.level);
    }
}

// Also shows that a flag sets its own field only, and that --version is accepted after another
// flag.
TEST(Options, HelpAndVersionAreFlags)
{
    std::vector<char const*> help { "--help" };
    std::vector<char const*> version { "--serve", "--version" };
    std::vector<char const*> protocol { "--print-protocol" };
    EXPECT_TRUE(parse_options(help)->help);
    EXPECT_FALSE(parse_options(help)->version);
    EXPECT_TRUE(parse_options(version)->version);
    EXPECT_TRUE(parse_options(protocol)->print_protocol);
}

// Finds each explanation in the text and measures what stands before it on its line, which checks
// the option's name, its value's name and the alignment together.
TEST(Options, HelpListsEveryOptionWithItsExplanationAligned)
{
    auto text = help_text();
    EXPECT_TRUE(text.starts_with("Usage: tessaloom [OPTION]...\n       tessaloom ctl VERB [ARGUMENTS]...\n")) << text;
    EXPECT_NE(text.find("tessaloom ctl --help lists its verbs"), std::string::npos) << text;
    // npos means that no visible row has been measured yet.
    std::size_t column = std::string::npos;
    for (auto const& row : option_table()) {
        if (row.explanation.empty()) {
            // Searches the whole text, so a hidden option's name may not appear in the usage lines
            // or the closing sentences either.
            EXPECT_EQ(text.find(row.name), std::string::npos) << "a hidden option is not in the help: " << row.name;
            continue;
        }
        auto explanation = text.find(row.explanation);
        // Must hold before the position is used below, because rfind and substr would otherwise
        // work from npos.
        ASSERT_NE(explanation, std::string::npos) << row.name;
        // One past the preceding newline, which is where the explanation's line begins.
        auto line_start = text.rfind('\n', explanation) + 1;
        auto line = text.substr(line_start, explanation - line_start);
        EXPECT_TRUE(line.starts_with("  " + std::string(row.name))) << line;
        if (!row.value_name.empty())
            EXPECT_NE(line.find(row.value_name), std::string::npos) << line;
        // The first visible row sets the column and the others must match it. With the present
        // table that is 2 + 28 + 2 = 32 characters.
        if (column == std::string::npos)
            column = line.size();
        EXPECT_EQ(line.size(), column) << "explanations start in one column: " << line;
    }
}

TEST(Options, VersionIsTheProjectVersion)
{
    // Adjacent string literals are joined by the compiler, so the macro has to be a quoted string.
    EXPECT_EQ(version_text(), "tessaloom " TESSALOOM_VERSION "\n");
    // Catches a build that passes a version without a dot, which the comparison above would
    // accept.
    EXPECT_NE(std::string(TESSALOOM_VERSION).find('.'), std::string::npos);
}

}
