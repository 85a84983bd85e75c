#pragma once

// Where a terminal is: the current folder of the program in its foreground
// (the terminal's foreground process group, asked of the master side), or
// else of its shell. Read from /proc, so no shell integration is needed.

#include <optional>
#include <string>
#include <sys/types.h>

// The folder, or nothing when neither process can be asked (gone, or
// another user's).
std::optional<std::string> terminal_working_folder(int master_fd, pid_t shell_pid);

// The current folder of one process, from /proc/<pid>/cwd.
std::optional<std::string> process_working_folder(pid_t pid);
