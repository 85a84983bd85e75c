/*
 * Builds the argument vector for ssh, with the program taken from the environment on each call.
 */
#include "hosts/ssh_command.h"

#include <cstdlib>

std::string ssh_program()
{
    char const* program = std::getenv("TESSALOOM_SSH");
    return program && *program ? program : "ssh";
}

std::vector<std::string> ssh_arguments(HostAddress const& address, std::string const& remote_command)
{
    std::vector<std::string> arguments { ssh_program(), "-T", "-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=3" };
    if (address.port) {
        arguments.push_back("-p");
        arguments.push_back(std::to_string(*address.port));
    }
    // ssh stops reading its own options here, so the port has to be added before it.
    arguments.push_back("--");
    arguments.push_back(address.destination);
    arguments.push_back(remote_command);
    return arguments;
}
