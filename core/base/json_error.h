#pragma once

// The text of a JSON library error as a user reads it.

#include <string>

// "[json.exception.parse_error.101] parse error at line 2, ..." without the
// bracketed tag, which is noise to a user.
std::string json_error_text(std::string what);
