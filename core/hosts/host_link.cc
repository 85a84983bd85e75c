/*
 * Runs one ssh process as a state machine driven by main loop callbacks. Standard output is
 * searched for the server's hello line while standard error is kept to explain a failure; the
 * process's exit then decides between a retry with the next command, an error and a normal end.
 * Once the hello is in, the two sockets to ssh move into a splice with the page's socket. Failure,
 * end, retry and destruction all pass through stop_ssh, which cancels the pending wait and drops
 * the watches before the process is let go.
 */
#include "hosts/host_link.h"

#include "hosts/host_name.h"
#include "hosts/ssh_command.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Lines before the hello (a login script's greeting) are skipped, up to this.
constexpr std::size_t longest_greeting = 64 * 1024;
// Enough of ssh's standard error to hold its last lines.
constexpr std::size_t kept_error_bytes = 8 * 1024;
// How long an ssh that was asked to end may take before it is killed.
constexpr guint seconds_before_kill = 5;

Status make_non_blocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return Error::from_errno("fcntl");
    return ok();
}

// Finds the last line that is not blank, searching from the end. For "denied\r\n\n" the two empty
// pieces after the newlines are passed over and "denied" is returned without its carriage return.
// Text with no such line gives an empty string.
std::string last_line(std::string const& text)
{
    std::size_t end = text.size();
    while (end > 0) {
        auto start = text.rfind('\n', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        auto line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            return line;
        // Steps to just before the newline that precedes this line; a line starting at 0 was the
        // first, so the search stops.
        end = start == 0 ? 0 : start - 1;
    }
    return {};
}

void setsid_in_child(gpointer)
{
    // Away from our controlling terminal: ssh then never asks for a password
    // on a terminal nobody watches, and asks through SSH_ASKPASS if anything.
    ::setsid();
}

void end_process(GSubprocess* process)
{
    if (!g_subprocess_get_identifier(process))
        return; // Ended and reaped already.
    g_subprocess_send_signal(process, SIGTERM);
    // This timer outlives the link on purpose: it holds the process until it
    // is sure to be gone. GLib reaps it either way.
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, seconds_before_kill,
        [](gpointer data) -> gboolean {
            auto* process = G_SUBPROCESS(data);
            // Asked again after the wait, because GLib gives no identifier once the process has
            // been reaped and there is then nothing left to kill.
            if (g_subprocess_get_identifier(process))
                g_subprocess_force_exit(process);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(process), g_object_unref);
}

}

Result<std::unique_ptr<HostLink>> HostLink::connect(std::string host, std::string remote_command, Connected connected,
    std::function<void()> ended)
{
    if (auto address = parse_host_name(host); !address)
        return address.release_error();
    std::vector<std::string> commands { remote_command };
    // The installed copy is the second choice, unless it was the first one already; trying the
    // same command twice would tell nothing new.
    if (remote_command != installed_remote_command)
        commands.push_back(installed_remote_command);
    std::unique_ptr<HostLink> link(new HostLink(std::move(host), std::move(commands), std::move(connected), std::move(ended)));
    // On failure the link is destroyed here, and its destructor clears both callbacks before
    // stopping anything, so the caller hears of the error only through this result.
    if (auto started = link->start_ssh(); !started)
        return started.release_error();
    return link;
}

HostLink::HostLink(std::string host, std::vector<std::string> commands, Connected connected, std::function<void()> ended)
    : m_host(std::move(host))
    , m_commands(std::move(commands))
    , m_connected(std::move(connected))
    , m_ended(std::move(ended))
{
}

HostLink::~HostLink()
{
    // Cleared first, so that nothing triggered by the teardown below can call into the owner.
    m_connected = nullptr;
    m_ended = nullptr;
    stop_ssh();
    m_splice.reset();
}

