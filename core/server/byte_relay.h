#pragma once

// The `--stdio` process's one job after the hello line: bytes from standard
// input to the daemon's socket and from the socket to standard output, in
// one thread with poll. Each direction has one bounded buffer, and a side is
// read only while its buffer has room, so a flood that the other side does
// not take waits in the kernel (and slows its sender) instead of growing
// here.

#include "base/result.h"

#include <cstddef>

struct RelayEnds {
    int input;  // Read: what goes to the socket.
    int output; // Written: what comes from the socket.
    int socket;
};

// Returns once `input` ends (after what it gave has reached the socket) or
// the socket ends (after what it gave has reached `output`), or either side
// can no longer be written to. An error only for a failure of poll itself.
// The descriptors are non-blocking while it runs and get their flags back
// afterwards.
Status relay_bytes(RelayEnds ends, std::size_t buffer_bytes = 64 * 1024);
