#include "sessions/working_folder.h"

#include <climits>
#include <string>
#include <unistd.h>

std::optional<std::string> process_working_folder(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    auto link = "/proc/" + std::to_string(pid) + "/cwd";
    char target[PATH_MAX];
    auto length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
        return std::nullopt;
    std::string folder(target, static_cast<std::size_t>(length));
    // The kernel marks a folder that was removed meanwhile.
    if (folder.ends_with(" (deleted)"))
        return std::nullopt;
    return folder;
}

std::optional<std::string> terminal_working_folder(int master_fd, pid_t shell_pid)
{
    // The leader of the foreground group is the program the user last
    // started (or the shell itself at its prompt).
    pid_t foreground = ::tcgetpgrp(master_fd);
    if (foreground > 0 && foreground != shell_pid)
        if (auto folder = process_working_folder(foreground))
            return folder;
    return process_working_folder(shell_pid);
}
