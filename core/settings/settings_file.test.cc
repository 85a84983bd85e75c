// The settings file against real files in a temporary folder: changes keep
// what they do not touch, a broken file is reported and never written over,
// and bad values are refused with their exact texts.

#include "settings/setting_keys.h"
#include "settings/settings_file.h"
#include "settings/settings_watch.h"
#include "testing/temp_folder.h"

#include <chrono>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Binary mode and a copy of the whole buffer keep every byte, so tests can compare exact text, the
// final newline included. A file that cannot be opened gives an empty string.
std::string read_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The mask drops the file type bits, leaving only the permissions to compare with values such as
// 0600. A failed stat is recorded as a test failure, but the test goes on.
mode_t mode_of(std::filesystem::path const& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

// Points XDG_CONFIG_HOME into a fresh temporary folder before each test, so the path worked out
// from the environment and m_file name the same file. SetUp creates neither the folder nor the
// file: the code under test has to.
class SettingsFile : public testing::Test {
protected:
    void SetUp() override { m_environment.set("XDG_CONFIG_HOME", (m_folder / "config").string()); }

    TempFolder m_folder { TempFolder::Home::Inside };
    ScopedEnvironment m_environment;
    // Built from m_folder, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    std::filesystem::path m_file = m_folder / "config" / "loomdeck" / "settings.json";
};

TEST_F(SettingsFile, LivesUnderTheConfigFolderElseUnderHome)
{
    // One path is asked for under three environments: an absolute XDG_CONFIG_HOME, a relative one
    // and none. The last two must give the same path under HOME.
    EXPECT_EQ(*settings_file_path(), m_file.string());
    m_environment.set("XDG_CONFIG_HOME", "relative/config"); // Not absolute: to be ignored.
    EXPECT_EQ(*settings_file_path(), m_folder.home() + "/.config/loomdeck/settings.json");
    m_environment.unset("XDG_CONFIG_HOME");
    EXPECT_EQ(*settings_file_path(), m_folder.home() + "/.config/loomdeck/settings.json");
}

TEST_F(SettingsFile, AMissingFileIsEveryDefault)
{
    auto snapshot = read_settings(m_file.string());
    EXPECT_FALSE(snapshot.error);
    auto reply = snapshot.reply();
    EXPECT_EQ(reply["settings"]["terminal.fontSize"], 13);
    EXPECT_EQ(reply["settings"]["terminal.cursorStyle"], "block");
    EXPECT_EQ(reply["settings"]["theme"], "system");
    // Equal counts show that no known key is left out of the reply and that, without a file,
    // nothing else gets in.
    EXPECT_EQ(reply["settings"].size(), setting_keys().size());
    // With nothing wrong the key is absent, not present with a null value.
    EXPECT_FALSE(reply.contains("error"));
    EXPECT_EQ(reply["path"], m_file.string());
}

TEST_F(SettingsFile, AChangeIsWrittenWholeForTheOwnerOnlyAndKeepsUnknownKeys)
{
    // Neither the folder nor the file exists yet, so this first change has to make both, and the
    // two mode checks look at what it made.
    auto changed = change_setting(m_file.string(), "terminal.fontSize", 16);
    ASSERT_TRUE(changed) << changed.error().text;
    EXPECT_EQ(mode_of(m_file), 0600u);
    EXPECT_EQ(mode_of(m_file.parent_path()), 0700u);

    // Someone adds a key of a later version and changes one of ours by hand.
    m_folder.write(m_file.lexically_relative(m_folder.path()),
        "{\n  \"terminal.fontSize\": 16,\n  \"editor.rulers\": [80, 120],\n  \"theme\": \"dark\"\n}\n");
    // This change must start from the file as it now stands, not from what the first call wrote:
    // otherwise editor.rulers and the theme set by hand would be lost.
    changed = change_setting(m_file.string(), "terminal.cursorStyle", "bar");
    ASSERT_TRUE(changed) << changed.error().text;

    // Comparing parsed values leaves indentation out of the matter. It also shows that defaults
    // are not written: terminal.lineHeight has a value in force below but does not appear here.
    auto stored = Json::parse(read_text(m_file));
    EXPECT_EQ(stored, Json::parse(R"({"terminal.fontSize": 16, "editor.rulers": [80, 120], "theme": "dark",
        "terminal.cursorStyle": "bar"})"));
    auto settings = read_settings(m_file.string()).effective();
    EXPECT_EQ(settings["terminal.fontSize"], 16);
    EXPECT_EQ(settings["terminal.cursorStyle"], "bar");
    EXPECT_EQ(settings["theme"], "dark");
    EXPECT_EQ(settings["terminal.lineHeight"], 1); // Untouched: the default.
    EXPECT_EQ(settings["editor.rulers"], Json::parse("[80, 120]"));
    EXPECT_EQ(mode_of(m_file), 0600u);
    // Written through a temporary renamed over the file: none is left behind.
    EXPECT_EQ(names_in(m_file.parent_path().string()), std::set<std::string> { "settings.json" });
}

TEST_F(SettingsFile, ABrokenFileIsReportedLeftAloneAndTheDefaultsStandIn)
{
    struct Case {
        char const* content;
        std::string error;
    };
    // Two ways a file can be unusable: text that does not parse, and valid JSON whose top level is
    // an array instead of an object.
    for (auto const& [content, error] : {
             // The text is 19 characters long and breaks off after a comma, where another key must
             // follow, so the parser meets the end of the input at column 20.
             Case { "{ \"theme\": \"dark\", ", m_file.string()
                     + " is not valid JSON (parse error at line 1, column 20: syntax error while parsing object key - "
                       "unexpected end of input; expected string literal)" },
             Case { "[\"theme\", \"dark\"]\n", m_file.string() + " does not hold a JSON object" },
         }) {
        SCOPED_TRACE(content);
        m_folder.write(m_file.lexically_relative(m_folder.path()), content);
        auto snapshot = read_settings(m_file.string());
        ASSERT_TRUE(snapshot.error);
        EXPECT_EQ(*snapshot.error, error);
        auto reply = snapshot.reply();
        // Both texts mention dark, yet the theme in force is the default, system: nothing is
        // salvaged from an unusable file.
        EXPECT_EQ(reply["settings"]["theme"], "system");
        EXPECT_EQ(reply["error"], *snapshot.error);

        // The key and the value are both valid, so the refusal can only come from the state of the
        // file.
        auto refused = change_setting(m_file.string(), "theme", "light");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text, *snapshot.error + "; it is left as it is: fix it or remove it, then change settings again");
        EXPECT_EQ(read_text(m_file), content);
    }
}

