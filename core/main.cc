// Entry: read the options, build the bridge and the command table, open the
// window (or only serve), and run the main loop until asked to quit.

#include "bridge/bridge_access.h"
#include "bridge/bridge_server.h"
#include "commands/commands.h"
#include "base/log.h"
#include "ctl/ctl_main.h"
#include "ctl/instance_file.h"
#include "desktop/window_shell.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glib-unix.h>
#include <glib.h>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    bool serve = false;
    unsigned port = 1421;
};

std::optional<Options> parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--serve") {
            options.serve = true;
        } else if (argument == "--port" && i + 1 < argc) {
            char* end = nullptr;
            unsigned long port = std::strtoul(argv[++i], &end, 10);
            if (!end || *end || port > 65535) {
                std::cerr << "tessaloom: --port needs a number from 0 to 65535\n";
                return std::nullopt;
            }
            options.port = static_cast<unsigned>(port);
        } else {
            std::cerr << "tessaloom: unknown option " << argument << "\nusage: tessaloom [--serve [--port N]]\n";
            return std::nullopt;
        }
    }
    return options;
}

[[noreturn]] void fail(std::string const& message)
{
    std::cerr << "tessaloom: " << message << "\n";
    std::exit(1);
}

}

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0)
        return run_ctl(std::vector<std::string>(argv + 2, argv + argc));
    auto options = parse_options(argc, argv);
    if (!options)
        return 2;
    // A page that closed its socket must not kill us through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    if (!options->serve) {
        if (auto ready = initialize_desktop(); !ready)
            fail(ready.error().text + "\n(to use Loomdeck from a browser instead, run: tessaloom --serve)");
    }

    auto server = BridgeServer::create(options->serve ? options->port : 0, make_bridge_token(), embedded_assets());
    if (!server)
        fail("cannot start the bridge server: " + server.error().text);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto quit = [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGINT, quit, loop);
    g_unix_signal_add(SIGTERM, quit, loop);

    std::unique_ptr<WindowShell> window;
    auto page_url = "http://127.0.0.1:" + std::to_string((*server)->port()) + "/";
    if (!options->serve) {
        auto created = WindowShell::create(page_url, (*server)->token());
        if (!created)
            fail("cannot open the window: " + created.error().text);
        window = std::move(*created);
    }
    register_all_commands((*server)->commands(), **server, window.get());

    // Lets `tessaloom ctl` find this instance; removed when main returns,
    // also after SIGINT and SIGTERM, which end the loop.
    auto instance_file = InstanceFile::create(default_instance_folder(),
        { static_cast<int>(::getpid()), (*server)->port(), (*server)->token(), g_get_real_time() / 1000 });
    if (options->serve)
        log_line("serving " + page_url + "?token=" + (*server)->token());
    if (!instance_file)
        log_line("tessaloom ctl will not find this instance: " + instance_file.error().text);

    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}
