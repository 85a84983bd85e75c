#pragma once

// The verbs of `tessaloom ctl`, one row each: what it takes, what it does and
// an example. Argument parsing, the help text and the shell completion are
// all read from this one table.

#include <span>
#include <string_view>

enum class CtlVerb { List, Spawn, Focus, Rename, Close, Send, Run, Enter, Read, Wait, Attention, Settings, Hooks, Hook, Completion, Help };

// An option of a verb that takes a value, such as "--lines".
struct CtlOption {
    std::string_view name;
    std::string_view value; // How the help names its value: "N", "DIR"; empty for a flag such as --yes.

    bool is_flag() const { return value.empty(); }
};

struct CtlVerbSpec {
    CtlVerb verb;
    std::string_view name;
    std::span<std::string_view const> positionals; // "TARGET", "TEXT", ...; all required.
    std::span<CtlOption const> options;
    std::string_view summary;
    std::string_view example;
    bool asks_the_page; // False for the verbs answered by the command line itself.
    // Taken after the required positionals, each only when the one before it is given.
    std::span<std::string_view const> optional_positionals = {};
};

std::span<CtlVerbSpec const> ctl_verbs();
CtlVerbSpec const* find_ctl_verb(std::string_view name);
