#include "agent_hooks/line_diff.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// Settings files are small; past this many lines between the first and the
// last change the diff shows the whole middle as replaced rather than
// spending quadratic memory on it.
constexpr std::size_t MAX_COMPARED_LINES = 4000;

std::vector<std::string_view> lines_of(std::string const& text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(std::string_view(text).substr(start));
            break;
        }
        lines.push_back(std::string_view(text).substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

enum class Op : char { Same = ' ', Removed = '-', Added = '+' };
struct Step {
    Op op;
    std::string_view line;
};

// The edit script: common head and tail as they are, the middle through a
// longest common subsequence.
std::vector<Step> edit_script(std::vector<std::string_view> const& a, std::vector<std::string_view> const& b)
{
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    std::size_t n = a.size() - head - tail;
    std::size_t m = b.size() - head - tail;

    std::vector<Step> steps;
    for (std::size_t i = 0; i < head; ++i)
        steps.push_back({ Op::Same, a[i] });
    if (n > MAX_COMPARED_LINES || m > MAX_COMPARED_LINES) {
        for (std::size_t i = 0; i < n; ++i)
            steps.push_back({ Op::Removed, a[head + i] });
        for (std::size_t j = 0; j < m; ++j)
            steps.push_back({ Op::Added, b[head + j] });
    } else {
        // lengths[i][j]: the longest common subsequence of a[i..] and b[j..] (of the middle).
        std::vector<std::uint32_t> lengths((n + 1) * (m + 1), 0);
        auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return lengths[i * (m + 1) + j]; };
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                at(i, j) = a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        std::size_t i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && a[head + i] == b[head + j]) {
                steps.push_back({ Op::Same, a[head + i] });
                ++i, ++j;
            } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
                // Removed lines come before the lines that replace them.
                steps.push_back({ Op::Removed, a[head + i] });
                ++i;
            } else {
                steps.push_back({ Op::Added, b[head + j] });
                ++j;
            }
        }
    }
    for (std::size_t i = a.size() - tail; i < a.size(); ++i)
        steps.push_back({ Op::Same, a[i] });
    return steps;
}

std::string range(std::size_t start, std::size_t count)
{
    // A hunk that adds to an empty side counts from the line before it.
    return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

}

std::string unified_line_diff(std::string const& before, std::string const& after, std::string const& name, int context)
{
    if (before == after)
        return "";
    auto steps = edit_script(lines_of(before), lines_of(after));
    std::string out = "--- " + name + "\n+++ " + name + "\n";
    std::size_t const keep = static_cast<std::size_t>(std::max(context, 0));
    std::size_t k = 0;
    while (k < steps.size()) {
        if (steps[k].op == Op::Same) {
            ++k;
            continue;
        }
        // A hunk: from `keep` lines before this change to `keep` lines after
        // the last change that lies within 2 * keep unchanged lines of the next.
        std::size_t first = k >= keep ? k - keep : 0;
        std::size_t last = k;
        for (std::size_t scan = k; scan < steps.size(); ++scan) {
            if (steps[scan].op != Op::Same) {
                last = scan;
                continue;
            }
            if (scan - last > 2 * keep)
                break;
        }
        std::size_t end = std::min(steps.size(), last + 1 + keep);
        std::size_t old_start = 0, new_start = 0;
        for (std::size_t s = 0; s < first; ++s) {
            old_start += steps[s].op != Op::Added;
            new_start += steps[s].op != Op::Removed;
        }
        std::size_t old_count = 0, new_count = 0;
        std::string body;
        for (std::size_t s = first; s < end; ++s) {
            old_count += steps[s].op != Op::Added;
            new_count += steps[s].op != Op::Removed;
            body += static_cast<char>(steps[s].op);
            body += steps[s].line;
            if (!steps[s].line.ends_with('\n'))
                body += "\n\\ No newline at end of file\n";
        }
        out += "@@ -" + range(old_start, old_count) + " +" + range(new_start, new_count) + " @@\n" + body;
        k = end;
    }
    return out;
}
