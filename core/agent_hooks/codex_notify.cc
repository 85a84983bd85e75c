/*
 * Adds, renews or removes one `notify` entry in the text of a Codex TOML configuration and answers
 * the new text; it reads and writes no file itself. edit_codex_notify first scans for the end of
 * the top-level table and for an existing entry, then judges by the entry's value whether it is
 * Loomdeck's own. An entry of the user's is never changed: installing over it is an error, and
 * uninstalling gives the text back as it was. The scan answers byte offsets, which hold only for
 * the very text that was scanned.
 */
#include "agent_hooks/codex_notify.h"
#include "agent_hooks/hook_agent.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Uninstalling finds this line by comparing it byte for byte, so after a change of wording, lines
// already installed would no longer be recognised and would stay behind.
constexpr std::string_view COMMENT_LINE
    = "# Loomdeck: tells Loomdeck when Codex finishes a turn (tessaloom ctl hooks uninstall codex takes it out)\n";

// Where the top-level table ends (the first table header, else the end of
// the text) and the `notify = ...` entry in it, from the start of its line
// to the end of the line where its value ends.
struct TopLevel {
    std::size_t end = 0;
    std::optional<std::pair<std::size_t, std::size_t>> notify;
    // The index just after the `=`; it means something only when `notify` is set.
    std::size_t value_start = 0;
};

// The key must be followed by blanks at most and then `=`, so `notify_x = 1` does not count.
bool starts_notify_key(std::string const& text, std::size_t at)
{
    constexpr std::string_view KEY = "notify";
    if (text.compare(at, KEY.size(), KEY) != 0)
        return false;
    auto after = text.find_first_not_of(" \t", at + KEY.size());
    return after != std::string::npos && text[after] == '=';
}

// Skips a string that starts at `at`; answers the index after it, or npos
// when it does not end.
std::size_t skip_string(std::string const& text, std::size_t at)
{
    char quote = text[at];
    // An empty string `""` followed by anything but a third quote is not taken for a multi-line
    // one; it closes at its second quote.
    bool multiline = text.compare(at, 3, std::string(3, quote)) == 0;
    std::size_t i = at + (multiline ? 3 : 1);
    while (i < text.size()) {
        char c = text[i];
        // Only double-quoted strings know escapes; in single quotes a backslash is an ordinary
        // character. The jump may pass the end of the text, which then counts as a string that
        // does not end.
        if (c == '\\' && quote == '"') {
            i += 2;
            continue;
        }
        if (!multiline && c == '\n')
            return std::string::npos;
        if (c == quote && (!multiline || text.compare(i, 3, std::string(3, quote)) == 0)) {
            i += multiline ? 3 : 1;
            // A multi-line string may end with up to two more quotes of its own.
            while (multiline && i < text.size() && text[i] == quote)
                ++i;
            return i;
        }
        ++i;
    }
    return std::string::npos;
}

// Follows only strings, comments and brackets, which is enough to tell a table header from an
// array that runs over several lines. In `notify = ["a",` / `"b"]` / `[tui]` the entry covers the
// first two lines, and the top level ends at the start of the third.
Result<TopLevel> scan_top_level(std::string const& text)
{
    TopLevel top;
    top.end = text.size();
    int depth = 0;
    std::size_t notify_start = std::string::npos; // The line of `notify =` while its value runs on.
    bool line_start = true;
    std::size_t i = 0;
    while (i < text.size()) {
        if (line_start && depth == 0) {
            line_start = false;
            auto first = text.find_first_not_of(" \t", i);
            if (first == std::string::npos)
                break;
            // At the start of a line and outside brackets, `[` can only open a table header. Keys
            // after it belong to that table, so the scan stops.
            if (text[first] == '[') {
                top.end = i;
                break;
            }
            if (starts_notify_key(text, first)) {
                notify_start = i;
                top.value_start = text.find('=', first) + 1;
            }
            i = first;
            continue;
        }
        char c = text[i];
        if (c == '\n') {
            line_start = true;
            ++i;
            // A newline ends the entry only when its brackets are closed. Newlines within
            // multi-line strings do not get here, because skip_string passes over them.
            if (notify_start != std::string::npos && depth == 0 && !top.notify) {
                top.notify = std::pair { notify_start, i };
                notify_start = std::string::npos;
            }
            continue;
        }
        // Quotes and brackets in a comment must not count. The index stops on the newline, so the
        // branch above still sees the end of the line.
        if (c == '#') {
            auto end = text.find('\n', i);
            i = end == std::string::npos ? text.size() : end;
            continue;
        }
        if (c == '"' || c == '\'') {
            i = skip_string(text, i);
            if (i == std::string::npos)
                return Error { "it is not valid TOML (a string does not end)" };
            continue;
        }
        line_start = false;
        if (c == '[' || c == '{')
            ++depth;
        else if (c == ']' || c == '}')
            --depth;
        ++i;
    }
    if (depth != 0)
        return Error { "it is not valid TOML (a bracket does not close)" };
    // The entry was the last line and had no newline, so it runs to the end of the text.
    if (notify_start != std::string::npos && !top.notify)
        top.notify = std::pair { notify_start, top.end };
    return top;
}

