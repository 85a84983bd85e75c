#pragma once

// One command run on a host through ssh to its end, on the main loop (the
// call returns at once): what it printed and how it ended. For short steps
// such as looking at the host or copying a file there; the long-lived link
// is HostLink's.

#include "base/result.h"

#include <functional>
#include <string>

struct SshOutput {
    int exit_code = -1; // -1 when ssh ended by a signal; 255 is ssh's own failure.
    std::string out;
    std::string err;

    // The last line of the errors that is not empty, else "ssh ended with status N".
    std::string last_error_line() const;
};

// Runs `remote_command` on `host` (a host name), with `input` on its
// standard input. `done` always runs exactly once, never before ssh_run
// returns; an error means ssh could not run at all (or the name is bad).
void ssh_run(std::string const& host, std::string const& remote_command, std::string input,
    std::function<void(Result<SshOutput>)> done);
