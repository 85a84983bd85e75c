/*
 * Runs the hook changes on real files in temporary folders. A table of starting texts goes through
 * one life cycle: plan, apply, install again, uninstall, uninstall again, with the file and its
 * backup compared byte for byte on the way. Separate tests cover a file changed between plan and
 * apply, a linked file, a reinstall from another path, the settings paths, the command format and
 * the line diff.
 */
#include "agent_hooks/hook_plan.h"
#include "agent_hooks/json_settings_hooks.h"
#include "agent_hooks/line_diff.h"
#include "base/json.h"
#include "testing/case_name.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// The space in the path is needed: it makes hook_shell_command quote the program, which
// expect_ours_in checks.
std::string const PROGRAM = "/opt/loom deck/bin/tessaloom";

// A file that cannot be opened reads as empty text, so tests that care whether a file is there ask
// std::filesystem::exists as well.
std::string read_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// One row of the table. `initial` tells a missing file (nullopt) from an empty one (""), and a
// nonempty `error` turns the row into a refusal, where the file must stay untouched. A row with an
// error must also give an initial text, since the refusal branch dereferences it.
struct SettingsCase {
    std::string behaviour;
    HookAgent agent;
    std::optional<std::string> initial; // No file when absent.
    std::string error;                   // Part of the error text; empty when the install goes through.
    // After an uninstall the file holds this (the initial text when absent).
    std::optional<std::string> after_uninstall = std::nullopt;
};

// Laid out just as the JSON writer prints it with two spaces, because the text after an uninstall
// must equal this one byte for byte. The keys are not in alphabetical order, so the round trip
// also shows that a rewrite keeps their order.
std::string const CLAUDE_WITH_SETTINGS = R"text({
  "model": "opus",
  "env": {
    "HTTPS_PROXY": "http://proxy:3128"
  },
  "permissions": {
    "allow": [
      "Bash(npm test)"
    ]
  }
}
)text";

// Stop is an event we use too, so our group has to go in behind the user's and come out again
// without it. PreToolUse is one we do not use, and it must pass through unchanged.
std::string const CLAUDE_WITH_USER_HOOKS = R"text({
  "hooks": {
    "Stop": [
      {
        "hooks": [
          {
            "type": "command",
            "command": "notify-send done"
          }
        ]
      }
    ],
    "PreToolUse": [
      {
        "matcher": "Bash",
        "hooks": [
          {
            "type": "command",
            "command": "audit-bash"
          }
        ]
      }
    ]
  },
  "theme": "dark"
}
)text";

// Indented by four spaces, so the round trip fails if a rewrite falls back to two. Its one event
// is not among ours: after an uninstall "hooks" must remain with BeforeTool alone.
std::string const GEMINI_FOUR_SPACES = R"text({
    "security": {
        "auth": {
            "selectedType": "gemini-api-key"
        }
    },
    "hooks": {
        "BeforeTool": [
            {
                "matcher": "write_file",
                "hooks": [
                    {
                        "type": "command",
                        "command": "check-write"
                    }
                ]
            }
        ]
    }
}
)text";

// In TOML a key below a table header belongs to that table, so our line has to stand above
// [model_providers.local]. The notify under [profiles.quiet] is such a table key and must not be
// taken for the user's top-level program.
std::string const CODEX_WITH_TABLES = R"text(model = "gpt-5"
approval_policy = "on-request"

# The local model server.
[model_providers.local]
base_url = "http://127.0.0.1:8080/v1"
wire_api = "responses"

[profiles.quiet]
notify = ["a-profile-key-that-is-not-the-top-level-one"]
)text";

// The quoted "[not a table]" starts a line with a string that looks like a header, and the array
// closes on a line of its own. Neither may be mistaken for the start of a table.
std::string const CODEX_MULTILINE_ARRAY = R"text(sandbox = "workspace-write"
writable_roots = [
  "/tmp/a",
  "[not a table]",
]
)text";

