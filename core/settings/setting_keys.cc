/*
 * Holds the table of settings and the checks that guard their values. Each row pairs a dotted name
 * with a function that makes the default and one that returns either the value to store or an
 * error text meant for people. The helpers above the table cover the common shapes (ranges, fixed
 * choices, single lines), and rows with further rules add them in their own lambda. Callers walk
 * the table through setting_keys or look up one row with find_setting_key. The table is constant,
 * so there is no order of calls to respect.
 */
#include "settings/setting_keys.h"

#include <array>
#include <cmath>
#include <string>

namespace {

// The page's own look before settings existed, so nobody's terminals change
// by the upgrade.
constexpr char const* DEFAULT_FONT_FAMILY = "\"IBM Plex Mono\", Menlo, Monaco, \"Courier New\", monospace";
// Fonts, families and paths longer than this are a paste gone wrong.
constexpr std::size_t LONGEST_TEXT = 1000;

// Both bounds are allowed, and the value comes back as given, so 13.5 stays 13.5. The type test
// must come first because get<double>() throws on a string. The isfinite test is needed for NaN,
// which is neither below `low` nor above `high` and would otherwise pass.
Result<Json> number_between(Json const& value, std::string_view name, int low, int high)
{
    if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < low || value.get<double>() > high)
        return Error { std::string(name) + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) };
    return value;
}

Result<Json> whole_number_between(Json const& value, std::string_view name, std::int64_t low, std::int64_t high)
{
    // A float without a fraction counts as whole, so 1500.0 is accepted and 1500.5 is not.
    bool whole = value.is_number_integer()
        || (value.is_number_float() && std::isfinite(value.get<double>()) && std::trunc(value.get<double>()) == value.get<double>());
    // The range is tested before the cast below: 1e300 passes as whole, but converting it to a
    // 64-bit integer would be undefined.
    if (!whole || value.get<double>() < static_cast<double>(low) || value.get<double>() > static_cast<double>(high))
        return Error { std::string(name) + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) };
    // Stored as an integer however it was written, so 1500.0 becomes 1500.
    return Json(static_cast<std::int64_t>(value.get<double>()));
}

Result<Json> one_of(Json const& value, std::string_view name, std::initializer_list<std::string_view> choices)
{
    // Collects the choices passed so far for the error text, such as "theme must be one of system,
    // dark, light". The comparison is exact, so "Dark" is refused.
    std::string listed;
    for (auto choice : choices) {
        if (value.is_string() && value.get<std::string>() == choice)
            return value;
        listed += (listed.empty() ? "" : ", ") + std::string(choice);
    }
    return Error { std::string(name) + " must be one of " + listed };
}

