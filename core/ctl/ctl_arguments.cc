/*
 * Turns the words of a command line into a checked CtlInvocation, and that into the JSON args of a
 * request. Parsing has two passes: the first sorts arguments into words, global options and verb
 * options, since options may come before the verb; the second finds the verb and checks everything
 * against its table row. The later functions read option values again without handling errors, so
 * they rely on an invocation that parse_ctl_arguments accepted.
 */
#include "ctl/ctl_arguments.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr std::uint64_t DEFAULT_WAIT_TIMEOUT_MS = 30'000;
// A day: longer waits are a typo, and the milliseconds must fit anywhere.
constexpr double MAX_WAIT_SECONDS = 86'400;

CtlOption const* find_option(CtlVerbSpec const& verb, std::string_view name)
{
    for (auto const& option : verb.options)
        if (option.name == name)
            return &option;
    return nullptr;
}

// Whether some verb takes `name` as a flag, which has no value to read.
bool is_flag_option(std::string_view name)
{
    // Asks all verbs because the verb may not be known yet, as in "--yes install claude". An
    // option name must therefore be a flag in every verb that has it, or in none.
    for (auto const& verb : ctl_verbs())
        if (auto const* option = find_option(verb, name); option && option->is_flag())
            return true;
    return false;
}

// Digits only, so signs and spaces fail. At most nine of them, 999999999, means stoull cannot
// overflow.
Result<std::uint64_t> whole_number(std::string const& option, std::string const& text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return Error { option + " needs a whole number, not \"" + text + "\"" };
    return std::stoull(text);
}

Result<double> seconds(std::string const& option, std::string const& text)
{
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // `*end` catches trailing text: "5s" stops at the s. strtod also reads "inf" and "nan", which
    // isfinite turns away.
    if (text.empty() || !end || *end || !std::isfinite(value) || value < 0 || value > MAX_WAIT_SECONDS)
        return Error { option + " needs a number of seconds from 0 to 86400, not \"" + text + "\"" };
    return value;
}

Status check_option_value(std::string const& option, std::string const& value)
{
    if (option == "--lines") {
        auto lines = whole_number(option, value);
        if (!lines)
            return lines.release_error();
    } else if (option == "--timeout") {
        auto timeout = seconds(option, value);
        if (!timeout)
            return timeout.release_error();
    } else if (value.empty() && !is_flag_option(option)) {
        // Flags are stored with an empty value, so they must be let through here.
        return Error { option + " needs a value that is not empty" };
    }
    return ok();
}


}

