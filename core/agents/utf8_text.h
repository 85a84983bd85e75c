#pragma once

// UTF-8 checks for bytes that come from other programs' files: the agents'
// stores are read, never trusted, and everything answered to the page must be
// valid UTF-8 because the reply is JSON text.

#include <string>
#include <string_view>

bool is_valid_utf8(std::string_view bytes);

// Replaces every invalid sequence (its longest valid-looking prefix, as the
// Unicode standard recommends) with U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Keeps valid sequences and writes every byte of an invalid one as \xNN, so a
// value that is not text can still be named in an error.
std::string escape_invalid_utf8(std::string_view bytes);
