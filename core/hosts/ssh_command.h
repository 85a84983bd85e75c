#pragma once

// The argument vector that runs one command on a host through the user's
// ssh: never a shell on our side, no terminal, and keep-alives so that a
// dead network ends the link within a minute instead of hanging it.

#include "hosts/host_name.h"

#include <string>
#include <vector>

// What the remote side runs unless the setting hosts.remoteCommand says
// otherwise, and where Loomdeck installs its own copy (relative to the
// remote home) when the first is not found.
inline constexpr char default_remote_command[] = "tessaloom-server --stdio";
inline constexpr char installed_remote_command[] = ".local/bin/tessaloom-server --stdio";

// The ssh program: TESSALOOM_SSH when set and not empty, else "ssh" (looked
// up in PATH).
std::string ssh_program();

// ssh -T -o ServerAliveInterval=15 -o ServerAliveCountMax=3 [-p PORT] -- HOST COMMAND,
// with the program first. The remote command stays one element: the remote
// shell reads it.
std::vector<std::string> ssh_arguments(HostAddress const& address, std::string const& remote_command);
