// Entry: read the options, build the bridge and the command table, open the
// window (or only serve), and run the main loop until asked to quit.

#include "app/options.h"
#include "bridge/bridge_access.h"
#include "bridge/bridge_server.h"
#include "commands/commands.h"
#include "commands/protocol_description.h"
#include "base/environment.h"
#include "base/log.h"
#include "ctl/ctl_main.h"
#include "ctl/instance_file.h"
#include "desktop/inspector_environment.h"
#include "desktop/single_instance.h"
#include "desktop/window_shell.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <glib-unix.h>
#include <glib.h>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(std::string const& message)
{
    std::cerr << "tessaloom: " << message << "\n";
    std::exit(1);
}

}

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string_view(argv[1]) == "ctl")
        return run_ctl(std::vector<std::string>(argv + 2, argv + argc));
    auto options = parse_options(std::span<char const* const>(argv + 1, argc - 1));
    if (!options) {
        std::cerr << "tessaloom: " << options.error().text << "\n";
        return 2;
    }
    if (options->help || options->version) {
        std::cout << (options->help ? help_text() : version_text());
        return 0;
    }
    set_log_level(options->log_level.value_or(log_level_from_environment()));
    if (options->print_protocol) {
        std::cout << describe_protocol().dump(2) << "\n";
        return 0;
    }
    // The secrets given through the environment are read once, here, before
    // any thread starts: what later needs them gets the values, and neither
    // the shells, nor the window's web processes, nor anyone reading
    // /proc/<pid>/environ finds them. Being not dumpable also keeps other
    // processes of the user out of this one's memory, where the token and the
    // keys live on.
    auto fixed_token = take_environment_secret("TESSALOOM_TOKEN");
    auto voice_key = take_environment_secret("GEMINI_API_KEY");
    for (auto const* unused : { "ANTHROPIC_API_KEY", "KIMI_API_KEY" })
        take_environment_secret(unused); // The launcher's credentials, never handed on.
    if (auto forbidden = forbid_process_inspection(); !forbidden)
        log_line("other processes may read this one's memory: " + forbidden.error().text);
    // Only WebKitWebDriver, which starts us with --automation, may have the
    // window's inspector served.
    if (!options->automation)
        remove_inspector_variables();
    // A page that closed its socket must not kill us through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<SingleInstance> instance;
    if (!options->serve) {
        if (auto ready = initialize_desktop(); !ready)
            fail(ready.error().text + "\n(to use Loomdeck from a browser instead, run: tessaloom --serve)");
        // Window tests start several windows on one bus; each must run.
        if (!options->automation) {
            auto claimed = SingleInstance::claim();
            if (!claimed) {
                log_line(claimed.error().text + "; going on without looking for a running Loomdeck");
            } else if ((*claimed)->role() == SingleInstance::Role::Secondary) {
                log_line("Loomdeck is running already: its window was asked to come to the front");
                return 0;
            } else {
                instance = std::move(*claimed);
            }
        }
    }

    auto server = BridgeServer::create(options->serve ? options->port : 0, make_bridge_token(fixed_token), embedded_assets());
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
        auto created = WindowShell::create(
            { (*server)->port(), (*server)->token(), embedded_assets(), options->automation, options->hardware_acceleration });
        if (!created)
            fail("cannot open the window: " + created.error().text);
        window = std::move(*created);
        if (instance)
            instance->on_activate([&window] { window->present(); });
    }
    SessionCommandOptions session_options;
    session_options.detach_grace = std::chrono::seconds(options->grace_seconds);
    register_all_commands((*server)->commands(), **server, window.get(), session_options, voice_key);
    register_host_commands((*server)->commands(), **server, server->get());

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
