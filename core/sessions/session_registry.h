#pragma once

// The registry of terminal sessions and the four session operations.
//
// Ownership: the registry holds every live Session; EndingChildren holds the
// children of closed sessions until they are reaped. Each session belongs to
// the connection that created it: its output goes to that connection only.
// Main thread only, hence no lock: the sessions' reader threads reach the
// main loop through their own queues and never touch the registry.

#include "base/result.h"
#include "sessions/ending_children.h"
#include "sessions/pty_reader.h"
#include "sessions/session.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

class SessionRegistry {
public:
    // Turns a piece of a session's output into the message its owner gets.
    // Runs on that session's reader thread, so it must touch no shared state.
    using Encode = std::function<std::string(std::string const& session_id, std::string_view text)>;
    // Delivers one encoded message to an owner, on the main loop.
    using Deliver = std::function<void(ConnectionId owner, std::string message)>;

    SessionRegistry(Encode encode, Deliver deliver, ThreadStarter start_reader_thread = start_thread);
    ~SessionRegistry();
    SessionRegistry(SessionRegistry const&) = delete;
    SessionRegistry& operator=(SessionRegistry const&) = delete;

    Result<std::string> create_session(ConnectionId owner, std::optional<std::string> const& shell, std::optional<std::string> const& cwd);
    Status write_session(std::string const& id, std::string_view data);
    Status resize_session(std::string const& id, std::uint16_t cols, std::uint16_t rows);
    Status close_session(std::string const& id);

    // The owner has gone: its sessions close as by close_session.
    void close_sessions_of(ConnectionId owner);
    // Pauses or resumes reading the terminals of one owner (its outgoing
    // queue is congested), including sessions it creates meanwhile.
    void set_owner_paused(ConnectionId owner, bool paused);

    // Children of closed sessions not yet reaped.
    std::size_t ending_child_count() const { return m_ending_children.count(); }
    // The shell's process id, or nothing for an unknown id.
    std::optional<pid_t> pid_of(std::string const& id);

private:
    void end_session(std::shared_ptr<Session> session);

    Encode m_encode;
    Deliver m_deliver;
    ThreadStarter m_start_reader_thread;
    std::set<ConnectionId> m_paused_owners;
    EndingChildren m_ending_children;
    // Last: sessions go before the children they hand over.
    std::unordered_map<std::string, std::shared_ptr<Session>> m_sessions;
};
