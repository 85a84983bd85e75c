#pragma once

// What the registry tells its user about a session besides its output, as
// plain values: the program in the terminal's foreground changed, or the
// shell ended. Called on the main loop; either member may be empty.

#include "base/connection_id.h"
#include "sessions/foreground_process.h"

#include <functional>
#include <optional>
#include <string>

// How the shell ended: an exit code, or the signal that killed it.
struct ShellExit {
    std::optional<int> code;
    std::optional<int> signal;

    bool operator==(ShellExit const&) const = default;
};

// Decodes a status from waitpid.
ShellExit shell_exit_from_wait_status(int wait_status);

struct SessionObserver {
    std::function<void(ConnectionId owner, std::string const& id, ForegroundProcess const& process)> foreground_changed;
    std::function<void(ConnectionId owner, std::string const& id, ShellExit const& exit)> exited;
};
