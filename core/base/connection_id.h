#pragma once

#include <cstdint>

// Names one page connection of the bridge. Sessions record the connection
// that owns them by this id; 0 is never handed out to a connection.
using ConnectionId = std::uint64_t;
