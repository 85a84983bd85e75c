// `tessaloom ctl settings` against a settings file in a temporary config
// folder: no running Loomdeck is involved.

#include "ctl/ctl_main.h"
#include "ctl/ctl_settings.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Each test gets its own config folder through XDG_CONFIG_HOME, and the words pass through the
// real argument parser before run_ctl_settings sees them. Output and errors are captured apart, so
// a test can tell an answer from a warning.
class CtlSettings : public testing::Test {
protected:
    void SetUp() override { m_environment.set("XDG_CONFIG_HOME", (m_folder / "config").string()); }

    Outcome settings(std::vector<std::string> words)
    {
        // Puts the verb in front, so tests write only what follows `tessaloom ctl settings`.
        words.insert(words.begin(), "settings");
        auto invocation = parse_ctl_arguments(words);
        EXPECT_TRUE(invocation) << invocation.error().text;
        std::ostringstream out, err;
        int status = run_ctl_settings(*invocation, out, err);
        return { status, out.str(), err.str() };
    }

    TempFolder m_folder { TempFolder::Home::Inside };
    ScopedEnvironment m_environment;
    // Must stay below m_folder: members are initialised in the order they are declared, and this
    // path is built from it.
    std::filesystem::path m_file = m_folder / "config" / "loomdeck" / "settings.json";
};

TEST_F(CtlSettings, SetsAndGetsValuesReadAsJsonElseAsText)
{
    auto set = settings({ "set", "terminal.fontSize", "15" });
    EXPECT_EQ(set.status, ctl_exit::done) << set.err;
    EXPECT_EQ(set.out, "terminal.fontSize = 15\n");
    EXPECT_EQ(settings({ "set", "terminal.fontFamily", "Fira Code" }).status, ctl_exit::done);
    EXPECT_EQ(settings({ "set", "terminal.cursorBlink", "false" }).status, ctl_exit::done);

    // Each call reads the file again, so these lines show that the values were saved and not just
    // echoed.
    EXPECT_EQ(settings({ "get", "terminal.fontSize" }).out, "15\n");
    EXPECT_EQ(settings({ "get", "terminal.fontFamily" }).out, "Fira Code\n");
    EXPECT_EQ(settings({ "get", "terminal.cursorBlink", "--json" }).out, "false\n");
    auto all = settings({ "get" });
    // The search text spans two lines: a changed setting followed directly by one that was never
    // set, so the list must include defaults.
    EXPECT_NE(all.out.find("terminal.fontSize = 15\nterminal.lineHeight = 1\n"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("theme = system\n"), std::string::npos) << all.out;

    // Here --json stands before the action, while above it came last; both places are accepted.
    auto json = Json::parse(settings({ "--json", "get" }).out);
    EXPECT_EQ(json["settings"]["terminal.fontFamily"], "Fira Code");
    EXPECT_EQ(json["path"], m_file.string());
    // Quotes force text: "\"15\"" parses as a JSON string, while a bare 15 would become a number.
    EXPECT_EQ(setting_value_from_text("\"15\""), "15");
    EXPECT_EQ(setting_value_from_text("dark mode"), "dark mode");
}

TEST_F(CtlSettings, RefusesBadValuesUnknownKeysAndABrokenFile)
{
    // 99 lies outside 6 to 72, so the change is refused with the range in the message.
    auto bad = settings({ "set", "terminal.fontSize", "99" });
    EXPECT_EQ(bad.status, ctl_exit::failed);
    EXPECT_EQ(bad.err, "tessaloom ctl: terminal.fontSize must be a number from 6 to 72\n");
    EXPECT_EQ(settings({ "get", "nothing.here" }).err, "tessaloom ctl: no setting \"nothing.here\" in " + m_file.string() + "\n");

    m_folder.write(m_file.lexically_relative(m_folder.path()), "{ oops");
    // The same broken file stops a set but not a get, which answers with the default "system",
    // reports success and puts the warning on err.
    auto broken = settings({ "set", "theme", "dark" });
    EXPECT_EQ(broken.status, ctl_exit::failed);
    EXPECT_TRUE(broken.err.starts_with("tessaloom ctl: " + m_file.string() + " is not valid JSON (")) << broken.err;
    auto read = settings({ "get", "theme" });
    EXPECT_EQ(read.status, ctl_exit::done);
    EXPECT_EQ(read.out, "system\n");
    EXPECT_NE(read.err.find("; the defaults are in force"), std::string::npos) << read.err;
}

TEST(CtlSettingsArguments, NeedTheirWords)
{
    // Each row pairs the words with the exact error. The limit of 3 arguments is the action plus
    // KEY and VALUE, so "c" is the first one too many.
    for (auto const& [words, error] : std::vector<std::pair<std::vector<std::string>, std::string>> {
             { { "settings" }, "settings needs ACTION" },
             { { "settings", "put" }, "settings can get or set, not \"put\"" },
             { { "settings", "set" }, "settings set needs KEY and VALUE" },
             { { "settings", "set", "theme" }, "settings set needs VALUE" },
             { { "settings", "get", "theme", "dark" }, "settings get takes at most one KEY; unexpected \"dark\"" },
             { { "settings", "set", "a", "b", "c" }, "settings takes at most 3 arguments; unexpected \"c\" (quote a text that has spaces)" },
         }) {
        auto parsed = parse_ctl_arguments(words);
        ASSERT_FALSE(parsed) << error;
        EXPECT_EQ(parsed.error().text, error);
    }
}

}
