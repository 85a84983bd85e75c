/*
 * Turns the command line into ServerOptions and builds the help and version texts. The parser
 * walks the arguments once and stops with an error at the first one it cannot accept; when a
 * seconds option is repeated, the last value stands. Whether a mode was given is checked after the
 * walk, because --help or --version may come anywhere and makes a mode unnecessary.
 */
#include "server/server_options.h"

#include <charconv>
#include <string_view>

#ifndef TESSALOOM_VERSION
#    error "the build defines TESSALOOM_VERSION from the project's version"
#endif

namespace {

Result<unsigned> seconds_value(std::string_view name, std::optional<std::string_view> value)
{
    unsigned number = 0;
    if (value) {
        auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
        // The whole text must be the number: "12s" stops before the end, "-1" does not parse as
        // unsigned, and a number too large for unsigned sets `error`. A missing value ends in the
        // same message as a bad one.
        if (!value->empty() && error == std::errc() && end == value->data() + value->size() && number <= 86400)
            return number;
    }
    return Error { std::string(name) + " needs a number of seconds from 0 to 86400" };
}

}

// The caller leaves out the program name; it would be refused as an unknown argument.
Result<ServerOptions> parse_server_options(std::span<char const* const> arguments)
{
    ServerOptions options;
    auto set_mode = [&](ServerMode mode) -> Status {
        // Repeating the same mode is accepted; a different second one is not.
        if (options.mode != ServerMode::None && options.mode != mode)
            return Error { "--stdio and --daemon exclude each other" };
        options.mode = mode;
        return ok();
    };
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        std::string_view argument = arguments[index];
        std::string_view name = argument;
        std::optional<std::string_view> value;
        // Splits at the first equals sign: "--grace-seconds=30" gives the name "--grace-seconds"
        // and the value "30". "--grace-seconds=" gives an empty value, which seconds_value
        // refuses, rather than taking the next argument.
        if (auto equals = argument.find('='); argument.starts_with("--") && equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        // Advances `index` when it takes the following argument, so call it at most once per
        // option, and just for options that need a value.
        auto takes_value = [&]() -> std::optional<std::string_view> {
            if (value)
                return value;
            if (index + 1 < arguments.size())
                return std::string_view(arguments[++index]);
            return std::nullopt;
        };
        Status status = ok();
        // Requiring no value sends "--stdio=1" to the unknown-argument error instead of ignoring
        // the "1".
        if (name == "--stdio" && !value) {
            status = set_mode(ServerMode::Stdio);
        } else if (name == "--daemon" && !value) {
            status = set_mode(ServerMode::Daemon);
        } else if (name == "--help" && !value) {
            options.help = true;
        } else if (name == "--version" && !value) {
            options.version = true;
        } else if (name == "--grace-seconds" || name == "--idle-exit-seconds") {
            auto seconds = seconds_value(name, takes_value());
            if (!seconds)
                return seconds.release_error();
            (name == "--grace-seconds" ? options.grace_seconds : options.idle_exit_seconds.emplace()) = *seconds;
        } else {
            return Error { "unknown argument: " + std::string(argument) + " (see --help)" };
        }
        if (!status)
            return status.release_error();
    }
    if (options.mode == ServerMode::None && !options.help && !options.version)
        return Error { "say --stdio or --daemon (see --help)" };
    return options;
}

std::string server_help_text()
{
    // The default of 300 is plain text here, not read from ServerOptions, so a changed default
    // needs an edit here too.
    return "Usage: tessaloom-server --stdio\n"
           "       tessaloom-server --daemon [--grace-seconds N]\n"
           "\n"
           "Loomdeck's terminals on this machine, for a Loomdeck that reaches it over ssh.\n"
           "The daemon serves them on a socket that only you can open; ssh runs --stdio,\n"
           "which starts the daemon when it is not running and carries the connection.\n"
           "\n"
           "  --stdio            connect standard input and output to the daemon, starting it if needed\n"
           "  --daemon           run the daemon (it ends after a while with no connection and no terminal)\n"
           "  --grace-seconds N  how long terminals keep running after their Loomdeck disconnects,\n"
           "                     waiting for it to reconnect (default 300; 0 closes them at once)\n"
           "  --help             print this help and exit\n"
           "  --version          print the version and exit\n";
}

std::string server_version_text()
{
    return std::string("tessaloom-server ") + TESSALOOM_VERSION + "\n";
}