// Rows without an after_uninstall must return to their initial text. A Claude file that was
// missing or empty ends as "{}" instead, because the install wrote a JSON object and the uninstall
// takes only "hooks" out of it. A Codex file that was missing ends empty: the uninstall removes
// our line, not the file.
std::vector<SettingsCase> const CASES = {
    { "Claude with no settings file gets one", HookAgent::Claude, std::nullopt, "", "{}\n" },
    { "Claude keeps the user's other settings", HookAgent::Claude, CLAUDE_WITH_SETTINGS, "" },
    { "Claude keeps the user's own hooks beside ours", HookAgent::Claude, CLAUDE_WITH_USER_HOOKS, "" },
    { "Claude with an empty file", HookAgent::Claude, "", "", "{}\n" },
    { "Claude settings that are not JSON are left alone", HookAgent::Claude, "{\"model\": \"opus\",,}\n", "is not valid JSON" },
    { "Claude settings whose hooks are a list are left alone", HookAgent::Claude, "{\"hooks\": []}\n", "\"hooks\" is not an object" },
    { "Claude settings whose Stop is not a list are left alone", HookAgent::Claude, "{\"hooks\": {\"Stop\": {}}}\n",
        "\"hooks\".Stop is not a list" },
    { "Gemini keeps its indentation and the user's hooks", HookAgent::Gemini, GEMINI_FOUR_SPACES, "" },
    { "Gemini settings with comments are left alone", HookAgent::Gemini, "{\n  // my key\n  \"a\": 1\n}\n", "holds comments" },
    { "Codex with no config file gets one", HookAgent::Codex, std::nullopt, "", "" },
    { "Codex puts notify before the first table and its comment", HookAgent::Codex, CODEX_WITH_TABLES, "" },
    { "Codex passes over brackets inside a multi-line array", HookAgent::Codex, CODEX_MULTILINE_ARRAY, "" },
    { "Codex with the user's own notify is left alone", HookAgent::Codex, "notify = [\"notify-send\", \"Codex\"]\nmodel = \"o3\"\n",
        "a notify program of yours (notify = [\"notify-send\", \"Codex\"])" },
    { "Codex with the user's multi-line notify is left alone", HookAgent::Codex,
        "notify = [\n  \"python3\",\n  \"/home/me/notify.py\",\n]\n", "a notify program of yours" },
    { "Codex config with a string that does not end is left alone", HookAgent::Codex, "model = \"o3\nnotify = []\n",
        "not valid TOML" },
};

// Holds no state; each run makes its own folder.
class HookSettings : public testing::TestWithParam<SettingsCase> { };

// Our hook, as each agent's settings will hold it after an install.
void expect_ours_in(HookAgent agent, std::string const& text)
{
    // Codex takes the program and its arguments as separate strings, so the space in PROGRAM needs
    // no shell quotes here.
    if (agent == HookAgent::Codex) {
        EXPECT_NE(text.find("notify = [\"" + PROGRAM + "\", \"ctl\", \"hook\", \"codex\"]\n"), std::string::npos) << text;
        return;
    }
    auto settings = Json::parse(text);
    auto command = hook_shell_command(PROGRAM, agent);
    EXPECT_EQ(command, "'" + PROGRAM + "' ctl hook " + std::string(hook_agent_word(agent)));
    for (auto event : json_hook_events(agent)) {
        // An install appends our group, so it is the last one even beside the user's. `settings`
        // is not const, so a missing key gives null, which the next check reports.
        auto const& groups = settings["hooks"][std::string(event)];
        ASSERT_TRUE(groups.is_array()) << event;
        EXPECT_EQ(groups.back()["hooks"][0]["command"], command) << event;
    }
}

