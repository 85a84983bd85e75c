#pragma once

// `tessaloom-server --stdio`: what ssh runs. Reaches the daemon (starting it
// when needed), writes the hello line, then carries bytes both ways until
// either side ends.

#include "base/result.h"
#include "server/daemon_connection.h"
#include "server/server_folder.h"

Status run_stdio_link(ServerFolder const& folder, DaemonLaunch const& launch = {});
