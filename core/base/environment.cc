#include "base/environment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <glib.h>
#include <sstream>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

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

// Where the environment the process started with lies, from fields 50 and 51
// of /proc/self/stat (counted after the command's name, which may itself hold
// blanks and parentheses); empty when it cannot be read.
std::pair<std::uintptr_t, std::uintptr_t> initial_environment_block()
{
    std::ifstream file("/proc/self/stat");
    std::stringstream text;
    text << file.rdbuf();
    auto stat = text.str();
    auto name_end = stat.rfind(')');
    if (name_end == std::string::npos)
        return { 0, 0 };
    std::istringstream fields(stat.substr(name_end + 1));
    std::vector<std::string> values;
    for (std::string value; fields >> value;)
        values.push_back(value);
    // values[0] is field 3, the state.
    constexpr std::size_t ENV_START = 50 - 3, ENV_END = 51 - 3;
    if (values.size() <= ENV_END)
        return { 0, 0 };
    return { std::stoull(values[ENV_START]), std::stoull(values[ENV_END]) };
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

std::optional<std::string> take_environment_secret(char const* name)
{
    std::string prefix = std::string(name) + "=";
    std::optional<std::string> value;
    std::vector<char*> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0)
            continue;
        entries.push_back(*entry);
        if (!value) // getenv's choice: the first.
            value = std::string(*entry + prefix.size());
    }
    if (entries.empty())
        return std::nullopt;
    ::unsetenv(name);
    // Only the block the process started with is ours to overwrite; a value
    // set later lives in memory the C library owns, and /proc never shows it.
    auto [start, end] = initial_environment_block();
    for (char* entry : entries) {
        auto address = reinterpret_cast<std::uintptr_t>(entry);
        if (address >= start && address < end)
            std::memset(entry, 0, std::min<std::size_t>(std::strlen(entry), end - address));
    }
    if (value && value->empty())
        return std::nullopt;
    return value;
}

Status forbid_process_inspection()
{
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return Error::from_errno("prctl(PR_SET_DUMPABLE)");
    return ok();
}
