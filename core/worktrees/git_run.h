#pragma once

// The user's `git`, run with an argument vector (never through a shell) on
// the main loop: the call returns at once and `done` runs later on the main
// loop with what git printed and how it ended, so a slow repository never
// stalls the terminals. Every run reads /dev/null, never prompts for a
// password, never opens an editor and speaks C-locale English, whose texts
// the callers read.

#include "base/result.h"

#include <functional>
#include <string>
#include <vector>

struct GitOutput {
    int exit_code = -1; // -1 when git ended by a signal.
    std::string out;
    std::string err;

    bool succeeded() const { return exit_code == 0; }
    // git's own words for a failure: its first "fatal:" or "error:" line,
    // else its first line that is not empty, from the errors then the output.
    std::string first_line() const;
};

using GitDone = std::function<void(Result<GitOutput>)>;

// Runs `git <arguments>` in `folder`. `done` gets an error only when git
// could not run at all (missing, or the folder is gone); a git that ran and
// failed is a GitOutput with its exit code. `done` always runs exactly once,
// and never before run_git returns.
void run_git(std::string const& folder, std::vector<std::string> arguments, GitDone done);
