#pragma once

// The registry of terminal sessions and the four session operations.
//
// Ownership: the registry holds every live Session; EndingChildren holds the
// children of closed sessions until they are reaped. Each session belongs to
// the page instance that created it and is delivered to at most one
// connection of it at a time (its owner): its output goes to that owner only.
// When the owner goes, a session of an instance is detached: it runs on,
// keeps its recent output, and a new connection of the same instance may
// attach it within the grace period, after which it is closed. A session of
// a connection that presented no instance closes with it. Main thread only,
// hence no lock: every terminal is read on the main loop.

#include "base/result.h"
#include "sessions/ending_children.h"
#include "sessions/session.h"
#include "sessions/session_observer.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

// A detached session handed to a new connection of its instance.
struct AttachedSession {
    std::string id;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    std::optional<std::string> working_folder;
};

class SessionRegistry {
public:
    // How much of a session's recent output a replay puts in one message.
    static constexpr std::size_t REPLAY_PIECE_BYTES = 64 * 1024;

    // Delivers a piece of a session's output to its owner, on the main loop.
    // `end_offset` counts the session's UTF-8 bytes of output up to and
    // including `text`.
    using Deliver = Session::Deliver;

    explicit SessionRegistry(Deliver deliver);
    ~SessionRegistry();
    SessionRegistry(SessionRegistry const&) = delete;
    SessionRegistry& operator=(SessionRegistry const&) = delete;

    // `pacing` says whether the owner acknowledges the output it has parsed;
    // `instance` is the page instance of `owner`, empty when it presented none.
    Result<std::string> create_session(ConnectionId owner, std::optional<std::string> const& shell, std::optional<std::string> const& cwd,
        OutputPacing pacing = OutputPacing::SocketQueue, std::string const& instance = {});
    Status write_session(std::string const& id, std::string_view data);
    Status resize_session(std::string const& id, std::uint16_t cols, std::uint16_t rows);
    Status close_session(std::string const& id);
    // The owner has parsed the session's output up to `offset`. An unknown
    // id is no error: the session may have closed while the
    // acknowledgement travelled.
    void acknowledge_output(std::string const& id, std::uint64_t offset);
    // A new client takes the session over (or its acknowledging client has
    // gone): nothing sent so far counts as unacknowledged any more.
    void set_output_pacing(std::string const& id, OutputPacing pacing);
    // What the sessions of `owner` may still send together before its page
    // has parsed more (AckWindow::page_room).
    std::uint64_t page_room(ConnectionId owner) const;
    // The session's flow-control state, or nothing for an unknown id.
    std::optional<AckWindow> ack_window_of(std::string const& id);

    // The owner has gone: its sessions close as by close_session.
    void close_sessions_of(ConnectionId owner);
    // The owner has gone: the sessions of an instance are detached until the
    // grace period ends (0: closed at once); the others close.
    void detach_sessions_of(ConnectionId owner);
    void set_detach_grace(std::chrono::milliseconds grace) { m_detach_grace = grace; }
    // Makes `connection` the owner of every detached session of `instance`,
    // sorted by id. Their output reaches it from the next chunk on; what
    // came before is in replay_recent_output, and under acknowledged
    // `pacing` counts as unacknowledged until the connection has parsed it.
    std::vector<AttachedSession> attach_sessions(ConnectionId connection, std::string const& instance,
        OutputPacing pacing = OutputPacing::SocketQueue);
    // Sends a session's recent output to its owner, in pieces, oldest
    // first, each with its end offset; then, when the shell
    // ended while nobody owned the session, that end.
    void replay_recent_output(std::string const& id);
    // Where the terminal is now, or nothing when that cannot be read.
    Result<std::optional<std::string>> working_folder_of(std::string const& id);
    // How far each session of `owner` has been handed to it: the end offset
    // of the last chunk delivered, by session id. What the owner has not
    // parsed up to there is on its way to it.
    std::map<std::string, std::uint64_t> output_offsets_of(ConnectionId owner) const;
    // Pauses or resumes reading the terminals of one owner (its outgoing
    // queue is congested), including sessions it creates meanwhile.
    void set_owner_paused(ConnectionId owner, bool paused);

    // Tells `observer` of foreground changes (checked every
    // FOREGROUND_CHECK_MS while sessions exist) and of shells that end.
    void set_observer(SessionObserver observer);
    static constexpr unsigned FOREGROUND_CHECK_MS = 300;

    // Live sessions, detached ones included.
    std::size_t session_count() const { return m_sessions.size(); }
    // Children of closed sessions not yet reaped.
    std::size_t ending_child_count() const { return m_ending_children.count(); }
    // The shell's process id, or nothing for an unknown id.
    std::optional<pid_t> pid_of(std::string const& id);

private:
    void end_session(std::shared_ptr<Session> session);
    std::shared_ptr<Session> find(std::string const& id);
    void start_grace_timer(std::string const& id);
    void watch_session(Session& session);
    // The room of every session of `owner` may have grown.
    void resume_sessions_of(ConnectionId owner);
    static gboolean on_foreground_check(gpointer self);

    Deliver m_deliver;
    std::set<ConnectionId> m_paused_owners;
    std::chrono::milliseconds m_detach_grace { 0 };
    std::map<std::string, SourceId> m_grace_timers; // Detached sessions by id.
    EndingChildren m_ending_children;
    SessionObserver m_observer;
    SourceId m_foreground_timer;
    // Last: sessions go before the children they hand over.
    std::unordered_map<std::string, std::shared_ptr<Session>> m_sessions;
};
