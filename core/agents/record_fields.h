#pragma once

// How the locators read the few keys they rely on in the agents' JSON
// records. A record that lacks a key, or holds a value of another type, is
// read the same lenient way everywhere.

#include "json.h"
#include "result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Parses one record with strict UTF-8; a discarded value when it is not JSON.
Json parse_record(std::string_view text);

// Parses a document that must be JSON; the error is the parser's text, with
// any invalid byte it quotes from the input written as \xNN so the text can
// travel to the page.
Result<Json> parse_document(std::string_view text);

// The member `key` of `record` when `record` is an object and the member is a
// string.
std::string const* string_field(Json const& record, char const* key);

// The member `key` when it is a JSON integer within the signed 64-bit range;
// 0 otherwise (missing, text, fractional, too large).
std::int64_t integer_field_or_zero(Json const& record, char const* key);

// Agents write folder paths with and without a trailing slash; both name the
// same folder. A path made only of slashes becomes empty.
std::string_view without_trailing_slashes(std::string_view path);