Result<CtlInvocation> parse_ctl_arguments(std::vector<std::string> const& arguments)
{
    CtlInvocation invocation;
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> verb_options;
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        // A lone "-" is an ordinary word, and after "--" so is everything else, even "--json".
        if (options_ended || argument == "-" || !argument.starts_with("-")) {
            words.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        std::optional<std::string> attached;
        if (auto equals = argument.find('='); equals != std::string::npos) {
            attached = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
        }
        if (argument == "--json" || argument == "--raw" || argument == "--help" || argument == "-h") {
            if (attached)
                return Error { argument + " takes no value" };
            if (argument == "--json")
                invocation.json = true;
            else if (argument == "--raw")
                invocation.raw = true;
            else
                invocation.verb = find_ctl_verb("help");
            continue;
        }
        std::string value;
        if (is_flag_option(argument)) {
            if (attached)
                return Error { argument + " takes no value" };
        } else if (attached) {
            value = *attached;
        } else if (i + 1 < arguments.size()) {
            // Takes the next argument whatever it looks like: "--lines -3" yields "-3", which
            // whole_number then rejects by name.
            value = arguments[++i];
        } else {
            return Error { argument + " needs a value" };
        }
        if (argument == "--url")
            invocation.url = value;
        else
            verb_options.emplace_back(argument, value);
    }

    // Returns before the second pass, so "read --help" succeeds without a TARGET and leaves
    // positionals and options empty.
    if (invocation.verb) // --help wins over everything else.
        return invocation;
    if (words.empty())
        return Error { "which verb? (tessaloom ctl --help lists them)" };
    invocation.verb = find_ctl_verb(words.front());
    if (!invocation.verb)
        return Error { "unknown verb \"" + words.front() + "\" (tessaloom ctl --help lists them)" };
    auto const& verb = *invocation.verb;
    // From here on `words` holds only positionals, so its indexes match those of the verb's row.
    words.erase(words.begin());

    for (auto const& [option, value] : verb_options) {
        if (!find_option(verb, option))
            return Error { std::string(verb.name) + " has no option " + option + " (put -- before a text that starts with -)" };
        if (auto checked = check_option_value(option, value); !checked)
            return checked.release_error();
        // A repeated option keeps its last value, though each value was checked.
        invocation.options[option] = value;
    }
    // The count of words given is also the index of the first one missing: "run 1" has one word,
    // so it reports positionals[1], COMMAND.
    if (words.size() < verb.positionals.size())
        return Error { std::string(verb.name) + " needs " + std::string(verb.positionals[words.size()]) };
    // Also the index of the first surplus word: "run 1 make check" has three words where two fit,
    // so words[2], "check", is named.
    auto most = verb.positionals.size() + verb.optional_positionals.size();
    if (words.size() > most)
        return Error { std::string(verb.name) + " takes " + (most > verb.positionals.size() ? "at most " : "") + std::to_string(most)
            + " argument" + (most == 1 ? "" : "s") + "; unexpected \"" + words[most] + "\""
            + " (quote a text that has spaces)" };
    for (std::size_t i = 0; i < verb.positionals.size(); ++i) {
        if (verb.positionals[i] == "TARGET" && words[i].empty())
            return Error { std::string(verb.name) + " needs a TARGET that is not empty" };
    }
    if (verb.verb == CtlVerb::Wait && !invocation.options.contains("--for"))
        return Error { "wait needs --for TEXT" };
    // Reading words[0] and words[1] relies on the verb's row listing two required positionals,
    // which the count check above then enforces. The rows of completion and settings need at least
    // one for the same reason.
    if (verb.verb == CtlVerb::Hooks && words[0] != "install" && words[0] != "uninstall")
        return Error { "hooks can install or uninstall, not \"" + words[0] + "\"" };
    if (verb.verb == CtlVerb::Hooks && words[1] != "claude" && words[1] != "codex" && words[1] != "gemini")
        return Error { "hooks are available for claude, codex and gemini, not \"" + words[1] + "\"" };
    if (verb.verb == CtlVerb::Spawn && invocation.options.contains("--base") && !invocation.options.contains("--worktree"))
        return Error { "--base is the base of a new worktree: give --worktree NAME too" };
    if (auto agent = invocation.options.find("--agent");
        agent != invocation.options.end() && agent->second != "claude" && agent->second != "codex" && agent->second != "gemini")
        return Error { "--agent must be claude, codex or gemini" };
    if (verb.verb == CtlVerb::Completion && words[0] != "bash" && words[0] != "zsh")
        return Error { "completion is available for bash and zsh, not \"" + words[0] + "\"" };
    if (verb.verb == CtlVerb::Settings) {
        if (words[0] != "get" && words[0] != "set")
            return Error { "settings can get or set, not \"" + words[0] + "\"" };
        // The second and third words are optional in number only up to here: set needs KEY and
        // VALUE, while get may stand alone or with one KEY.
        if (words[0] == "set" && words.size() < 3)
            return Error { std::string("settings set needs ") + (words.size() < 2 ? "KEY and VALUE" : "VALUE") };
        if (words[0] == "get" && words.size() > 2)
            return Error { "settings get takes at most one KEY; unexpected \"" + words[2] + "\"" };
    }
    invocation.positionals = std::move(words);
    return invocation;
}

std::uint64_t ctl_wait_timeout_ms(CtlInvocation const& invocation)
{
    auto found = invocation.options.find("--timeout");
    if (found == invocation.options.end())
        return DEFAULT_WAIT_TIMEOUT_MS;
    // The value passed `seconds` during parsing, so the dereference holds. "0.25" becomes 250;
    // rounding keeps a product just under a whole millisecond from losing one.
    return static_cast<std::uint64_t>(std::llround(*seconds("--timeout", found->second) * 1000));
}

Json ctl_request_args(CtlInvocation const& invocation)
{
    Json args = Json::object();
    auto const& verb = *invocation.verb;
    static std::map<std::string_view, char const*> const positional_keys {
        { "TARGET", "target" }, { "NEW_NAME", "newName" }, { "TEXT", "text" }, { "COMMAND", "command" } };
    // Covers only required positionals whose name has a key, so the words of hooks give no args.
    // For help the positionals are empty and the loop does not run.
    for (std::size_t i = 0; i < invocation.positionals.size() && i < verb.positionals.size(); ++i)
        if (auto key = positional_keys.find(verb.positionals[i]); key != positional_keys.end())
            args[key->second] = invocation.positionals[i];
    for (auto const& [option, value] : invocation.options) {
        // --lines becomes a JSON number, the other options strings under their name without the
        // dashes ("--cwd" gives "cwd"). Flags are left out, and --timeout is sent only as
        // timeoutMs below.
        if (option == "--lines")
            args["lines"] = *whole_number(option, value);
        else if (option != "--timeout" && !is_flag_option(option))
            args[option.substr(2)] = value;
    }
    if (verb.verb == CtlVerb::Wait)
        args["timeoutMs"] = ctl_wait_timeout_ms(invocation);
    return args;
}
