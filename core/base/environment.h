#pragma once

// Reading environment variables the way the file services, the state store
// and the agent locators all report them: a missing variable and one that is
// not UTF-8 are errors with fixed texts.

#include "base/result.h"

#include <optional>
#include <string>

// The value of `name`, or "environment variable not found", or
// "environment variable was not valid unicode: " followed by the value quoted,
// with every byte that is not UTF-8 escaped as \xHH.
Result<std::string> read_environment_variable(char const* name);

// The home folder from "HOME", with the errors above.
Result<std::string> read_home_folder();

// Takes a secret out of this process's environment: its value (nothing when
// it is unset or empty), after which the variable is gone from `environ`, and
// so from every process started later, and its bytes are overwritten where
// the kernel shows the environment the process started with
// (/proc/<pid>/environ). Call it before any other thread runs: the
// environment has no lock.
std::optional<std::string> take_environment_secret(char const* name);

// Keeps other processes of the same user from reading this one's memory,
// environment and open files through /proc or ptrace, and from core dumps
// (PR_SET_DUMPABLE). Programs it starts are dumpable again.
Status forbid_process_inspection();
