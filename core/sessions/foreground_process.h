#pragma once

// What runs in the foreground of a terminal: the process group that owns the
// terminal (tcgetpgrp on the master), and the name and command line of its
// program from /proc: the group's leader, or, when the leader is a shell
// running a script, the one program that script runs in the group. Reading
// /proc is Linux only; a group whose leader has already gone reads as
// nothing.

#include <optional>
#include <string>
#include <sys/types.h>

struct ForegroundProcess {
    pid_t pid = 0;       // The program's process; the group's leader unless a script started it.
    std::string name;    // /proc/<group>/comm: at most 15 bytes, set by the program.
    std::string command; // /proc/<group>/cmdline with its arguments joined by blanks.

    bool operator==(ForegroundProcess const&) const = default;
};

// The whole text of /proc/<pid>/<entry>, or nothing when it cannot be read
// (the process has gone, or the entry is not readable).
std::optional<std::string> read_proc_entry(pid_t pid, char const* entry);

// /proc cmdline is the arguments each ended by a NUL; shown as one line.
std::string command_line_text(std::string const& raw);

// The foreground process of the terminal whose master is `master_fd`
// (borrowed), or nothing when the terminal has no foreground group any more.
std::optional<ForegroundProcess> read_foreground_process(int master_fd);
