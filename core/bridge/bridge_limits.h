#pragma once

// The bounds that keep one client, hostile or merely stuck, from holding the
// bridge server's memory, descriptors or main loop. Tests shrink them.

#include <chrono>
#include <cstddef>

// The largest reply a command may give; a larger one is answered with an
// error instead, never with a closed connection. A connection whose queue
// passes max_queued_bytes is closed, and output fills no more than the
// congestion high-water mark and a little more before its readers pause: a
// reply this size still fits beside it.
inline constexpr std::size_t MAX_REPLY_BYTES = 24 * 1024 * 1024;

struct BridgeLimits {
    // A client has this long to send its whole request head.
    std::chrono::milliseconds head_deadline { 10'000 };
    // Connections still waiting for their head; a new one beyond this many
    // drops the oldest of them.
    std::size_t max_waiting_connections = 64;
    // Bytes queued for a client that does not read them; a connection whose
    // queue grows past this is closed. Terminal output pauses long before
    // (congestion), so only replies and broadcasts to a stuck page reach it.
    std::size_t max_queued_bytes = 64 * 1024 * 1024;
    // How long the answer to a refused request may take to drain before the
    // socket is closed anyway.
    std::chrono::milliseconds linger_deadline { 2'000 };
};
