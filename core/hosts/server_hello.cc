/*
 * Recognises a server's hello by its fixed first word and reads the fields after it; lines without
 * that word are left to the caller as ordinary output.
 */
#include "hosts/server_hello.h"

#include <sstream>

std::optional<Result<ServerHello>> read_server_hello(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    constexpr std::string_view start = "loomdeck-server ";
    if (!line.starts_with(start))
        return std::nullopt;
    std::istringstream words { std::string(line.substr(start.size())) };
    std::string version;
    ServerHello hello;
    words >> version >> hello.machine >> hello.libc;
    // Six digits at most keep std::stoi within int.
    if (version.empty() || version.size() > 6 || version.find_first_not_of("0123456789") != std::string::npos)
        return Result<ServerHello>(Error { "the server's hello line cannot be read: " + std::string(line) });
    hello.version = std::stoi(version);
    return Result<ServerHello>(std::move(hello));
}