// Makes one attempt with m_commands[m_attempt]. It is called by connect and again by ssh_exited
// for the second command, which must call stop_ssh first. Until the process has started, the
// descriptors belong to locals, so an early return closes them and leaves the members as they
// were.
Status HostLink::start_ssh()
{
    auto address = parse_host_name(m_host);
    if (!address)
        return address.release_error();
    int to_ssh[2], from_ssh[2], errors[2];
    // Sockets rather than pipes toward ssh: writing to one whose reader is
    // gone fails with EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_ssh) < 0)
        return Error::from_errno("socketpair");
    UniqueFd to_ssh_ours(to_ssh[0]), to_ssh_theirs(to_ssh[1]);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, from_ssh) < 0)
        return Error::from_errno("socketpair");
    UniqueFd from_ssh_ours(from_ssh[0]), from_ssh_theirs(from_ssh[1]);
    if (::pipe2(errors, O_CLOEXEC) < 0)
        return Error::from_errno("pipe");
    UniqueFd errors_ours(errors[0]), errors_theirs(errors[1]);
    // Only our ends change. The ends given to ssh have file descriptions of their own and stay
    // blocking, as a program expects of its standard streams.
    for (int fd : { to_ssh_ours.get(), from_ssh_ours.get(), errors_ours.get() })
        if (auto made = make_non_blocking(fd); !made)
            return made;
    // Our reading end does not write, and theirs does not read: each side
    // sees the other's end of stream.
    ::shutdown(to_ssh_ours.get(), SHUT_RD);
    ::shutdown(from_ssh_ours.get(), SHUT_WR);

    GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
    // The launcher takes ownership of these descriptors, hence release(); keeping them in the
    // locals as well would close them twice.
    g_subprocess_launcher_take_stdin_fd(launcher.get(), to_ssh_theirs.release());
    g_subprocess_launcher_take_stdout_fd(launcher.get(), from_ssh_theirs.release());
    g_subprocess_launcher_take_stderr_fd(launcher.get(), errors_theirs.release());
    g_subprocess_launcher_set_child_setup(launcher.get(), setsid_in_child, nullptr, nullptr);

    auto arguments = ssh_arguments(*address, m_commands[m_attempt]);
    // These pointers borrow from `arguments`, which must stay alive and unchanged until the spawn
    // below. The closing null marks the end of the list.
    std::vector<char const*> argv;
    for (auto const& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    GError* raw_error = nullptr;
    GObjectPtr<GSubprocess> ssh(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &raw_error));
    GErrorPtr error(raw_error);
    if (!ssh)
        return Error { "cannot reach " + m_host + ": cannot run " + arguments.front() + ": " + error->message };

    m_ssh = std::move(ssh);
    m_to_ssh = std::move(to_ssh_ours);
    m_from_ssh = std::move(from_ssh_ours);
    m_ssh_errors = std::move(errors_ours);
    // Text left from an earlier attempt must not be read as this one's: an old "not found" would
    // mislead ssh_exited.
    m_from_remote.clear();
    m_error_text.clear();
    // A new object for each attempt, since a cancelled one would end the new wait at once.
    m_cancel_wait = GObjectPtr<GCancellable>(g_cancellable_new());
    g_subprocess_wait_async(m_ssh.get(), m_cancel_wait.get(), on_ssh_exited, this);
    m_stdout_watch = SourceId(g_unix_fd_add(m_from_ssh.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdout_readable, this));
    m_stderr_watch = SourceId(g_unix_fd_add(m_ssh_errors.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stderr_readable, this));
    if (!m_hello_timer.is_active())
        m_hello_timer = SourceId(g_timeout_add_seconds(static_cast<guint>(hello_deadline.count()), on_hello_deadline, this));
    return ok();
}

