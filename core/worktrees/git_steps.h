#pragma once

// Continuation style for a chain of git runs: each step names the folder,
// git's arguments and what to do with the output. When git cannot run at
// all the chain's `fail` gets the error, so every chain ends in exactly one
// answer, whichever step goes wrong.

#include "worktrees/git_run.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

inline void git_step(std::string const& folder, std::vector<std::string> arguments, std::function<void(Error)> fail,
    std::function<void(GitOutput)> next)
{
    run_git(folder, std::move(arguments), [fail = std::move(fail), next = std::move(next)](Result<GitOutput> output) {
        if (!output)
            fail(output.release_error());
        else
            next(std::move(output).value());
    });
}

// The lines of git's output without their line feeds; an empty output has none.
std::vector<std::string> output_lines(std::string const& text);
// The fields of a -z output.
std::vector<std::string> nul_fields(std::string const& text);
// The text without its trailing line feed.
std::string trimmed(std::string const& text);