TEST_F(SettingsFile, AStoredValueThatFailsItsCheckIsReportedAndTheDefaultStandsIn)
{
    // 500 is above the limit of 72, so this key alone falls back to its default of 13, while the
    // valid theme beside it stays in force.
    m_folder.write(m_file.lexically_relative(m_folder.path()), R"({"terminal.fontSize": 500, "theme": "light"})");
    auto snapshot = read_settings(m_file.string());
    // A bad value is not an error of the file: it is listed in `invalid` and `error` stays empty,
    // which is why the change below is accepted.
    EXPECT_FALSE(snapshot.error);
    EXPECT_EQ(snapshot.invalid, std::vector<std::string> { "terminal.fontSize must be a number from 6 to 72" });
    EXPECT_EQ(snapshot.effective()["terminal.fontSize"], 13);
    EXPECT_EQ(snapshot.effective()["theme"], "light");
    // Fixing it is a change like any other.
    ASSERT_TRUE(change_setting(m_file.string(), "terminal.fontSize", 20));
    EXPECT_TRUE(read_settings(m_file.string()).invalid.empty());
}

// One change that must be refused, with the full message expected. The value is Json so that wrong
// types can be tried as well as wrong values.
struct BadValue {
    std::string key;
    Json value;
    std::string error;
};