// The link is still used after read_hello, which may have run the owner's callback. That is one
// reason the owner must not destroy the link from inside it.
gboolean HostLink::on_stdout_readable(gint, GIOCondition, gpointer self)
{
    auto* link = static_cast<HostLink*>(self);
    link->read_hello();
    // read_hello drops the watch (forgetting it) once it has what it needs.
    return link->m_stdout_watch.is_active() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean HostLink::on_stderr_readable(gint, GIOCondition, gpointer self)
{
    auto* link = static_cast<HostLink*>(self);
    if (link->read_stderr())
        return G_SOURCE_CONTINUE;
    // Forgotten rather than reset, because returning G_SOURCE_REMOVE already makes GLib drop the
    // source.
    link->m_stderr_watch.forget();
    return G_SOURCE_REMOVE;
}

gboolean HostLink::on_hello_deadline(gpointer self)
{
    auto* link = static_cast<HostLink*>(self);
    // The timer has fired and GLib drops it on return, so it is forgotten before fail reaches
    // stop_ssh, which resets the timers still held.
    link->m_hello_timer.forget();
    link->fail("cannot reach " + link->m_host + ": no answer within " + std::to_string(hello_deadline.count()) + " s");
    return G_SOURCE_REMOVE;
}

gboolean HostLink::on_end_due(gpointer self)
{
    auto* link = static_cast<HostLink*>(self);
    link->m_end_due.forget();
    link->end();
    return G_SOURCE_REMOVE;
}

void HostLink::on_ssh_exited(GObject* source, GAsyncResult* result, gpointer self)
{
    GError* raw_error = nullptr;
    bool waited = g_subprocess_wait_finish(G_SUBPROCESS(source), result, &raw_error);
    GErrorPtr error(raw_error);
    // Checked before `self` is touched: a cancelled wait still reports back later, when the link
    // may have been destroyed.
    if (!waited && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return; // The link is gone or stopped waiting for this ssh.
    auto* process = G_SUBPROCESS(source);
    // -1 stands for an ssh that did not exit by itself, such as one ended by a signal; ssh_exited
    // words that case separately.
    int status = waited && g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
    static_cast<HostLink*>(self)->ssh_exited(status);
}

// Takes what one recv gives, adds it to the text so far and looks at each complete line. A partial
// line waits in m_from_remote for the next call, so a hello split over two reads is still found.
void HostLink::read_hello()
{
    if (m_state != State::Connecting)
        return;
    char buffer[4096];
    ssize_t n = ::recv(m_from_ssh.get(), buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        // Nothing more comes; how ssh ended tells why.
        m_stdout_watch.forget();
        return;
    }
    m_from_remote.append(buffer, static_cast<std::size_t>(n));
    for (;;) {
        auto end = m_from_remote.find('\n');
        if (end == std::string::npos)
            break;
        auto line = m_from_remote.substr(0, end);
        m_from_remote.erase(0, end + 1);
        // There are three outcomes: nothing for a line that is no hello, such as "Welcome!", which
        // is skipped; an error for a hello that cannot be used; or the hello itself.
        auto hello = read_server_hello(line);
        if (!hello)
            continue;
        if (!*hello)
            return fail("cannot reach " + m_host + ": " + hello->error().text);
        if ((*hello)->version != host_protocol_version)
            return fail("the server on " + m_host + " speaks version " + std::to_string((*hello)->version)
                + "; this Loomdeck needs " + std::to_string(host_protocol_version));
        // State, watch and timer are settled before the callback, so the owner sees a Ready link.
        // Bytes after the hello line stay in m_from_remote and later ones in the socket, where
        // splice_with picks both up in order.
        m_hello = **hello;
        m_state = State::Ready;
        m_stdout_watch.forget();
        m_hello_timer.reset();
        // Emptying the member before the call is what makes the callback run once only.
        if (auto connected = std::exchange(m_connected, nullptr))
            connected(m_hello);
        return;
    }
    if (m_from_remote.size() > longest_greeting)
        fail("cannot reach " + m_host + ": the remote command printed no hello line");
}

// Drains the pipe until it would block (true) or has ended (false). Only the tail is kept: with
// 8192 bytes held, 100 more push out the oldest 100.
bool HostLink::read_stderr()
{
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(m_ssh_errors.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        if (n <= 0)
            return false;
        m_error_text.append(buffer, static_cast<std::size_t>(n));
        if (m_error_text.size() > kept_error_bytes)
            m_error_text.erase(0, m_error_text.size() - kept_error_bytes);
    }
}

// Decides what the end of ssh means in the present state. Standard error is drained first, because
// the exit may be reported before the watch has delivered the last text, and the reason is taken
// from it.
void HostLink::ssh_exited(int exit_status)
{
    // Everything ssh wrote is in the pipe by now.
    if (m_stderr_watch.is_active() && !read_stderr())
        m_stderr_watch.reset();
    if (m_state == State::Spliced && m_splice && !m_splice->has_ended()) {
        // The host's last bytes (a closing frame) are still on their way to
        // the page: the splice ends once it has read them, or soon anyway.
        m_end_due = SourceId(g_timeout_add_seconds(static_cast<guint>(last_bytes_deadline.count()), on_end_due, this));
        return;
    }
    if (m_state != State::Connecting)
        return end();
    bool said_not_found = m_error_text.find("not found") != std::string::npos
        || m_error_text.find("No such file") != std::string::npos;
    // 255 is ssh's own failure, whatever its texts say.
    if (exit_status == 127 || (exit_status != 255 && said_not_found)) {
        if (m_attempt + 1 < m_commands.size()) {
            ++m_attempt;
            // Lets go of the finished attempt's wait, watches and descriptors before start_ssh
            // puts new ones in their place.
            stop_ssh();
            if (auto started = start_ssh(); !started)
                fail(started.error().text);
            return;
        }
        return fail("tessaloom-server is not installed on " + m_host);
    }
    auto reason = last_line(m_error_text);
    if (reason.empty())
        reason = exit_status < 0 ? std::string("ssh ended by a signal") : "ssh ended with status " + std::to_string(exit_status);
    fail("cannot reach " + m_host + ": " + reason);
}

// Ends a link that never became Ready, so `m_ended` is not run. The callback comes last, when ssh
// is already stopped and the state is Ended.
void HostLink::fail(std::string text)
{
    m_state = State::Ended;
    stop_ssh();
    if (auto connected = std::exchange(m_connected, nullptr))
        connected(Error { std::move(text) });
}

void HostLink::splice_with(UniqueFd socket, std::string to_remote, std::size_t buffer_bytes)
{
    if (m_state != State::Ready)
        return; // Dropping the socket closes it.
    m_state = State::Spliced;
    ByteSplice::Start start;
    // The remote side needs two descriptors because ssh's output and input are separate sockets.
    // Both are moved, so from here the splice owns them and stop_ssh no longer closes them.
    start.first.socket = std::move(socket);
    start.second.socket = std::move(m_from_ssh);
    start.second.write_socket = std::move(m_to_ssh);
    start.first_to_second = std::move(to_remote);
    // What the server sent right after its hello was already read; it must reach the page ahead of
    // anything still in the socket.
    start.second_to_first = std::exchange(m_from_remote, {});
    start.buffer_bytes = buffer_bytes;
    m_splice = std::make_unique<ByteSplice>(std::move(start), [this] { end(); });
}

// May be called by the owner, by the splice when it finishes, or after ssh has exited. The state
// is set to Ended before anything is closed, so a nested or repeated call returns at once.
void HostLink::end()
{
    if (m_state == State::Ended)
        return;
    bool was_ready = m_state != State::Connecting;
    m_state = State::Ended;
    stop_ssh();
    if (m_splice && !m_splice->has_ended())
        m_splice->close();
    // One callback at most runs: `m_ended` for a link that had been Ready, otherwise `m_connected`
    // with an error, so a caller waiting for the hello still gets its answer.
    if (was_ready) {
        if (auto ended = std::exchange(m_ended, nullptr))
            ended();
    } else if (auto connected = std::exchange(m_connected, nullptr)) {
        connected(Error { "cannot reach " + m_host + ": the connection was closed" });
    }
}

int HostLink::ssh_pid() const
{
    char const* identifier = m_ssh ? g_subprocess_get_identifier(m_ssh.get()) : nullptr;
    return identifier ? std::atoi(identifier) : 0;
}

// Releases everything tied to the current ssh. Cancelling the wait comes first, so the exit of a
// process we end ourselves does not reach ssh_exited. Calling it again is harmless, since every
// member is then empty.
void HostLink::stop_ssh()
{
    if (m_cancel_wait)
        g_cancellable_cancel(m_cancel_wait.get());
    m_cancel_wait.reset();
    m_stdout_watch.reset();
    m_stderr_watch.reset();
    m_hello_timer.reset();
    m_end_due.reset();
    m_to_ssh.reset();
    m_from_ssh.reset();
    m_ssh_errors.reset();
    if (m_ssh)
        end_process(m_ssh.get());
    m_ssh.reset();
}
