/*
 * Turns the text of an HTTP request head into an HttpRequest and answers lookups on it. A caller
 * first uses http_head_length to learn whether the whole head has arrived, then hands the head to
 * parse_http_request. The query is stored undecoded and is only split and percent-decoded in
 * query_parameter, so an encoded "&" or "=" can't be taken for a separator.
 */
#include "bridge/http_request.h"

#include <algorithm>
#include <cctype>

namespace {

std::string to_lower(std::string_view text)
{
    std::string lower(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes "a%2Fb+c" to "a/b c". A "%" without two hex digits behind it stays as it is, so "%zz"
// and a trailing "%4" come out unchanged.
std::string percent_decode(std::string_view text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i] == '+' ? ' ' : text[i]);
    }
    return decoded;
}

}

std::optional<std::string> HttpRequest::header(std::string const& lower_case_name) const
{
    auto found = headers.find(lower_case_name);
    if (found == headers.end())
        return std::nullopt;
    return found->second;
}

// The first match wins: "a=1&a=2" gives "1" for a. A key without "=" counts as present with an
// empty value, unlike a missing key, which gives nullopt.
std::optional<std::string> HttpRequest::query_parameter(std::string_view name) const
{
    std::string_view rest = query;
    while (!rest.empty()) {
        auto end = rest.find('&');
        auto pair = rest.substr(0, end);
        auto equals = pair.find('=');
        auto key = percent_decode(pair.substr(0, equals));
        if (key == name)
            return equals == std::string_view::npos ? std::string() : percent_decode(pair.substr(equals + 1));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::size_t http_head_length(std::string_view bytes)
{
    auto end = bytes.find("\r\n\r\n");
    return end == std::string_view::npos ? 0 : end + 4;
}

Result<HttpRequest> parse_http_request(std::string_view head)
{
    HttpRequest request;
    auto line_end = head.find("\r\n");
    if (line_end == std::string_view::npos)
        return Error { "malformed request line" };
    auto request_line = head.substr(0, line_end);
    auto first_space = request_line.find(' ');
    // Without a first space, npos + 1 wraps to 0 and this search finds nothing either, so the
    // check below covers both cases.
    auto second_space = request_line.find(' ', first_space + 1);
    if (first_space == std::string_view::npos || second_space == std::string_view::npos)
        return Error { "malformed request line" };
    request.method = std::string(request_line.substr(0, first_space));
    auto target = request_line.substr(first_space + 1, second_space - first_space - 1);
    if (target.empty() || target.front() != '/')
        return Error { "malformed request target" };
    auto query_start = target.find('?');
    request.path = std::string(target.substr(0, query_start));
    if (query_start != std::string_view::npos)
        request.query = std::string(target.substr(query_start + 1));

    auto rest = head.substr(line_end + 2);
    while (!rest.empty()) {
        auto end = rest.find("\r\n");
        auto line = rest.substr(0, end);
        if (line.empty())
            break;
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return Error { "malformed header line" };
        // Splits at the first colon only, so "Host: localhost:80" keeps its port. A repeated
        // header overwrites the earlier value.
        request.headers[to_lower(trim(line.substr(0, colon)))] = std::string(trim(line.substr(colon + 1)));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 2);
    }
    return request;
}