TEST_F(SettingsFile, BadValuesAreRefusedWithTheirTextsAndNothingIsWritten)
{
    // The rows step just outside what the checks allow: 5 is below 6, 3.5 is above 3, 10.5 is not
    // whole, the text "14" is not a number and two blanks count as an empty name. A null is
    // refused like other bad values and does not reset the key. The last key differs from
    // terminal.fontSize only in the case of one letter, so names must match exactly.
    for (auto const& [key, value, error] : {
             BadValue { "terminal.fontSize", 5, "terminal.fontSize must be a number from 6 to 72" },
             BadValue { "terminal.fontSize", "14", "terminal.fontSize must be a number from 6 to 72" },
             BadValue { "terminal.lineHeight", 3.5, "terminal.lineHeight must be a number from 1 to 3" },
             BadValue { "terminal.scrollback", 10.5, "terminal.scrollback must be a whole number from 1 to 100000" },
             BadValue { "terminal.scrollback", 0, "terminal.scrollback must be a whole number from 1 to 100000" },
             BadValue { "terminal.cursorStyle", "beam", "terminal.cursorStyle must be one of block, underline, bar" },
             BadValue { "terminal.cursorBlink", "yes", "terminal.cursorBlink must be true or false" },
             BadValue { "terminal.fontFamily", "  ", "terminal.fontFamily must be a font name, not empty" },
             BadValue { "terminal.shell", "bash", "terminal.shell must be empty or an absolute path, such as /bin/bash" },
             BadValue { "theme", "blue", "theme must be one of system, dark, light" },
             BadValue { "theme", nullptr, "theme must be one of system, dark, light" },
             BadValue { "terminal.screenReader", 1, "terminal.screenReader must be true or false" },
             BadValue { "worktrees.folder", "worktrees", "worktrees.folder must be empty or a folder path, such as ~/worktrees" },
             BadValue { "worktrees.folder", 3, "worktrees.folder must be empty or a folder path, such as ~/worktrees" },
             BadValue { "worktrees.setup", "npm ci\nrm -rf x", "worktrees.setup must be one line of text" },
             BadValue { "hosts.remoteCommand", "  ", "hosts.remoteCommand must be one line of text, such as tessaloom-server --stdio" },
             BadValue { "hosts.remoteCommand", "a\nb", "hosts.remoteCommand must be one line of text, such as tessaloom-server --stdio" },
             BadValue { "terminal.fontsize", 14,
                 "unknown setting \"terminal.fontsize\"; the settings are terminal.fontFamily, terminal.fontSize, "
                 "terminal.lineHeight, terminal.cursorStyle, terminal.cursorBlink, terminal.scrollback, terminal.shell, theme, "
                 "terminal.screenReader, worktrees.folder, worktrees.setup, hosts.remoteCommand" },
         }) {
        // dump() writes the value as JSON, with quotes around text, so a failure shows whether the
        // row held 14 or "14".
        SCOPED_TRACE(key + " = " + value.dump());
        auto refused = change_setting(m_file.string(), key, value);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text, error);
    }
    // No file existed when the test began, so its absence now shows that none of the refusals
    // created one.
    EXPECT_FALSE(std::filesystem::exists(m_file));
    // A whole number written as 2000.0 is stored as a whole number.
    ASSERT_TRUE(change_setting(m_file.string(), "terminal.scrollback", 2000.0));
    // Only the raw text can show this, because 2000 and 2000.0 compare equal once parsed. It also
    // pins down the layout: two spaces of indentation and a final newline.
    EXPECT_EQ(read_text(m_file), "{\n  \"terminal.scrollback\": 2000\n}\n");
}

TEST_F(SettingsFile, TheDefaultShellComesFromTheSettings)
{
    // No path is passed in: the function finds the file from the environment, so it reads m_file
    // only because SetUp has set XDG_CONFIG_HOME.
    EXPECT_EQ(default_shell_setting(), std::nullopt);
    ASSERT_TRUE(change_setting(m_file.string(), "terminal.shell", "/bin/sh"));
    EXPECT_EQ(default_shell_setting(), "/bin/sh");
}

TEST_F(SettingsFile, TheWatchSeesChangesByRenameAndByAnEditorWritingInPlace)
{
    // Declared before the watch, whose callback counts into it, so that it outlives the watch.
    int seen = 0;
    auto watch = SettingsWatch::create(m_file.string(), [&seen] { ++seen; });
    ASSERT_TRUE(watch) << watch.error().text;
    // Nothing has been saved yet, so the folder can only have come from create.
    EXPECT_EQ(mode_of(m_file.parent_path()), 0700u);
    // Runs the main loop by hand until the count rises or ten seconds pass, sleeping 10 ms when no
    // event was ready so as not to spin. The file is already written when this is called, yet
    // `before` still holds the old count, because callbacks run only inside an iteration of the
    // loop.
    auto wait_for_change = [&seen] {
        int before = seen;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (seen == before && std::chrono::steady_clock::now() < until) {
            if (!g_main_context_iteration(nullptr, FALSE))
                g_usleep(10'000);
        }
        return seen > before;
    };
    ASSERT_TRUE(change_setting(m_file.string(), "theme", "dark"));
    EXPECT_TRUE(wait_for_change());
    m_folder.write(m_file.lexically_relative(m_folder.path()), "{\"theme\": \"light\"}");
    EXPECT_TRUE(wait_for_change());
    // The folder may report one save more than once, later too: let it settle.
    for (int quiet = 0; quiet < 100;) {
        int before = seen;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(10'000);
        // A single callback puts the count back to 0, so the loop ends only after 100 quiet rounds
        // in a row, about a second at 10 ms each.
        quiet = seen == before ? quiet + 1 : 0;
    }
    // Another file in the folder is not the settings.
    m_folder.write(m_file.parent_path().lexically_relative(m_folder.path()) / "other.json", "{}");
    // Taken after the settling, so that a late report of the earlier save is not blamed on
    // other.json.
    int before = seen;
    // There is no event to wait for when none should come, so the loop runs for a fixed 30 rounds,
    // about 0.3 seconds.
    for (int i = 0; i < 30; ++i) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(10'000);
    }
    EXPECT_EQ(seen, before);
}

}