// Takes one row through its whole life. The steps build on each other: the second install and the
// uninstall work on the file that the first install wrote.
TEST_P(HookSettings, InstallShowsTheChangeKeepsABackupAndUninstallTakesOnlyOursOut)
{
    auto const& param = GetParam();
    TempFolder folder(TempFolder::Home::Inside);
    // For a row without a file nothing here makes the "agent" folder, so apply_hook_plan has to
    // create it.
    auto file = folder.path() / "agent" / "settings";
    if (param.initial)
        folder.write("agent/settings", *param.initial);
    auto backup = hook_backup_file(file);

    auto plan = plan_hook_change(param.agent, HookAction::Install, file, PROGRAM);
    if (!param.error.empty()) {
        ASSERT_FALSE(plan);
        EXPECT_NE(plan.error().text.find(param.error), std::string::npos) << plan.error().text;
        EXPECT_TRUE(plan.error().text.starts_with(file.string() + ": ")) << plan.error().text;
        // A refused change leaves neither a new text nor a backup behind.
        EXPECT_EQ(read_text(file), *param.initial);
        EXPECT_FALSE(std::filesystem::exists(backup));
        return;
    }
    ASSERT_TRUE(plan) << plan.error().text;
    ASSERT_TRUE(plan->changes());
    EXPECT_EQ(plan->before, param.initial.value_or(""));
    EXPECT_TRUE(plan->diff.starts_with("--- " + file.string() + "\n+++ " + file.string() + "\n@@ ")) << plan->diff;
    // Nothing is written until the plan is applied.
    EXPECT_EQ(std::filesystem::exists(file), param.initial.has_value());

    ASSERT_TRUE(apply_hook_plan(*plan));
    auto installed = read_text(file);
    EXPECT_EQ(installed, plan->after);
    expect_ours_in(param.agent, installed);
    if (param.initial) {
        EXPECT_EQ(read_text(backup), *param.initial);
    } else {
        // With no old file there is nothing to back up.
        EXPECT_FALSE(std::filesystem::exists(backup));
    }
    // Codex's file is not JSON, and an empty text would not parse.
    if (param.agent != HookAgent::Codex && param.initial && !param.initial->empty()) {
        // Every setting of the user's is still there with its value.
        auto before = Json::parse(*param.initial);
        auto after = Json::parse(installed);
        for (auto const& [key, value] : before.items()) {
            // "hooks" is left out because the install adds to it; its old groups are compared
            // below.
            if (key != "hooks") {
                EXPECT_EQ(after[key], value) << key;
            }
        }
        if (before.contains("hooks")) {
            for (auto const& [event, groups] : before["hooks"].items()) {
                // The user's groups keep their indexes, since ours goes in after them.
                for (std::size_t i = 0; i < groups.size(); ++i) {
                    EXPECT_EQ(after["hooks"][event][i], groups[i]) << event;
                }
            }
        }
    }

    // Planning the same install on its own result must find nothing to do, or each repeat would
    // rewrite the file and its backup.
    auto again = plan_hook_change(param.agent, HookAction::Install, file, PROGRAM);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->changes()) << again->diff;

    auto removal = plan_hook_change(param.agent, HookAction::Uninstall, file, PROGRAM);
    ASSERT_TRUE(removal) << removal.error().text;
    ASSERT_TRUE(apply_hook_plan(*removal));
    // The expected text is the row's own after_uninstall, else its initial text, else empty.
    EXPECT_EQ(read_text(file), param.after_uninstall.value_or(param.initial.value_or("")));
    // The backup follows the last change, so it now holds the installed text and no longer the
    // user's first one.
    EXPECT_EQ(read_text(backup), installed);

    auto nothing_left = plan_hook_change(param.agent, HookAction::Uninstall, file, PROGRAM);
    ASSERT_TRUE(nothing_left);
    EXPECT_FALSE(nothing_left->changes());
}

INSTANTIATE_TEST_SUITE_P(Table, HookSettings, testing::ValuesIn(CASES), NameByBehaviour {});

// The file is rewritten between plan and apply. The newer text must survive, and no backup may
// appear, because the comparison comes before the first write.
TEST(HookSettingsWrite, AFileChangedSinceThePreviewIsNotWritten)
{
    TempFolder folder(TempFolder::Home::Inside);
    auto file = folder.write("settings.json", "{\"model\": \"opus\"}\n");
    auto plan = plan_hook_change(HookAgent::Claude, HookAction::Install, file, PROGRAM);
    ASSERT_TRUE(plan);
    folder.write("settings.json", "{\"model\": \"sonnet\"}\n");
    auto applied = apply_hook_plan(*plan);
    ASSERT_FALSE(applied);
    EXPECT_NE(applied.error().text.find("changed since the change was shown"), std::string::npos);
    EXPECT_EQ(read_text(file), "{\"model\": \"sonnet\"}\n");
    EXPECT_FALSE(std::filesystem::exists(hook_backup_file(file)));
}

TEST(HookSettingsWrite, ALinkedSettingsFileIsChangedWhereItPoints)
{
    TempFolder folder(TempFolder::Home::Inside);
    auto target = folder.write("dotfiles/claude-settings.json", "{}\n");
    auto link = folder.make_folder("home/.claude") / "settings.json";
    std::filesystem::create_symlink(target, link);
    auto plan = plan_hook_change(HookAgent::Claude, HookAction::Install, link, PROGRAM);
    ASSERT_TRUE(plan);
    // The plan already names the target, so the backup and the rename both happen in its folder.
    EXPECT_EQ(plan->file, target);
    ASSERT_TRUE(apply_hook_plan(*plan));
    // A rename onto the link's own path would have left a regular file here.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    expect_ours_in(HookAgent::Claude, read_text(link));
}

