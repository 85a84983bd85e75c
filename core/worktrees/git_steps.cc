/*
 * Cuts git's output into lines or NUL-ended fields and strips line ends from single answers.
 */
#include "worktrees/git_steps.h"

namespace {

// The separator ends a part, so "a\nb\n" gives two parts and no empty third, while an empty part
// in the middle is kept.
std::vector<std::string> split(std::string const& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find(separator, at);
        if (end == std::string::npos)
            end = text.size();
        parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

}

std::vector<std::string> output_lines(std::string const& text)
{
    return split(text, '\n');
}

std::vector<std::string> nul_fields(std::string const& text)
{
    return split(text, '\0');
}

std::string trimmed(std::string const& text)
{
    auto end = text.find_last_not_of("\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}
