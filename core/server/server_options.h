#pragma once

// The command line of tessaloom-server.

#include "base/result.h"

#include <optional>
#include <span>
#include <string>

enum class ServerMode { None, Stdio, Daemon };

struct ServerOptions {
    ServerMode mode = ServerMode::None;
    // How long a page's terminals keep running after its connection drops:
    // long, since over ssh that is a closed laptop as often as a closed page.
    unsigned grace_seconds = 300;
    // How long the daemon waits with no connection and no terminal before it
    // ends; nothing means the grace and a minute more. Only tests shorten it.
    std::optional<unsigned> idle_exit_seconds;
    bool help = false;
    bool version = false;

    unsigned idle_exit_after() const { return idle_exit_seconds.value_or(grace_seconds + 60); }
};

// The arguments after the program's name, as "--name value" or
// "--name=value"; the error names the argument at fault.
Result<ServerOptions> parse_server_options(std::span<char const* const> arguments);

std::string server_help_text();
std::string server_version_text(); // "tessaloom-server 0.1.0\n"
