// `tessaloom ctl hooks` against real settings files in a temporary home:
// the change is shown first, and written only on a yes.

#include "agent_hooks/hook_plan.h"
#include "ctl/ctl_hooks.h"
#include "ctl/ctl_main.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

// The hook command written to the settings must start with this path.
std::string const PROGRAM = "/usr/lib/loomdeck/tessaloom";

struct Run {
    int status;
    std::string out;
    std::string err;
};

// Runs the command as if typed, through the real argument parser. An answer stands for a person at
// a terminal; nullopt means that nobody can be asked, and the input is empty.
Run hooks(std::vector<std::string> words, std::optional<std::string> answer)
{
    words.insert(words.begin(), "hooks");
    auto invocation = parse_ctl_arguments(words);
    // The message is built only when the check fails, so error() is not called on a good result.
    EXPECT_TRUE(invocation) << invocation.error().text;
    std::istringstream in(answer.value_or(""));
    std::ostringstream out, err;
    int status = run_ctl_hooks(*invocation, PROGRAM, { in, out, err, answer.has_value() });
    return { status, out.str(), err.str() };
}

// Reads in binary so that comparisons are exact to the byte. A file that cannot be opened gives an
// empty string.
std::string read_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

class CtlHooks : public testing::Test {
protected:
    // A value set in the developer's own environment could move the settings away from the path
    // the tests look at.
    void SetUp() override { m_environment.unset("CLAUDE_CONFIG_DIR"); }

    // Must be declared before m_settings, whose initial value asks it for the home folder.
    TempFolder m_folder { TempFolder::Home::Inside };
    ScopedEnvironment m_environment;
    std::filesystem::path m_settings = std::filesystem::path(m_folder.home()) / ".claude" / "settings.json";
};

// The steps share one settings file and build on each other: two refusals leave it alone, the
// accepted install changes it, the repeat finds the hooks there, and the uninstall brings back the
// first text. Their order cannot be changed.
TEST_F(CtlHooks, ShowsTheChangeAndWritesOnlyOnAYes)
{
    m_folder.write("home/.claude/settings.json", "{\n  \"model\": \"opus\"\n}\n");

    auto unattended = hooks({ "install", "claude" }, std::nullopt);
    EXPECT_EQ(unattended.status, ctl_exit::failed);
    EXPECT_TRUE(unattended.out.starts_with("Loomdeck will change " + m_settings.string() + " so that Claude Code tells Loomdeck"))
        << unattended.out;
    EXPECT_NE(unattended.out.find("+            \"command\": \"" + PROGRAM + " ctl hook claude\",\n"), std::string::npos) << unattended.out;
    EXPECT_NE(unattended.out.find("stays beside it as " + m_settings.string() + ".loomdeck-backup"), std::string::npos);
    EXPECT_TRUE(unattended.out.ends_with("Nothing was written: run it again with --yes to write this change.\n"));

    auto declined = hooks({ "install", "claude" }, "n\n");
    EXPECT_EQ(declined.status, ctl_exit::failed);
    // The refusal follows the prompt on the same line because the typed line break is part of the
    // input and never reaches the output.
    EXPECT_TRUE(declined.out.ends_with("Write this change? [y/N] Nothing was written.\n")) << declined.out;
    EXPECT_EQ(read_text(m_settings), "{\n  \"model\": \"opus\"\n}\n");
    // A refusal must not leave a backup behind either.
    EXPECT_FALSE(std::filesystem::exists(hook_backup_file(m_settings)));

    // The capital letter also covers the lower-casing of the answer.
    auto accepted = hooks({ "install", "claude" }, "Y\n");
    EXPECT_EQ(accepted.status, ctl_exit::done) << accepted.err;
    EXPECT_TRUE(accepted.out.ends_with("Wrote " + m_settings.string() + ". Claude Code reads it when it starts: agents started from now on use the hooks.\n"));
    EXPECT_NE(read_text(m_settings).find("ctl hook claude"), std::string::npos);

    // Nobody can be asked and --yes is missing, yet the status is done, as there is no change to
    // confirm.
    auto again = hooks({ "install", "claude" }, std::nullopt);
    EXPECT_EQ(again.status, ctl_exit::done);
    EXPECT_EQ(again.out, "Loomdeck's hooks are already in " + m_settings.string() + "; nothing to change.\n");

    auto removed = hooks({ "uninstall", "claude", "--yes" }, std::nullopt);
    EXPECT_EQ(removed.status, ctl_exit::done);
    EXPECT_TRUE(removed.out.starts_with("Loomdeck will take its hooks out of " + m_settings.string() + ":\n\n--- "));
    // The user's own setting has to survive install and uninstall with its layout intact.
    EXPECT_EQ(read_text(m_settings), "{\n  \"model\": \"opus\"\n}\n");
}

TEST_F(CtlHooks, ASettingsFileItCannotReadStaysAsItWas)
{
    // The JSON breaks off after a key, so planning fails.
    m_folder.write("home/.gemini/settings.json", "{ \"general\": ");
    auto broken = hooks({ "install", "gemini", "--yes" }, std::nullopt);
    EXPECT_EQ(broken.status, ctl_exit::failed);
    // The failure comes before anything is shown, so even with --yes the only output is the error.
    EXPECT_EQ(broken.out, "");
    EXPECT_TRUE(broken.err.starts_with("tessaloom ctl: " + m_folder.home() + "/.gemini/settings.json: it is not valid JSON ("))
        << broken.err;
    EXPECT_TRUE(broken.err.ends_with("; nothing was changed\n")) << broken.err;
    EXPECT_EQ(read_text(std::filesystem::path(m_folder.home()) / ".gemini/settings.json"), "{ \"general\": ");
}

}
