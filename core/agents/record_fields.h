#pragma once

// How the locators read the few keys they rely on in the agents' JSON
// records. A record that lacks a key, or holds a value of another type, is
// read the same lenient way everywhere.

#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// Reads only the top-level members named in `keys` of one JSON line, with the
// same strict checks as a full parse but without building the document: the
// history files hold a thousand lines per mebibyte and a poll may walk them
// all. Null when the text is not JSON. A member holding an object or array is
// kept as an empty object, which no caller takes for a string or integer. A
// line that is JSON but not an object gives an empty object.
std::optional<Json> parse_record_fields(std::string_view text, std::initializer_list<std::string_view> keys);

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
