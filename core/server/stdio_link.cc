/*
 * Joins standard input and output to the daemon's connection. The daemon is reached before
 * anything is written, so a failure there leaves standard output empty, and the hello line is out
 * in full before the relay can put a byte behind it.
 */
#include "server/stdio_link.h"
#include "server/byte_relay.h"
#include "server/hello_line.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace {

// One write may take only part of the bytes, so the rest is offered again until none is left.
Status write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Error::from_errno("cannot write to standard output");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok();
}

}

Status run_stdio_link(ServerFolder const& folder, DaemonLaunch const& launch)
{
    auto daemon = connect_to_daemon(folder, launch);
    if (!daemon)
        return daemon.release_error();
    if (auto written = write_all(STDOUT_FILENO, server_hello_line()); !written)
        return written;
    return relay_bytes({ STDIN_FILENO, STDOUT_FILENO, daemon->get() });
}
