#include "base/environment.h"

#include <cstdio>
#include <cstdlib>
#include <glib.h>

namespace {

void append_escaped_char(std::string& out, gunichar c, char const* raw, std::size_t raw_length)
{
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    default: break;
    }
    // Control characters would make the error text unreadable in a log line.
    if (g_unichar_iscntrl(c)) {
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
        out += escaped;
        return;
    }
    out.append(raw, raw_length);
}

// The value in double quotes. Valid characters stay as they are; every byte
// that does not belong to a valid UTF-8 sequence becomes \xHH, so the text is
// valid UTF-8 and still shows exactly which bytes were wrong.
std::string quote_bytes(std::string const& value)
{
    std::string out = "\"";
    char const* position = value.data();
    char const* const end = value.data() + value.size();
    while (position < end) {
        char const* valid_end = nullptr;
        g_utf8_validate_len(position, end - position, &valid_end);
        while (position < valid_end) {
            char const* next = g_utf8_next_char(position);
            append_escaped_char(out, g_utf8_get_char(position), position, next - position);
            position = next;
        }
        if (position < end) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(*position));
            out += escaped;
            ++position;
        }
    }
    out += '"';
    return out;
}

}

Result<std::string> read_environment_variable(char const* name)
{
    char const* value = std::getenv(name);
    if (!value)
        return Error::missing_environment_variable();
    std::string text = value;
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr))
        return Error { "environment variable was not valid unicode: " + quote_bytes(text) };
    return text;
}

Result<std::string> read_home_folder()
{
    return read_environment_variable("HOME");
}
