/*
 * Holds the constant table that describes each verb of the command line, and finds a row by name.
 * The small arrays at the top are the word and option lists that the rows of VERBS point to;
 * ctl_verbs hands out the whole table and find_ctl_verb a single row. Nothing is copied or changed
 * at run time, so the spans and pointers stay valid for the whole program.
 */
#include "ctl/ctl_verbs.h"

#include <array>

namespace {

// These lists need names of their own because a span does not own what it points to; a list
// written inside a row would be gone once the row was built.
constexpr std::string_view TARGET[] = { "TARGET" };
constexpr std::string_view TARGET_NEW_NAME[] = { "TARGET", "NEW_NAME" };
constexpr std::string_view TARGET_TEXT[] = { "TARGET", "TEXT" };
constexpr std::string_view TARGET_COMMAND[] = { "TARGET", "COMMAND" };
constexpr std::string_view SHELL[] = { "SHELL" };
constexpr std::string_view ACTION_AGENT[] = { "ACTION", "AGENT" };
constexpr std::string_view AGENT[] = { "AGENT" };
constexpr std::string_view ACTION[] = { "ACTION" };
constexpr std::string_view KEY_VALUE[] = { "KEY", "VALUE" };

constexpr CtlOption SPAWN_OPTIONS[] = { { "--name", "NAME" }, { "--cwd", "DIR" }, { "--worktree", "NAME" }, { "--base", "REF" },
    { "--agent", "AGENT" }, { "--host", "HOST" } };
constexpr CtlOption READ_OPTIONS[] = { { "--lines", "N" } };
constexpr CtlOption WAIT_OPTIONS[] = { { "--for", "TEXT" }, { "--timeout", "SECONDS" } };
// The empty value name makes is_flag() true, so --yes takes no value, unlike the options above.
constexpr CtlOption HOOKS_OPTIONS[] = { { "--yes", "" } };

constexpr std::span<std::string_view const> no_positionals {};
constexpr std::span<CtlOption const> no_options {};

// The array takes its length from the rows, so adding one needs no count. The bool after the
// example is asks_the_page. It is false for "hook" although its summary speaks of telling the
// page, since run_agent_hook makes that request itself. Only "settings" fills the last field:
// ACTION is required and KEY and VALUE may follow, which lets `settings get` stand alone.
constexpr std::array VERBS {
    CtlVerbSpec { CtlVerb::List, "list", no_positionals, no_options,
        "list the terminals: index, name, id; * marks the focused one", "tessaloom ctl list", true },
    CtlVerbSpec { CtlVerb::Spawn, "spawn", no_positionals, SPAWN_OPTIONS,
        "open a terminal (in the project folder, DIR, or a new git worktree on the branch loomdeck/NAME from REF) and print its id; "
        "--agent starts claude, codex or gemini in it; "
        "--host opens it on another machine (an ssh Host alias or [user@]host[:port])",
        "tessaloom ctl spawn --worktree fix-login --agent claude", true },
    CtlVerbSpec { CtlVerb::Focus, "focus", TARGET, no_options, "raise a terminal and focus it", "tessaloom ctl focus tests", true },
    CtlVerbSpec { CtlVerb::Rename, "rename", TARGET_NEW_NAME, no_options, "rename a terminal", "tessaloom ctl rename 2 server", true },
    CtlVerbSpec { CtlVerb::Close, "close", TARGET, no_options, "close a terminal and end its shell", "tessaloom ctl close server", true },
    CtlVerbSpec { CtlVerb::Send, "send", TARGET_TEXT, no_options, "type text into a terminal without pressing Enter",
        "tessaloom ctl send tests 'git status'", true },
    CtlVerbSpec { CtlVerb::Run, "run", TARGET_COMMAND, no_options, "type a command and press Enter",
        "tessaloom ctl run tests 'make check'", true },
    CtlVerbSpec { CtlVerb::Enter, "enter", TARGET, no_options, "press Enter", "tessaloom ctl enter tests", true },
    CtlVerbSpec { CtlVerb::Read, "read", TARGET, READ_OPTIONS, "print the last N complete lines of output (default 20)",
        "tessaloom ctl read \"$LOOMDECK_TERMINAL\" --lines 5", true },
    CtlVerbSpec { CtlVerb::Wait, "wait", TARGET, WAIT_OPTIONS,
        "wait until TEXT is in the terminal's recent output (default timeout 30 s); print its line",
        "tessaloom ctl wait tests --for 'passed' --timeout 120", true },
    CtlVerbSpec { CtlVerb::Attention, "attention", no_positionals, no_options, "list the terminals that wait for you",
        "tessaloom ctl attention", true },
    CtlVerbSpec { CtlVerb::Settings, "settings", ACTION, no_options,
        "get the settings (or one KEY), or set KEY to VALUE (JSON when it parses, else text); needs no running Loomdeck",
        "tessaloom ctl settings set terminal.fontSize 15", false, KEY_VALUE },
    CtlVerbSpec { CtlVerb::Hooks, "hooks", ACTION_AGENT, HOOKS_OPTIONS,
        "install or uninstall Loomdeck's hooks in claude's, codex's or gemini's own settings; shows the change and asks first",
        "tessaloom ctl hooks install claude", false },
    CtlVerbSpec { CtlVerb::Hook, "hook", AGENT, no_options,
        "what those hooks run: tells the page about the agent's event (JSON on standard input or last); always exits 0",
        "echo '{\"hook_event_name\":\"Stop\"}' | tessaloom ctl hook claude", false },
    CtlVerbSpec { CtlVerb::Completion, "completion", SHELL, no_options, "print the completion script for bash or zsh",
        "source <(tessaloom ctl completion bash)", false },
    CtlVerbSpec { CtlVerb::Help, "help", no_positionals, no_options, "show this help", "tessaloom ctl help", false },
};

}

std::span<CtlVerbSpec const> ctl_verbs()
{
    return VERBS;
}

CtlVerbSpec const* find_ctl_verb(std::string_view name)
{
    // Compares whole names, case included, so "hook" and "hooks" stay apart and a shortened name
    // finds nothing.
    for (auto const& verb : VERBS)
        if (verb.name == name)
            return &verb;
    // Null means an unknown verb, so callers check before they use the row.
    return nullptr;
}
