#pragma once

// Repairs applied to JSON text that arrives from outside before it is parsed,
// so that text every browser's JSON.parse accepts parses here too.

#include <optional>
#include <string>
#include <string_view>

// `text` with each \uXXXX escape of a surrogate that is not half of a valid
// pair written as \ufffd instead, or nothing when there is none to replace.
// Escapes are recognised anywhere a backslash starts one; outside strings
// a backslash is a syntax error whatever follows it.
std::optional<std::string> replace_lone_surrogate_escapes(std::string_view text);
