#pragma once

// Who listens on a loopback TCP port, from the kernel's socket tables
// (/proc/net/tcp and tcp6). `tessaloom ctl` asks before it connects to the
// port an instance file names: when that instance died, another user may
// have taken the port, and the request line would hand them the token.

#include <optional>
#include <string_view>
#include <sys/types.h>

// The uid of a socket in `table` (the text of /proc/net/tcp or tcp6) that
// listens on `port`, or nothing when none does. Several listeners (one per
// address family, or SO_REUSEPORT) of different users: the first one other
// than `preferred`, so that any stranger among them is seen.
std::optional<uid_t> listener_uid_in_table(std::string_view table, unsigned port, uid_t preferred);

// The same over this network namespace's tables; nothing when no listener is
// found or the tables cannot be read.
std::optional<uid_t> loopback_listener_uid(unsigned port);
