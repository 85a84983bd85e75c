#pragma once

// The agents keep their stores in the user's home folder. HOME is looked up
// afresh on every call, so nothing about it is cached.

#include "result.h"

#include <filesystem>

// Fails with "environment variable not found" when HOME is unset, and with
// "environment variable was not valid unicode: " and the value when it is not
// UTF-8 (invalid bytes written as \xNN, since the text goes to the page).
Result<std::filesystem::path> read_home_folder();