// Our old entry is known by the program's name, not its folder, so the second install must replace
// it rather than add another. The files have no extension: the agent alone decides the format.
TEST(HookSettingsWrite, AReinstallFromAnotherPlaceReplacesOurOldHook)
{
    TempFolder folder(TempFolder::Home::Inside);
    for (auto agent : ALL_HOOK_AGENTS) {
        auto file = folder.path() / std::string(hook_agent_word(agent));
        auto old = plan_hook_change(agent, HookAction::Install, file, "/old/place/tessaloom");
        ASSERT_TRUE(old && apply_hook_plan(*old));
        auto moved = plan_hook_change(agent, HookAction::Install, file, PROGRAM);
        ASSERT_TRUE(moved);
        ASSERT_TRUE(apply_hook_plan(*moved));
        auto text = read_text(file);
        // Searches the whole text, so an old entry left under any event would be found.
        EXPECT_EQ(text.find("/old/place"), std::string::npos) << text;
        expect_ours_in(agent, text);
    }
}

TEST(HookSettingsFile, FollowsTheAgentsOwnFolderVariables)
{
    TempFolder folder(TempFolder::Home::Inside);
    ScopedEnvironment environment;
    // Cleared first, as the machine that runs the test may have them set.
    environment.unset("CLAUDE_CONFIG_DIR");
    environment.unset("CODEX_HOME");
    EXPECT_EQ(*hook_settings_file(HookAgent::Claude), std::filesystem::path(folder.home()) / ".claude/settings.json");
    EXPECT_EQ(*hook_settings_file(HookAgent::Codex), std::filesystem::path(folder.home()) / ".codex/config.toml");
    EXPECT_EQ(*hook_settings_file(HookAgent::Gemini), std::filesystem::path(folder.home()) / ".gemini/settings.json");
    environment.set("CLAUDE_CONFIG_DIR", "/elsewhere/claude");
    environment.set("CODEX_HOME", "/elsewhere/codex");
    EXPECT_EQ(*hook_settings_file(HookAgent::Claude), "/elsewhere/claude/settings.json");
    EXPECT_EQ(*hook_settings_file(HookAgent::Codex), "/elsewhere/codex/config.toml");
}

// Checks the format from both sides. A quoted path and a trailing space still count as ours;
// another agent's word, a program not named tessaloom and a command that goes on after the agent's
// word do not.
TEST(HookCommand, RecognisesOursWhereverTessaloomLives)
{
    EXPECT_EQ(hook_shell_command("/usr/bin/tessaloom", HookAgent::Claude), "/usr/bin/tessaloom ctl hook claude");
    EXPECT_EQ(hook_shell_command("/it's/tessaloom", HookAgent::Gemini), "'/it'\\''s/tessaloom' ctl hook gemini");
    EXPECT_TRUE(is_loomdeck_hook_command("/usr/bin/tessaloom ctl hook claude", HookAgent::Claude));
    EXPECT_TRUE(is_loomdeck_hook_command("'/opt/a b/tessaloom' ctl hook gemini ", HookAgent::Gemini));
    EXPECT_FALSE(is_loomdeck_hook_command("/usr/bin/tessaloom ctl hook claude", HookAgent::Gemini));
    EXPECT_FALSE(is_loomdeck_hook_command("my-wrapper ctl hook claude", HookAgent::Claude));
    EXPECT_FALSE(is_loomdeck_hook_command("tessaloom ctl hook claude && rm -rf x", HookAgent::Claude));
}

TEST(LineDiff, ShowsEachRunOfChangesWithItsContext)
{
    std::string before = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n";
    std::string after = "a\nB\nc\nd\ne\nf\ng\nh\ni\nj\nk\n";
    EXPECT_EQ(unified_line_diff(before, after, "f", 1),
        "--- f\n+++ f\n"
        "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"
        "@@ -10,1 +10,2 @@\n j\n+k\n");
    EXPECT_EQ(unified_line_diff("", "x\n", "f"), "--- f\n+++ f\n@@ -0,0 +1,1 @@\n+x\n");
    // Equal texts give no header either, so an empty diff means no change.
    EXPECT_EQ(unified_line_diff("x", "x", "f"), "");
}

}
