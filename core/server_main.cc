// Entry of tessaloom-server, the core without a desktop for machines that a
// Loomdeck reaches over ssh: `--stdio` for ssh, `--daemon` for the one
// per-user server it starts.

#include "base/log.h"
#include "base/environment.h"
#include "server/server_daemon.h"
#include "server/server_folder.h"
#include "server/server_options.h"
#include "server/stdio_link.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <span>
#include <unistd.h>

namespace {

int fail(std::string const& message)
{
    std::cerr << "tessaloom-server: " << message << "\n";
    return 1;
}

}

int main(int argc, char** argv)
{
    auto options = parse_server_options(std::span<char const* const>(argv + 1, argc - 1));
    if (!options) {
        std::cerr << "tessaloom-server: " << options.error().text << "\n";
        return 2;
    }
    if (options->help || options->version) {
        std::cout << (options->help ? server_help_text() : server_version_text());
        return 0;
    }
    set_log_level(log_level_from_environment());
    // A side that went away is a failed write, never the end of the process.
    std::signal(SIGPIPE, SIG_IGN);

    auto runtime_folder = read_environment_variable("XDG_RUNTIME_DIR");
    auto folder = prepare_server_folder(
        server_folder_path(runtime_folder ? std::optional(*runtime_folder) : std::nullopt, ::geteuid()));
    if (!folder)
        return fail(folder.error().text);

    if (options->mode == ServerMode::Stdio) {
        if (auto linked = run_stdio_link(*folder); !linked)
            return fail(linked.error().text);
        return 0;
    }
    if (auto logging = log_to_folder(*folder); !logging)
        return fail(logging.error().text);
    // Terminals start in the home folder unless asked for another.
    if (auto home = read_home_folder(); !home || ::chdir(home->c_str()) < 0)
        (void)!::chdir("/");
    if (auto served = run_server_daemon(*folder, *options); !served)
        return fail(served.error().text);
    return 0;
}
