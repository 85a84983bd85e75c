#pragma once

// UTF-8 checks and repairs for text that comes from the file system: file
// names and file contents may hold any bytes, but everything the page gets
// must be valid UTF-8.

#include <string>
#include <string_view>

// True when `bytes` is valid UTF-8. NUL is a valid character.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal invalid subsequence (the longest start of what
// could have been one valid character, or else one byte) replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The full Unicode lower-case form of valid UTF-8 text (not only ASCII).
std::string to_unicode_lower(std::string_view text);