// The strings of an array value such as ["a", 'b'], or nothing when the
// value is anything else.
std::optional<std::vector<std::string>> string_array(std::string_view value)
{
    std::vector<std::string> items;
    std::size_t i = 0;
    auto skip_blank = [&] {
        while (i < value.size()) {
            if (value[i] == '#') {
                while (i < value.size() && value[i] != '\n')
                    ++i;
            } else if (value[i] == ' ' || value[i] == '\t' || value[i] == '\n' || value[i] == '\r') {
                ++i;
            } else {
                break;
            }
        }
    };
    skip_blank();
    if (i >= value.size() || value[i] != '[')
        return std::nullopt;
    ++i;
    for (;;) {
        skip_blank();
        if (i >= value.size())
            return std::nullopt;
        // Whatever follows the closing bracket is ignored, so a comment behind the value does no
        // harm. A comma before the bracket is accepted too.
        if (value[i] == ']')
            return items;
        char quote = value[i];
        if (quote != '"' && quote != '\'')
            return std::nullopt;
        std::string item;
        ++i;
        while (i < value.size() && value[i] != quote) {
            if (value[i] == '\\' && quote == '"' && i + 1 < value.size()) {
                char escaped = value[++i];
                // Apart from `\n` and `\t`, an escape yields the character after the backslash,
                // which turns `\"` and `\\` into a quote and a backslash.
                item += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
            } else {
                item += value[i];
            }
            ++i;
        }
        if (i >= value.size())
            return std::nullopt;
        ++i;
        items.push_back(std::move(item));
        skip_blank();
        if (i < value.size() && value[i] == ',')
            ++i;
    }
}

// The program is judged by names_tessaloom and not compared with the one being installed, so an
// entry with a different path can still count as ours and be renewed. The other three items must
// match what notify_line writes.
bool is_our_notify(std::string_view value)
{
    auto items = string_array(value);
    return items && items->size() == 4 && names_tessaloom((*items)[0]) && (*items)[1] == "ctl" && (*items)[2] == "hook"
        && (*items)[3] == "codex";
}

std::string toml_string(std::string const& text)
{
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

std::string notify_line(std::string const& program)
{
    return "notify = [" + toml_string(program) + ", \"ctl\", \"hook\", \"codex\"]\n";
}

// The start of the line before the line that starts at `at`.
std::size_t previous_line(std::string const& text, std::size_t at)
{
    if (at == 0)
        return 0;
    // `at - 1` is the newline that ends the previous line, so the search starts before it. In
    // `a\nb\n` with `at` = 4 it finds index 1 and answers 2, the start of `b`.
    auto newline = at >= 2 ? text.rfind('\n', at - 2) : std::string::npos;
    return newline == std::string::npos ? 0 : newline + 1;
}

bool is_comment_line(std::string const& text, std::size_t start, std::size_t end)
{
    auto first = text.find_first_not_of(" \t", start);
    return first != std::string::npos && first < end && text[first] == '#';
}

std::string install_into(std::string const& text, TopLevel const& top, std::string const& line)
{
    // Before the first table header and the comments right above it, which
    // belong to that table.
    std::size_t at = top.end;
    // Without a table header `at` is the end of the text and the loop does not run, so the entry
    // is appended. Otherwise it moves up over comment lines and stops at a blank line or a key.
    while (at > 0 && at < text.size()) {
        auto before = previous_line(text, at);
        if (!is_comment_line(text, before, at))
            break;
        at = before;
    }
    std::string prefix = text.substr(0, at);
    if (!prefix.empty() && prefix.back() != '\n')
        prefix += '\n';
    std::string block = std::string(COMMENT_LINE) + line;
    std::string rest = text.substr(at);
    // The blank line sets the entry apart from what follows; at the end of the text none is added.
    return prefix + block + (rest.empty() ? "" : "\n") + rest;
}

std::string uninstall_from(std::string const& text, std::pair<std::size_t, std::size_t> notify)
{
    auto [start, end] = notify;
    auto above = previous_line(text, start);
    // The comment is removed only if it stands directly above the entry; without it the entry goes
    // alone.
    if (start > 0 && text.compare(above, start - above, COMMENT_LINE) == 0)
        start = above;
    std::string result = text.substr(0, start) + text.substr(end);
    // The blank line that set our lines apart from a table below goes with them.
    bool blank_before = start == 0 || (start >= 2 && result[start - 1] == '\n' && result[start - 2] == '\n');
    // Installing into `[tui]` puts our two lines and a blank line above it. Cutting the two lines
    // leaves the blank at index 0, and erasing it restores the text. Between a key and a table the
    // blank line stays.
    if (start < result.size() && result[start] == '\n' && blank_before)
        result.erase(start, 1);
    return result;
}

}

Result<std::string> edit_codex_notify(std::string const& text, std::string const& program, bool install)
{
    auto top = scan_top_level(text);
    if (!top)
        return top.release_error();
    std::string line = notify_line(program);
    if (!top->notify)
        return install ? install_into(text, *top, line) : text;

    auto [start, end] = *top->notify;
    // The view runs to the end of the entry, so it may include a comment and the newline;
    // string_array stops at the closing bracket.
    std::string_view value = std::string_view(text).substr(top->value_start, end - top->value_start);
    if (!is_our_notify(value)) {
        if (!install)
            return text;
        std::string shown(text.substr(start, end - start));
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
            shown.pop_back();
        return Error { "it already names a notify program of yours (" + shown
            + "); Codex runs only one, so Loomdeck leaves yours as it is" };
    }
    if (!install)
        return uninstall_from(text, *top->notify);
    // Installing the same program again gives back the identical text.
    if (text.compare(start, end - start, line) == 0)
        return text;
    // The entry is ours but differs, for example in the program path. The whole entry is replaced
    // where it stands, and the lines around it, including our comment, are kept.
    return text.substr(0, start) + line + text.substr(end);
}
