#pragma once

// A program run to its end on the main loop, with an argument vector (never
// through a shell): the call returns at once, and `done` runs later on the
// main loop with what the program printed and how it ended. The one way the
// core runs a short-lived helper program (git for worktrees, ssh for a
// host's small steps), so that none of them can stall the terminals.

#include "base/result.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ChildOutput {
    int exit_code = -1; // -1 when the program ended by a signal.
    std::string out;
    std::string err;
};

struct ChildRun {
    std::vector<std::string> argv; // argv[0] is looked up on PATH.
    std::string folder; // Where it runs; empty: our own folder.
    std::vector<std::pair<std::string, std::string>> set_environment;
    std::vector<std::string> unset_environment;
    // Its standard input; none: /dev/null.
    std::optional<std::string> input;
    // In a session of its own, without our controlling terminal: a program
    // that would ask for a password there (ssh) cannot, and fails instead.
    bool own_session = false;
};

// `done` gets an error only when the program could not start ("could not
// be started: …") or its output could not be read ("could not be read: …");
// a program that ran and failed is a ChildOutput with its exit code, and one
// that ended without reading all its input is an answer too. `done` always
// runs exactly once, and never before run_child returns.
void run_child(ChildRun run, std::function<void(Result<ChildOutput>)> done);
