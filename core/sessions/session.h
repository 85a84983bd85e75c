#pragma once

// One live terminal: a shell on a pseudo-terminal of its own.
//
// Ownership: the session owns the master fd, the child handle, the write
// queue and its watch, the output reader (a watch on the same master) and
// the acknowledgement window that paces it. Main thread only, hence no lock.
// Destroying a session removes its reader first, then closes the terminal,
// which hangs it up.

#include "base/glib_ptr.h"
#include "base/result.h"
#include "sessions/ack_window.h"
#include "sessions/child_process.h"
#include "sessions/foreground_process.h"
#include "sessions/output_ring.h"
#include "sessions/pty_reader.h"
#include "sessions/pty_writer.h"
#include "sessions/session_observer.h"
#include "sessions/shell_launch.h"

#include "base/connection_id.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>


class Session {
public:
    static constexpr std::uint16_t INITIAL_ROWS = 30;
    static constexpr std::uint16_t INITIAL_COLS = 120;

    // Hands a chunk of output to the session's owner: its text and end offset.
    using Deliver = std::function<void(ConnectionId owner, std::string const& session_id, std::string_view text, std::uint64_t end_offset)>;

    // Opens the terminal and starts the shell; the reader starts separately.
    // `instance` names the page instance that created the session; empty
    // for a client that presented none.
    static Result<std::shared_ptr<Session>> spawn(std::string id, ConnectionId owner, std::string instance, ShellLaunch const& launch);
    ~Session();
    Session(Session const&) = delete;
    Session& operator=(Session const&) = delete;

    // What an owner's sessions may still send together (see
    // AckWindow::page_room); asked only of sessions whose owner acknowledges.
    using OwnerRoom = std::function<std::uint64_t(ConnectionId owner)>;

    // Every chunk goes into the session's output ring; it is delivered to
    // the owner at that moment, if there is one.
    void start_reader(Deliver deliver, bool paused, OutputPacing pacing, OwnerRoom owner_room);

    std::string const& id() const { return m_id; }
    std::string const& instance() const { return m_instance; }
    // The connection that receives the output; 0 while detached.
    ConnectionId owner() const { return m_owner; }
    void set_owner(ConnectionId owner) { m_owner = owner; }
    pid_t pid() const { return m_pid; }
    OutputRing const& recent_output() const { return m_recent_output; }
    // The grid last set by resize; the initial one before any.
    std::uint16_t cols() const { return m_cols; }
    std::uint16_t rows() const { return m_rows; }
    std::optional<std::string> working_folder() const;

    Status write(std::string_view data);
    Status resize(std::uint16_t cols, std::uint16_t rows);
    // Hands over the child, for ending it; the session keeps none.
    std::unique_ptr<ChildProcess> take_child() { return std::move(m_child); }
    void set_paused(bool paused);
    // The client has parsed this session's output up to `offset`.
    void acknowledge(std::uint64_t offset);
    // A new owner takes the output over; see AckWindow::set_pacing.
    void set_pacing(OutputPacing pacing, std::optional<std::uint64_t> resent_from = {});
    AckWindow const& ack_window() const { return m_window; }
    // The room of the session or of its owner's page may have grown.
    void resume_reading();

    // The terminal's foreground process when it differs from the one this
    // returned last; nothing when it is unchanged, unreadable, or the shell
    // has ended.
    std::optional<ForegroundProcess> poll_foreground();
    // `exited` runs once, on the main loop, when the shell ends while this
    // session still holds it (close_session hands the child over first).
    void on_shell_exit(std::function<void(ShellExit)> exited);
    bool shell_has_exited() const { return m_shell_exit.has_value(); }
    // How the shell ended, once it has (for an owner that was away then).
    std::optional<ShellExit> const& shell_exit() const { return m_shell_exit; }
    // The next poll reports the foreground process even when unchanged: a
    // new owner has not heard of it.
    void forget_reported_foreground() { m_reported_foreground.reset(); }

private:
    Session(std::string id, ConnectionId owner, std::string instance, UniqueFd master_fd, std::unique_ptr<ChildProcess> child);
    static gboolean on_writable(gint fd, GIOCondition condition, gpointer self);
    std::uint64_t read_room() const;

    std::string m_id;
    std::string m_instance;
    ConnectionId m_owner;
    OutputRing m_recent_output;
    std::uint16_t m_cols = INITIAL_COLS;
    std::uint16_t m_rows = INITIAL_ROWS;
    pid_t m_pid;
    UniqueFd m_master_fd;
    PtyWriter m_writer;
    std::unique_ptr<ChildProcess> m_child;
    SourceId m_write_watch;
    std::optional<ForegroundProcess> m_reported_foreground;
    std::optional<ShellExit> m_shell_exit;
    AckWindow m_window;
    bool m_paused = false;
    OwnerRoom m_owner_room;
    std::unique_ptr<PtyReader> m_reader; // Last: removed first.
};
