#include "sessions/foreground_process.h"

#include <array>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// A shell given a script file rather than options: a wrapper whose one
// child in the same group is the program the user cares about.
bool runs_a_script(std::string const& command_raw)
{
    static constexpr std::array<std::string_view, 7> shells { "sh", "bash", "dash", "zsh", "ksh", "fish", "mksh" };
    auto first_end = command_raw.find('\0');
    if (first_end == std::string::npos || first_end + 1 >= command_raw.size())
        return false;
    std::string_view program(command_raw.data(), first_end);
    if (auto slash = program.rfind('/'); slash != std::string_view::npos)
        program.remove_prefix(slash + 1);
    bool is_shell = false;
    for (auto shell : shells)
        is_shell = is_shell || program == shell;
    return is_shell && command_raw[first_end + 1] != '-';
}

std::optional<pid_t> process_group_of(pid_t pid)
{
    auto stat = read_proc_entry(pid, "stat");
    if (!stat)
        return std::nullopt;
    auto close = stat->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat->substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    fields >> state >> parent >> group;
    return fields ? std::optional<pid_t>(group) : std::nullopt;
}

// The one child of `pid` in `group`, or nothing when there is none or more.
std::optional<pid_t> only_child_in_group(pid_t pid, pid_t group)
{
    auto children = read_proc_entry(pid, ("task/" + std::to_string(pid) + "/children").c_str());
    if (!children)
        return std::nullopt;
    std::istringstream list(*children);
    std::optional<pid_t> found;
    pid_t child = 0;
    while (list >> child) {
        if (process_group_of(child) != group)
            continue;
        if (found)
            return std::nullopt;
        found = child;
    }
    return found;
}

}

std::optional<std::string> read_proc_entry(pid_t pid, char const* entry)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + entry, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    return text.str();
}

std::string command_line_text(std::string const& raw)
{
    std::string text = raw;
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    for (char& c : text)
        if (c == '\0')
            c = ' ';
    return text;
}

std::optional<ForegroundProcess> read_foreground_process(int master_fd)
{
    pid_t group = ::tcgetpgrp(master_fd);
    if (group <= 0)
        return std::nullopt;
    // A program started from a script runs as the script shell's child in
    // the same group: look through such wrappers, a few levels at most.
    pid_t program = group;
    auto command = read_proc_entry(program, "cmdline");
    for (int depth = 0; depth < 4 && command && runs_a_script(*command); ++depth) {
        auto child = only_child_in_group(program, group);
        if (!child)
            break;
        auto child_command = read_proc_entry(*child, "cmdline");
        if (!child_command)
            break;
        program = *child;
        command = std::move(child_command);
    }
    auto name = read_proc_entry(program, "comm");
    if (!name)
        return std::nullopt;
    if (!name->empty() && name->back() == '\n')
        name->pop_back();
    // A zombie leader has an empty cmdline; the name still serves.
    return ForegroundProcess { program, std::move(*name), command_line_text(command.value_or("")) };
}
