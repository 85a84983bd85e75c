/*
 * Maps each agent to its command word, title and settings file, and both builds and recognises the
 * shell command its hook runs. hook_shell_command and is_loomdeck_hook_command share one format,
 * the program, then " ctl hook ", then the agent's word, so a change to one needs the same change
 * in the other. Nothing is cached: settings paths are worked out from the environment at each
 * call.
 */
#include "agent_hooks/hook_agent.h"
#include "base/environment.h"

#include <cstdlib>

namespace {

// A variable set to the empty string counts as unset, so the fallback under the home folder is
// used.
std::filesystem::path folder_from(char const* variable, std::filesystem::path const& home, char const* fallback)
{
    if (char const* value = std::getenv(variable); value && *value)
        return value;
    return home / fallback;
}

// Accepts only characters that a shell takes literally. Empty text is refused because, unquoted,
// it would vanish from the command line.
bool is_plain_shell_word(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.'
            || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@';
        if (!plain)
            return false;
    }
    return true;
}

}

std::string_view hook_agent_word(HookAgent agent)
{
    switch (agent) {
    case HookAgent::Claude:
        return "claude";
    case HookAgent::Codex:
        return "codex";
    case HookAgent::Gemini:
        return "gemini";
    }
    return "";
}

std::string_view hook_agent_title(HookAgent agent)
{
    switch (agent) {
    case HookAgent::Claude:
        return "Claude Code";
    case HookAgent::Codex:
        return "Codex";
    case HookAgent::Gemini:
        return "Gemini CLI";
    }
    return "";
}

std::optional<HookAgent> hook_agent_named(std::string_view word)
{
    for (auto agent : ALL_HOOK_AGENTS)
        if (hook_agent_word(agent) == word)
            return agent;
    return std::nullopt;
}

Result<std::filesystem::path> hook_settings_file(HookAgent agent)
{
    auto home = read_home_folder();
    if (!home)
        return home.release_error();
    switch (agent) {
    case HookAgent::Claude:
        return folder_from("CLAUDE_CONFIG_DIR", *home, ".claude") / "settings.json";
    case HookAgent::Codex:
        return folder_from("CODEX_HOME", *home, ".codex") / "config.toml";
    case HookAgent::Gemini:
        return std::filesystem::path(*home) / ".gemini" / "settings.json";
    }
    return Error { "unknown agent" };
}

std::string hook_shell_command(std::string const& program, HookAgent agent)
{
    std::string quoted;
    if (is_plain_shell_word(program)) {
        quoted = program;
    } else {
        quoted = "'";
        // Inside single quotes only the quote itself is special, so each one closes the string,
        // adds an escaped quote and opens it again: /it's/x becomes '/it'\''s/x'.
        for (char c : program)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
    }
    return quoted + " ctl hook " + std::string(hook_agent_word(agent));
}

bool names_tessaloom(std::string_view program)
{
    auto slash = program.rfind('/');
    auto name = slash == std::string_view::npos ? program : program.substr(slash + 1);
    return name == "tessaloom";
}

bool is_loomdeck_hook_command(std::string_view command, HookAgent agent)
{
    while (!command.empty() && (command.back() == ' ' || command.back() == '\t'))
        command.remove_suffix(1);
    std::string suffix = " ctl hook " + std::string(hook_agent_word(agent));
    // The suffix must end the command, so a line that goes on with "&& ..." is not ours.
    if (!command.ends_with(suffix))
        return false;
    auto program = command.substr(0, command.size() - suffix.size());
    while (!program.empty() && program.front() == ' ')
        program.remove_prefix(1);
    // Only the outer quotes come off; an inner '\'' stays as it is, which does no harm in a
    // folder's name because names_tessaloom looks only behind the last slash.
    if (program.size() >= 2 && (program.front() == '\'' || program.front() == '"') && program.back() == program.front())
        program = program.substr(1, program.size() - 2);
    return names_tessaloom(program);
}

Result<std::string> own_executable()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return Error { "cannot find this program's own path: " + error.message() };
    return path.string();
}
