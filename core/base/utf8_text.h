#pragma once

// UTF-8 checks for bytes that come from files and other programs (folder
// listings, file contents, the agents' stores): everything answered to the
// page must be valid UTF-8 because the reply is JSON text. NUL is valid, and
// one U+FFFD replaces one maximal invalid subsequence, as the Unicode
// standard recommends and the page's own TextDecoder does.

#include <cstddef>
#include <string>
#include <string_view>

// The one table of well-formed sequences, shared with the streaming decoder.
struct Utf8Sequence {
    enum class Kind { Valid, Invalid, Truncated };
    Kind kind;
    // Valid: the sequence's length. Invalid: the length of its maximal
    // subpart, at least 1, which is what one U+FFFD replaces. Truncated: the
    // bytes seen, all valid so far, when the input ended inside the sequence.
    std::size_t length;
};

// Classifies the sequence that starts at `position` (which must be inside `bytes`).
Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t position);

// Length of the leading part of `bytes` that is valid UTF-8, up to the first
// invalid or truncated sequence.
std::size_t valid_utf8_prefix_length(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Replaces every invalid sequence (its longest valid-looking prefix, as the
// Unicode standard recommends) with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Keeps valid sequences and writes every byte of an invalid one as \xNN, so a
// value that is not text can still be named in an error.
std::string escape_invalid_utf8(std::string_view bytes);

// Full Unicode lower case (not just ASCII), for sorting names.
std::string to_unicode_lower(std::string_view text);
