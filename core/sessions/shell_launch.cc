/*
 * Decides what a new terminal session runs and returns it as a ShellLaunch, without starting a
 * process. plan_shell_launch ties the steps together: the chosen program determines the arguments,
 * and the environment built for the child then helps to pick the working directory. Environments
 * travel as lists of "NAME=value" strings, which entry_name and environment_value take apart. When
 * the request and the environment give no answer, the password database does, and after it a fixed
 * path. No state is kept between calls.
 */
#include "sessions/shell_launch.h"

#include <array>
#include <glib.h>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

struct SetVariable {
    char const* name;
    char const* value;
};

// session_environment reads this table twice, to drop the inherited entries and to append the new
// ones, so a row added here needs no other change.
constexpr std::array<SetVariable, 4> SET_VARIABLES { {
    { "TERM", "xterm-256color" },
    { "COLORTERM", "truecolor" },
    { "TERM_PROGRAM", "tessaloom" },
    { "TERM_PROGRAM_VERSION", "0.1.0" },
} };

// Kept out of SET_VARIABLES because its value is the session id, which is known only at the call.
constexpr std::string_view TERMINAL_ID_VARIABLE = "LOOMDECK_TERMINAL";

// Package-manager prefixes and agent credentials or model overrides of the
// application's own launch would otherwise leak into every tool the user
// starts in a terminal, and so would our own secrets: the bridge token
// opens every session to whoever reads it, and the voice key is billed.
constexpr std::array<char const*, 12> REMOVED_VARIABLES {
    "npm_config_prefix",
    "NPM_CONFIG_PREFIX",
    "ANTHROPIC_API_KEY",
    "ANTHROPIC_BASE_URL",
    "ANTHROPIC_MODEL",
    "ANTHROPIC_DEFAULT_HAIKU_MODEL",
    "ANTHROPIC_DEFAULT_SONNET_MODEL",
    "ANTHROPIC_DEFAULT_OPUS_MODEL",
    "CLAUDE_CODE_SUBAGENT_MODEL",
    "KIMI_API_KEY",
    "TESSALOOM_TOKEN",
    "GEMINI_API_KEY",
};

// An entry without '=' counts as all name. The result is a view into the entry's text and must not
// outlive it.
std::string_view entry_name(std::string_view entry)
{
    auto equals = entry.find('=');
    return equals == std::string_view::npos ? entry : entry.substr(0, equals);
}

bool is_directory(std::string const& path)
{
    // stat follows symbolic links, so a link to a folder counts as one. A path that cannot be
    // examined counts as no folder.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string account_home_folder()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry {};
    passwd* found = nullptr;
    // The call also returns 0 when the uid has no entry, so `found` is tested too. pw_dir points
    // into `buffer`, and the std::string returned is a copy that outlives it.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    // No account entry at all (a container with an unknown uid): the root
    // folder is the one directory that surely exists.
    return "/";
}

bool ends_with(std::string_view text, std::string_view suffix)
{
    // The size test comes first because the unsigned subtraction would wrap for a shorter text:
    // "sh" against "zsh" stops there, while "/bin/bash" against "bash" compares from 9 - 4 = 5.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}

std::vector<std::string> current_environment()
{
    std::vector<std::string> entries;
    // `environ` itself can be null, for instance after clearenv, so it is tested along with the
    // null that ends the list.
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

std::optional<std::string> environment_value(std::vector<std::string> const& environment, std::string const& name)
{
    for (auto const& entry : environment) {
        // The size test passes over a bare name with no '='. For "SHELL=/bin/zsh" the value starts
        // at 5 + 1 = 6. If a name occurs twice, the first entry wins.
        if (entry_name(entry) == name && entry.size() > name.size())
            return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

std::optional<std::string> login_shell()
{
    // getpwuid_r: the plain getpwuid shares one buffer with any other caller.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_shell
        || found->pw_shell[0] != '/')
        return std::nullopt;
    return std::string(found->pw_shell);
}

std::string choose_shell(std::optional<std::string> const& shell, std::vector<std::string> const& environment,
    std::optional<std::string> const& login)
{
    // A given shell is returned as it is; the UTF-8 tests below apply to the two fallbacks only.
    if (shell)
        return *shell;
    auto from_environment = environment_value(environment, "SHELL");
    if (from_environment && g_utf8_validate(from_environment->data(), static_cast<gssize>(from_environment->size()), nullptr))
        return *from_environment;
    if (login && g_utf8_validate(login->data(), static_cast<gssize>(login->size()), nullptr))
        return *login;
    return "/bin/sh";
}

std::vector<std::string> shell_arguments(std::string const& shell)
{
    // "/bin/zsh" and "/bin/bash" match, and so would "/bin/rbash"; "/bin/sh" and "/bin/dash" start
    // without arguments.
    if (ends_with(shell, "zsh") || ends_with(shell, "bash"))
        return { "-l", "-i" };
    return {};
}

std::vector<std::string> session_environment(std::vector<std::string> const& environment, std::string const& session_id)
{
    // Whole names are compared, case included, so TERMINFO survives although TERM is replaced.
    auto is_replaced = [](std::string_view name) {
        if (name == TERMINAL_ID_VARIABLE)
            return true;
        for (auto const& variable : SET_VARIABLES)
            if (name == variable.name)
                return true;
        for (auto const* removed : REMOVED_VARIABLES)
            if (name == removed)
                return true;
        return false;
    };
    std::vector<std::string> result;
    result.reserve(environment.size() + SET_VARIABLES.size());
    for (auto const& entry : environment)
        if (!is_replaced(entry_name(entry)))
            result.push_back(entry);
    // Appended after the filter, so the child sees one entry for each of these names: TERM=dumb
    // and LANG=C become LANG=C, TERM=xterm-256color and so on.
    for (auto const& variable : SET_VARIABLES)
        result.push_back(std::string(variable.name) + "=" + variable.value);
    result.push_back(std::string(TERMINAL_ID_VARIABLE) + "=" + session_id);
    return result;
}

std::string choose_working_directory(std::optional<std::string> const& cwd, std::vector<std::string> const& child_environment)
{
    if (cwd && is_directory(*cwd))
        return *cwd;
    if (auto home = environment_value(child_environment, "HOME"))
        return *home;
    return account_home_folder();
}

ShellLaunch plan_shell_launch(std::optional<std::string> const& shell, std::optional<std::string> const& cwd,
    std::vector<std::string> const& environment, std::string const& session_id)
{
    ShellLaunch launch;
    // `login` is left to its default argument, so the password database is read on each call, even
    // when `shell` is given.
    launch.program = choose_shell(shell, environment);
    launch.arguments.push_back(launch.program);
    for (auto& argument : shell_arguments(launch.program))
        launch.arguments.push_back(std::move(argument));
    launch.environment = session_environment(environment, session_id);
    // Must come after the environment is built: HOME is looked up there, and the list is empty
    // until then.
    launch.working_directory = choose_working_directory(cwd, launch.environment);
    return launch;
}
