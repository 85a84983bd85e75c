#pragma once

// Reading environment variables the way the file services, the state store
// and the agent locators all report them: a missing variable and one that is
// not UTF-8 are errors with fixed texts.

#include "base/result.h"

#include <string>

// The value of `name`, or "environment variable not found", or
// "environment variable was not valid unicode: " followed by the value quoted,
// with every byte that is not UTF-8 escaped as \xHH.
Result<std::string> read_environment_variable(char const* name);

// The home folder from "HOME", with the errors above.
Result<std::string> read_home_folder();
