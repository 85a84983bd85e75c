#pragma once

// One ssh to one host, running the host's tessaloom-server --stdio, started
// with an argument vector (never a shell) on the main loop. It is
// Connecting until the server's hello line arrives (within
// hello_deadline), then Ready; the page's socket then joins it (Spliced)
// and bytes flow both ways untouched until either side ends. An ssh that
// fails is described in the words the page shows: the server is missing on
// the host, the host cannot be reached (with ssh's own last line), or the
// server speaks another protocol version. A remote command that is not
// found is tried once more as the copy Loomdeck installs
// (installed_remote_command).
//
// Ownership: the link owns its ssh (a GSubprocess: ended with SIGTERM when
// the link ends or is destroyed, and reaped by GLib, never left a zombie),
// the sockets and pipe to it, its watches and its splice. Main thread only.
// Its owner must not destroy it from inside its own callbacks.

#include "base/glib_ptr.h"
#include "hosts/byte_splice.h"
#include "hosts/server_hello.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <gio/gio.h>

class HostLink {
public:
    enum class State { Connecting, Ready, Spliced, Ended };
    using Connected = std::function<void(Result<ServerHello>)>;

    static constexpr std::chrono::seconds hello_deadline { 30 };
    // How long a splice may go on delivering the host's last bytes after ssh ended.
    static constexpr std::chrono::seconds last_bytes_deadline { 5 };

    // Starts ssh to `host` (a host name, see parse_host_name). `connected`
    // runs once, later: with the hello, or with the reason there is none.
    // `ended` runs once when a link that was Ready ends. An error here (a
    // bad name, no ssh to start) means neither runs.
    static Result<std::unique_ptr<HostLink>> connect(std::string host, std::string remote_command, Connected connected,
        std::function<void()> ended);
    ~HostLink();
    HostLink(HostLink const&) = delete;
    HostLink& operator=(HostLink const&) = delete;

    State state() const { return m_state; }
    std::string const& host() const { return m_host; }
    ServerHello const& hello() const { return m_hello; }
    ByteSplice const* splice() const { return m_splice.get(); }
    // ssh's process id while it runs, else 0; for tests and diagnostics.
    int ssh_pid() const;

    // Joins the page's `socket` to a Ready link: `to_remote` (the request
    // head meant for the host's server and what followed it) is sent first.
    void splice_with(UniqueFd socket, std::string to_remote, std::size_t buffer_bytes = ByteSplice::default_buffer_bytes);
    // Ends ssh and the page's socket; `ended` runs if the link was Ready.
    void end();

private:
    HostLink(std::string host, std::vector<std::string> commands, Connected connected, std::function<void()> ended);
    Status start_ssh();
    static gboolean on_stdout_readable(gint fd, GIOCondition condition, gpointer self);
    static gboolean on_stderr_readable(gint fd, GIOCondition condition, gpointer self);
    static gboolean on_hello_deadline(gpointer self);
    static gboolean on_end_due(gpointer self);
    static void on_ssh_exited(GObject* source, GAsyncResult* result, gpointer self);
    void read_hello();
    bool read_stderr(); // False once it has ended.
    void ssh_exited(int exit_status);
    void fail(std::string text);
    void stop_ssh();

    std::string m_host;
    std::vector<std::string> m_commands; // Remote commands to try, in order.
    std::size_t m_attempt = 0;
    Connected m_connected;
    std::function<void()> m_ended;
    State m_state = State::Connecting;
    ServerHello m_hello;

    GObjectPtr<GSubprocess> m_ssh;
    GObjectPtr<GCancellable> m_cancel_wait;
    UniqueFd m_to_ssh;      // ssh's standard input, our end.
    UniqueFd m_from_ssh;    // ssh's standard output, our end.
    UniqueFd m_ssh_errors;  // ssh's standard error, our end.
    std::string m_from_remote; // Read before the splice: the hello, and what followed it.
    std::string m_error_text;  // The last of ssh's standard error.
    SourceId m_stdout_watch;
    SourceId m_stderr_watch;
    SourceId m_hello_timer;
    SourceId m_end_due; // After ssh ended under a splice that has not.
    std::unique_ptr<ByteSplice> m_splice;
};
