/*
 * Joins a spawned shell, its input queue and its output reader into one session. Output passes
 * from the reader into the ring and, when there is an owner, on to it; read_room() decides how
 * much may be read. Input goes through the writer, and a watch on the master exists only while
 * bytes wait. Calls that may enlarge the room end in resume_reading(), so that a held reader looks
 * again.
 */
#include "sessions/session.h"
#include "base/log.h"
#include "sessions/pty_spawn.h"
#include "sessions/working_folder.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

Result<std::shared_ptr<Session>> Session::spawn(std::string id, ConnectionId owner, std::string instance, ShellLaunch const& launch)
{
    auto spawned = spawn_on_pty(launch, INITIAL_ROWS, INITIAL_COLS);
    if (!spawned)
        return spawned.release_error();
    auto child = ChildProcess::adopt(spawned->pid);
    // No handle owns the child yet, so it must be killed and reaped here.
    if (!child) {
        ::kill(spawned->pid, SIGKILL);
        while (::waitpid(spawned->pid, nullptr, 0) < 0 && errno == EINTR) { }
        return child.release_error();
    }
    return std::shared_ptr<Session>(new Session(std::move(id), owner, std::move(instance), std::move(spawned->master_fd), std::move(*child)));
}

Session::Session(std::string id, ConnectionId owner, std::string instance, UniqueFd master_fd, std::unique_ptr<ChildProcess> child)
    : m_id(std::move(id))
    , m_instance(std::move(instance))
    , m_owner(owner)
    , m_pid(child->pid())
    , m_master_fd(std::move(master_fd))
    , m_writer(m_master_fd.get())
    , m_child(std::move(child))
{
}

Session::~Session() = default;

void Session::start_reader(Deliver deliver, bool paused, OutputPacing pacing, OwnerRoom owner_room)
{
    m_paused = paused;
    m_window = AckWindow(pacing);
    m_owner_room = std::move(owner_room);
    // The reader is the session's last member, removed first: `this`
    // outlives every call of these functions.
    auto on_output = [this, deliver = std::move(deliver)](OutputChunk chunk) {
        // Recorded before the owner check, so output produced while detached is kept in the ring.
        m_recent_output.append(chunk.text, chunk.end_offset);
        if (m_owner != 0)
            deliver(m_owner, m_id, chunk.text, chunk.end_offset);
    };
    m_reader = std::make_unique<PtyReader>(
        m_id, m_master_fd.get(), [this] { return read_room(); },
        [this](std::size_t bytes) { return m_window.record_sent(bytes); }, std::move(on_output));
}

std::uint64_t Session::read_room() const
{
    if (m_paused)
        return 0;
    // Sessions paced by acknowledgement share their owner's room as well. The others, and detached
    // ones, are limited by their own window alone.
    if (m_window.pacing() == OutputPacing::Acknowledged && m_owner != 0 && m_owner_room)
        return m_window.room_within(m_owner_room(m_owner));
    return m_window.room();
}

void Session::resume_reading()
{
    if (m_reader)
        m_reader->resume();
}

Status Session::write(std::string_view data)
{
    auto waiting = m_writer.write(data);
    if (!waiting)
        return waiting.release_error();
    // One watch serves the whole queue; a second write while it is active only adds bytes.
    if (*waiting && !m_write_watch.is_active())
        m_write_watch = SourceId(g_unix_fd_add(m_master_fd.get(), G_IO_OUT, on_writable, this));
    return ok();
}

gboolean Session::on_writable(gint, GIOCondition, gpointer self)
{
    auto* session = static_cast<Session*>(self);
    auto waiting = session->m_writer.flush();
    if (waiting && *waiting)
        return G_SOURCE_CONTINUE;
    if (!waiting)
        log_line("session " + session->m_id + " input dropped: " + waiting.error().text);
    // GLib destroys the source on G_SOURCE_REMOVE, so the stored id must be dropped here. The next
    // write() that leaves bytes waiting can then add a new watch.
    session->m_write_watch.forget();
    return G_SOURCE_REMOVE;
}

Status Session::resize(std::uint16_t cols, std::uint16_t rows)
{
    winsize size {};
    size.ws_row = rows;
    size.ws_col = cols;
    if (::ioctl(m_master_fd.get(), TIOCSWINSZ, &size) < 0)
        return Error::from_errno("resize");
    // Stored only after the ioctl succeeded, so a failed resize leaves the last good grid.
    m_cols = cols;
    m_rows = rows;
    return ok();
}

std::optional<std::string> Session::working_folder() const
{
    return terminal_working_folder(m_master_fd.get(), m_pid);
}

void Session::set_paused(bool paused)
{
    m_paused = paused;
    // Also runs when pausing, where read_room() then answers 0.
    resume_reading();
}

std::optional<ForegroundProcess> Session::poll_foreground()
{
    if (shell_has_exited())
        return std::nullopt;
    auto read = read_foreground_process(m_master_fd.get());
    if (!read || *read == m_reported_foreground)
        return std::nullopt;
    // Remembered so that the next poll stays silent until the process changes or
    // forget_reported_foreground() is called.
    m_reported_foreground = *read;
    return read;
}

void Session::on_shell_exit(std::function<void(ShellExit)> exited)
{
    if (!m_child)
        return;
    // Captures the raw pointer because take_child() can empty m_child. The exit is stored before
    // the callback runs, so shell_has_exited() is already true inside it.
    m_child->on_reaped([this, process = m_child.get(), exited = std::move(exited)] {
        m_shell_exit = shell_exit_from_wait_status(process->wait_status().value_or(0));
        exited(*m_shell_exit);
    });
}

void Session::acknowledge(std::uint64_t offset)
{
    m_window.record_acknowledged(offset);
    resume_reading();
}

void Session::set_pacing(OutputPacing pacing, std::optional<std::uint64_t> resent_from)
{
    m_window.set_pacing(pacing, resent_from);
    resume_reading();
}
