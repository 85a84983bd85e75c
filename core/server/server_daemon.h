#pragma once

// The daemon: the bridge server on the folder's Unix socket with the whole
// command table and no window, its log in the folder, running until it has
// been idle for the options' time or is asked to end (SIGTERM, SIGINT,
// SIGHUP).

#include "base/result.h"
#include "server/server_folder.h"
#include "server/server_options.h"

// Returns when the daemon ends; an error when it could not start.
Status run_server_daemon(ServerFolder const& folder, ServerOptions const& options);

// Points standard output and error (where log_line writes) at the folder's
// log, appended to; a log grown past a megabyte is first kept as
// server.log.old and a new one begun.
Status log_to_folder(ServerFolder const& folder);
