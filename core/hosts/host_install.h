#pragma once

// Copies this Loomdeck's tessaloom-server to a host that has none, into
// ~/.local/bin/tessaloom-server there (where HostLink looks second), once
// the host is known to run it: the same machine and a C library at least as
// new. The copy is written beside its place, checked to start (--version)
// and only then renamed over it, so a failed copy leaves what was there.

#include "base/result.h"

#include <functional>
#include <string>

struct Platform {
    std::string machine; // As uname -m prints it: x86_64, aarch64.
    std::string libc;    // "glibc-2.36"; "unknown" for any other.
};

// This machine's, which is what the server beside this program was built for.
Platform local_platform();
// Where this program's own tessaloom-server is: beside its executable.
std::string server_beside_this_program();
// Whether a server built for `ours` runs on `theirs`.
bool runs_on(Platform const& ours, Platform const& theirs);

// `done` runs once, later, with the installed path on the host (e.g.
// /home/me/.local/bin/tessaloom-server) or the exact reason.
void install_host_server(std::string const& host, std::string const& local_server, Platform const& ours,
    std::function<void(Result<std::string>)> done);
