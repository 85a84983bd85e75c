#pragma once

// What a new session runs: the shell, its arguments, its environment and its
// working directory, decided from the page's request and the application's
// own environment. Pure decisions, so the rules can be tested without
// starting anything.

#include <optional>
#include <string>
#include <vector>

struct ShellLaunch {
    std::string program;                  // As chosen; a name without '/' is looked up on the child's PATH.
    std::vector<std::string> arguments;   // Including argv[0], which is `program`.
    std::vector<std::string> environment; // "NAME=value" entries.
    std::string working_directory;
};

// The application's environment as "NAME=value" entries.
std::vector<std::string> current_environment();

// The user's login shell from the password database, or nothing when it
// names none.
std::optional<std::string> login_shell();

// `shell` when given, else a valid-UTF-8 SHELL of `environment`, else the
// login shell when there is one, else "/bin/sh", which every Linux system
// has (a fixed "/bin/zsh" is missing on most of them).
std::string choose_shell(std::optional<std::string> const& shell, std::vector<std::string> const& environment,
    std::optional<std::string> const& login = login_shell());

// Login, interactive arguments for zsh and bash (a plain suffix test), none otherwise.
std::vector<std::string> shell_arguments(std::string const& shell);

// The application's environment with the terminal identity set and the
// variables that would misdirect tools started in the terminal removed.
// LOOMDECK_TERMINAL names the session, so that a script in the terminal can
// act on its own terminal (one inherited from an enclosing session is replaced).
std::vector<std::string> session_environment(std::vector<std::string> const& environment, std::string const& session_id);

// `cwd` when it names an existing directory, else HOME of the child's
// environment, else the account's home folder.
std::string choose_working_directory(std::optional<std::string> const& cwd, std::vector<std::string> const& child_environment);

ShellLaunch plan_shell_launch(std::optional<std::string> const& shell, std::optional<std::string> const& cwd,
    std::vector<std::string> const& environment, std::string const& session_id);

// The value of `name` in "NAME=value" entries.
std::optional<std::string> environment_value(std::vector<std::string> const& environment, std::string const& name);
