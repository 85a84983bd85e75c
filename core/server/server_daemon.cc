/*
 * Runs the bridge server on a GLib main loop until a signal or the idle timer quits it.
 * run_server_daemon opens the socket first, then registers the commands, then ties the signals and
 * IdleExit to the one loop. An open connection or a live session counts as use. log_to_folder is a
 * separate step: output written before it is called goes to the previous streams.
 */
#include "server/server_daemon.h"
#include "base/log.h"
#include "bridge/bridge_server.h"
#include "commands/commands.h"
#include "server/idle_exit.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr off_t log_size_limit = 1024 * 1024;

gboolean quit_loop(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    // Keeps the signal source installed, so the SourceId resets after the loop still have a source
    // to remove.
    return G_SOURCE_CONTINUE;
}

}

Status log_to_folder(ServerFolder const& folder)
{
    auto path = folder.log_path();
    struct stat info {};
    // A log of exactly 1048576 bytes stays; one byte more and it is renamed, replacing an earlier
    // .old. If the rename fails, the old log is simply appended to.
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > log_size_limit)
        ::rename(path.c_str(), (path.string() + ".old").c_str());
    UniqueFd log(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!log.is_valid())
        return Error::from_errno("cannot open the log " + path.string());
    // The copies made by dup2 stay open when `log` closes at return, and do not inherit its
    // close-on-exec flag.
    if (::dup2(log.get(), STDOUT_FILENO) < 0 || ::dup2(log.get(), STDERR_FILENO) < 0)
        return Error::from_errno("dup2");
    return ok();
}

Status run_server_daemon(ServerFolder const& folder, ServerOptions const& options)
{
    auto server = BridgeServer::create_on_unix_socket(folder.socket_path());
    if (!server)
        return Error { "cannot listen on " + folder.socket_path().string() + ": " + server.error().text };

    // Answers zero until a real counter is handed in through expose_session_count. That callback
    // and the idle check hold this variable by reference, so it must outlive the loop.
    std::function<std::size_t()> count_sessions = [] { return std::size_t(0); };
    SessionCommandOptions session_options;
    session_options.detach_grace = std::chrono::seconds(options.grace_seconds);
    session_options.expose_session_count = [&count_sessions](std::function<std::size_t()> count) { count_sessions = std::move(count); };
    // No window: the commands that need one answer so.
    register_all_commands((*server)->commands(), **server, nullptr, session_options);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    SourceId on_term(g_unix_signal_add(SIGTERM, quit_loop, loop));
    SourceId on_int(g_unix_signal_add(SIGINT, quit_loop, loop));
    SourceId on_hup(g_unix_signal_add(SIGHUP, quit_loop, loop));
    auto idle_limit = std::chrono::seconds(options.idle_exit_after());
    bool ended_idle = false;
    IdleExit idle(
        idle_limit,
        [&] { return (*server)->connection_count() > 0 || count_sessions() > 0; },
        [&] {
            ended_idle = true;
            g_main_loop_quit(loop);
        });
    log_line("tessaloom-server " TESSALOOM_VERSION " (pid " + std::to_string(::getpid()) + ") listens on "
        + folder.socket_path().string() + "; terminals wait " + std::to_string(options.grace_seconds)
        + " s for their Loomdeck to come back");
    g_main_loop_run(loop);
    log_line(ended_idle ? "no connection and no terminal for " + std::to_string(options.idle_exit_after()) + " s: ending"
                        : std::string("asked to end"));
    // The signal sources hold the bare loop pointer, so they go before the loop's reference is
    // dropped.
    on_term.reset();
    on_int.reset();
    on_hup.reset();
    g_main_loop_unref(loop);
    return ok();
}
