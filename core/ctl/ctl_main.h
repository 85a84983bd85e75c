#pragma once

// `tessaloom ctl`: reads the arguments, finds the running instance, relays
// one request to its page and prints the answer. Runs in its own short-lived
// process, on one thread, with no main loop.

#include <string>
#include <vector>

namespace ctl_exit {
inline constexpr int done = 0;
inline constexpr int failed = 1;        // The operation failed: no such terminal, the page's error.
inline constexpr int bad_usage = 2;
inline constexpr int unreachable = 3;   // No running instance, no open page, or the connection failed.
inline constexpr int timed_out = 4;     // wait did not see its text in time.
}

// `arguments` are those after "ctl". Writes to standard output and error and
// gives the exit status.
int run_ctl(std::vector<std::string> const& arguments);
