#pragma once

// Starts a program on a new pseudo-terminal. The child leads a new process
// session with the terminal as its controlling terminal and standard
// streams, default signal handlers, an empty signal mask and no other
// descriptors. A failed exec is reported with the child's real errno through
// a close-on-exec pipe, so the page sees "spawn /x: No such file or
// directory" instead of the text appearing inside the terminal.

#include "base/glib_ptr.h"
#include "base/result.h"
#include "sessions/shell_launch.h"

#include <cstdint>
#include <sys/types.h>

struct SpawnedPty {
    UniqueFd master_fd; // Close-on-exec and non-blocking.
    pid_t pid = -1;
};

Result<SpawnedPty> spawn_on_pty(ShellLaunch const& launch, std::uint16_t rows, std::uint16_t cols);
