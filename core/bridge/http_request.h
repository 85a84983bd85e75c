#pragma once

// The head of one HTTP/1.1 request, as the bridge server reads it.

#include "base/result.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

struct HttpRequest {
    std::string method;
    std::string path;  // Without the query.
    std::string query; // Without the "?".
    std::map<std::string, std::string> headers; // Names in lower case.

    std::optional<std::string> header(std::string const& lower_case_name) const;
    // The percent-decoded value of `name` in the query, if present.
    std::optional<std::string> query_parameter(std::string_view name) const;
};

// Bytes of the head including the blank line, or 0 while it is incomplete.
std::size_t http_head_length(std::string_view bytes);

Result<HttpRequest> parse_http_request(std::string_view head);