Result<Json> one_line_text(Json const& value, std::string_view name, std::string_view what)
{
    // The explicit length 3 matters: the literal begins with a NUL, and without the length the set
    // of forbidden characters would be empty. The size limit counts bytes, not characters. An
    // empty string passes, so a row that needs text must test for that itself.
    if (!value.is_string() || value.get<std::string>().size() > LONGEST_TEXT
        || value.get<std::string>().find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
        return Error { std::string(name) + " must be " + std::string(what) };
    return value;
}

// The array takes its length from the rows, so a new setting is one more entry here. The lambdas
// must not capture anything, since SettingKey stores them as plain function pointers. Row order is
// also the order of names in unknown_setting_error.
constexpr std::array KEYS {
    SettingKey { "terminal.fontFamily", "the terminals' font, as a CSS font-family list",
        [] { return Json(DEFAULT_FONT_FAMILY); },
        [](Json const& value) -> Result<Json> {
            // find_first_not_of finds nothing in an empty string as well as in one of blanks only,
            // so this one test refuses both.
            if (!value.is_string() || value.get<std::string>().find_first_not_of(" \t") == std::string::npos
                || value.get<std::string>().size() > LONGEST_TEXT)
                return Error { "terminal.fontFamily must be a font name, not empty" };
            return value;
        } },
    SettingKey { "terminal.fontSize", "the font size in pixels", [] { return Json(13); },
        [](Json const& value) { return number_between(value, "terminal.fontSize", 6, 72); } },
    SettingKey { "terminal.lineHeight", "the line height, a multiple of the font size", [] { return Json(1); },
        [](Json const& value) { return number_between(value, "terminal.lineHeight", 1, 3); } },
    SettingKey { "terminal.cursorStyle", "block, underline or bar", [] { return Json("block"); },
        [](Json const& value) { return one_of(value, "terminal.cursorStyle", { "block", "underline", "bar" }); } },
    SettingKey { "terminal.cursorBlink", "whether the focused terminal's cursor blinks", [] { return Json(true); },
        [](Json const& value) -> Result<Json> {
            // Only real JSON booleans pass; 1 and "true" are refused.
            if (!value.is_boolean())
                return Error { "terminal.cursorBlink must be true or false" };
            return value;
        } },
    // At least one line: the emulator's fit leaves room for a scroll bar
    // only while there is scrollback.
    SettingKey { "terminal.scrollback", "how many lines each terminal keeps above its screen", [] { return Json(1500); },
        [](Json const& value) { return whole_number_between(value, "terminal.scrollback", 1, 100000); } },
    SettingKey { "terminal.shell", "the program new terminals run; empty for your login shell", [] { return Json(""); },
        [](Json const& value) -> Result<Json> {
            // The is_string test guards the get calls after it, which throw on other types. Only
            // the form is checked, not whether the program exists: "" and "/bin/bash" pass, "bash"
            // does not.
            if (!value.is_string() || value.get<std::string>().size() > LONGEST_TEXT
                || value.get<std::string>().find('\0') != std::string::npos
                || (!value.get<std::string>().empty() && !value.get<std::string>().starts_with('/')))
                return Error { "terminal.shell must be empty or an absolute path, such as /bin/bash" };
            return value;
        } },
    SettingKey { "theme", "system, dark or light", [] { return Json("system"); },
        [](Json const& value) { return one_of(value, "theme", { "system", "dark", "light" }); } },
    SettingKey { "terminal.screenReader", "whether terminals keep a copy of their screen for screen readers",
        [] { return Json(false); },
        [](Json const& value) -> Result<Json> {
            if (!value.is_boolean())
                return Error { "terminal.screenReader must be true or false" };
            return value;
        } },
    SettingKey { "worktrees.folder", "the folder that holds agents' worktrees; empty for <repository>.worktrees beside it",
        [] { return Json(""); },
        [](Json const& value) -> Result<Json> {
            // The common check runs first, and `checked &&` below keeps get<std::string>() from
            // throwing on a value that is no string. "", "~", "~/trees" and "/srv/trees" pass;
            // "trees" and "~ann/trees" are refused. The value is returned as typed, with "~" not
            // expanded.
            auto checked = one_line_text(value, "worktrees.folder", "empty or a folder path, such as ~/worktrees");
            if (checked && !value.get<std::string>().empty() && !value.get<std::string>().starts_with('/')
                && value.get<std::string>() != "~" && !value.get<std::string>().starts_with("~/"))
                return Error { "worktrees.folder must be empty or a folder path, such as ~/worktrees" };
            return checked;
        } },
    // Typed as one line, so a line break would run half of it early.
    SettingKey { "worktrees.setup", "a shell line typed first in a new worktree's terminal, such as npm ci", [] { return Json(""); },
        [](Json const& value) { return one_line_text(value, "worktrees.setup", "one line of text"); } },
    // Read by the remote user's shell, as ssh runs every command.
    SettingKey { "hosts.remoteCommand", "what ssh runs on another host to reach its Loomdeck server",
        [] { return Json("tessaloom-server --stdio"); },
        [](Json const& value) -> Result<Json> {
            // Unlike worktrees.setup, an empty or blank line is refused here. As above, the first
            // check has to succeed before the value may be read as a string.
            auto checked = one_line_text(value, "hosts.remoteCommand", "one line of text, such as tessaloom-server --stdio");
            if (checked && value.get<std::string>().find_first_not_of(" \t") == std::string::npos)
                return Error { "hosts.remoteCommand must be one line of text, such as tessaloom-server --stdio" };
            return checked;
        } },
};

}

// The span views the static table, so it stays valid for the whole run.
std::span<SettingKey const> setting_keys()
{
    return KEYS;
}

// Matches the full name exactly and returns null for an unknown one. The pointer leads into the
// table, so callers must not free it.
SettingKey const* find_setting_key(std::string_view name)
{
    // Has to be a reference: the address of a loop copy would dangle after the return.
    for (auto const& key : KEYS)
        if (key.name == name)
            return &key;
    return nullptr;
}

Error unknown_setting_error(std::string_view name)
{
    // Built from the table, so the message names new settings without further work.
    std::string known;
    for (auto const& key : KEYS)
        known += (known.empty() ? "" : ", ") + std::string(key.name);
    return Error { "unknown setting \"" + std::string(name) + "\"; the settings are " + known };
}
