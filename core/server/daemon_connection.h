#pragma once

// How `--stdio` reaches the daemon: connect to its socket, and when nothing
// listens there start it, under a lock on the folder's lock file so that two
// clients starting at once make one daemon, then connect once it listens.

#include "base/glib_ptr.h"
#include "base/result.h"
#include "server/server_folder.h"

#include <chrono>
#include <string>
#include <vector>

struct DaemonLaunch {
    // The program and its arguments (argv[0] first). The default is this
    // same executable, found through /proc so that it is this build even
    // when the file was replaced since.
    std::string executable = "/proc/self/exe";
    std::vector<std::string> arguments { "tessaloom-server", "--daemon" };
    // How long a started daemon has to listen.
    std::chrono::milliseconds wait = std::chrono::seconds(5);
};

// A connected socket of the daemon, which is checked to run as our user.
Result<UniqueFd> connect_to_daemon(ServerFolder const& folder, DaemonLaunch const& launch = {});

// Starts `launch` detached: in a session of its own, its standard streams on
// /dev/null, no descriptor of ours, and not our child (so nothing of ours
// waits for it, or it for us).
Status start_detached(DaemonLaunch const& launch);
