#pragma once

// One live terminal: a shell on a pseudo-terminal of its own.
//
// Ownership: the session owns the master fd, the child handle, the write
// queue and its watch, and the output reader (which owns its thread and its
// own duplicate of the master). Main thread only: the reader thread shares
// nothing with the session but the reader's own queue (see PtyReader), so
// the session itself has no lock, and a write to the terminal never waits
// on one. Destroying a session stops and joins its reader first, then closes
// the terminal, which hangs it up.

#include "base/glib_ptr.h"
#include "base/result.h"
#include "sessions/child_process.h"
#include "sessions/pty_reader.h"
#include "sessions/pty_writer.h"
#include "sessions/shell_launch.h"

#include "base/connection_id.h"

#include <cstdint>
#include <memory>
#include <string>


class Session {
public:
    static constexpr std::uint16_t INITIAL_ROWS = 30;
    static constexpr std::uint16_t INITIAL_COLS = 120;

    // Opens the terminal and starts the shell; the reader starts separately.
    static Result<std::shared_ptr<Session>> spawn(std::string id, ConnectionId owner, ShellLaunch const& launch);
    ~Session();
    Session(Session const&) = delete;
    Session& operator=(Session const&) = delete;

    Status start_reader(PtyReader::Encode encode, std::function<void(std::string)> deliver, bool paused, ThreadStarter const& start_thread);

    std::string const& id() const { return m_id; }
    ConnectionId owner() const { return m_owner; }
    pid_t pid() const { return m_pid; }

    Status write(std::string_view data);
    Status resize(std::uint16_t cols, std::uint16_t rows);
    // Hands over the child, for ending it; the session keeps none.
    std::unique_ptr<ChildProcess> take_child() { return std::move(m_child); }
    void set_paused(bool paused);

private:
    Session(std::string id, ConnectionId owner, UniqueFd master_fd, std::unique_ptr<ChildProcess> child);
    static gboolean on_writable(gint fd, GIOCondition condition, gpointer self);

    std::string m_id;
    ConnectionId m_owner;
    pid_t m_pid;
    UniqueFd m_master_fd;
    PtyWriter m_writer;
    std::unique_ptr<ChildProcess> m_child;
    SourceId m_write_watch;
    std::unique_ptr<PtyReader> m_reader; // Last: stopped and joined first.
};
