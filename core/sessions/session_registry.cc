/*
 * Keeps the live sessions by id and routes input, output, flow control and ownership changes
 * between them and their connections. Creation spawns the shell, registers the session, hooks up
 * the observer and then starts the reader, which hands output to the deliver callback. Sessions of
 * one owner share a single allowance of unacknowledged bytes, so whatever frees some of it resumes
 * them all. An owner of 0 marks a detached session, which waits under a grace timer until
 * attach_sessions gives it a new owner or the timer closes it. A page that attaches calls
 * replay_recent_output afterwards to get the earlier output.
 */
#include "sessions/session_registry.h"
#include "base/log.h"
#include "sessions/session_id.h"
#include "sessions/shell_launch.h"

#include <algorithm>
#include <vector>

namespace {
std::string const SESSION_NOT_FOUND = "session not found";
}

SessionRegistry::SessionRegistry(Deliver deliver)
    : m_deliver(std::move(deliver))
{
}

// Sessions still registered are dropped without ending their children:
// closing their terminals hangs them up, as at application exit.
SessionRegistry::~SessionRegistry() = default;

// A failure to make the id or to spawn returns before anything is registered, so there is nothing
// to undo.
Result<std::string> SessionRegistry::create_session(ConnectionId owner, std::optional<std::string> const& shell,
    std::optional<std::string> const& cwd, OutputPacing pacing, std::string const& instance)
{
    auto id = make_session_id();
    if (!id)
        return id.release_error();
    // The id is made first because the launch plan takes it: the shell finds its own session id in
    // its environment.
    auto launch = plan_shell_launch(shell, cwd, current_environment(), *id);
    auto spawned = Session::spawn(*id, owner, instance, launch);
    if (!spawned)
        return spawned.release_error();
    auto session = std::move(*spawned);
    log_line("created session " + *id);

    // Registered before the reader starts, so that page_room already counts this session when the
    // reader asks for room.
    m_sessions.emplace(*id, session);

    watch_session(*session);

    // An owner that is already paused gets a session that starts paused. The room is asked for
    // through a callback rather than passed as a number, since it changes with every session of
    // the owner.
    session->start_reader(m_deliver, m_paused_owners.contains(owner), pacing,
        [this](ConnectionId of) { return page_room(of); });
    return *id;
}

// Besides the unknown id, the session's own error comes back from here, for example when its input
// queue is full because the program does not read.
Status SessionRegistry::write_session(std::string const& id, std::string_view data)
{
    auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return Error { SESSION_NOT_FOUND };
    return found->second->write(data);
}

Status SessionRegistry::resize_session(std::string const& id, std::uint16_t cols, std::uint16_t rows)
{
    auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return Error { SESSION_NOT_FOUND };
    return found->second->resize(cols, rows);
}

// Closing an unknown id succeeds, so a client's close that crosses the grace timer's, or a second
// close, is no error.
Status SessionRegistry::close_session(std::string const& id)
{
    auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return ok();
    // Drops a pending grace timer, which would otherwise fire later for an id that is gone.
    m_grace_timers.erase(id);
    // Taken out of the map before the others are resumed, because page_room adds up whatever the
    // map still holds.
    auto removed = std::move(found->second);
    m_sessions.erase(found);
    auto owner = removed->owner();
    end_session(std::move(removed));
    // What it had not had acknowledged no longer counts against its page.
    resume_sessions_of(owner);
    return ok();
}

// The offset is a running position in the session's output, not the size of one chunk.
void SessionRegistry::acknowledge_output(std::string const& id, std::uint64_t offset)
{
    auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return;
    found->second->acknowledge(offset);
    // The page has room again for every session of its owner.
    resume_sessions_of(found->second->owner());
}

void SessionRegistry::set_output_pacing(std::string const& id, OutputPacing pacing)
{
    auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return;
    // The change can clear bytes that counted against the page, hence the resume of all its
    // sessions and not just this one.
    found->second->set_pacing(pacing);
    resume_sessions_of(found->second->owner());
}

// Summed afresh on each call, so no total has to be kept in step with closes and handovers. Two
// sessions with 1000 and 500 unacknowledged bytes give AckWindow::page_room(1500), whichever of
// them is asking.
std::uint64_t SessionRegistry::page_room(ConnectionId owner) const
{
    std::uint64_t unacknowledged = 0;
    for (auto const& [id, session] : m_sessions)
        if (session->owner() == owner)
            unacknowledged += session->ack_window().unacknowledged_bytes();
    return AckWindow::page_room(unacknowledged);
}

void SessionRegistry::resume_sessions_of(ConnectionId owner)
{
    // Detached sessions have no page in common and are never held back, so there is nothing to
    // resume. This is reached when the grace timer closes one.
    if (owner == 0)
        return;
    for (auto const& [id, session] : m_sessions)
        if (session->owner() == owner)
            session->resume_reading();
}

// Returns a copy, so changing it does not affect the session.
std::optional<AckWindow> SessionRegistry::ack_window_of(std::string const& id)
{
    if (auto found = m_sessions.find(id); found != m_sessions.end())
        return found->second->ack_window();
    return std::nullopt;
}

void SessionRegistry::end_session(std::shared_ptr<Session> session)
{
    // The child is moved out before the session is let go, so that its ending no longer depends on
    // the session's lifetime.
    if (auto child = session->take_child())
        m_ending_children.end(std::move(child));
    // The reader stops and the terminal closes now; the child's ending runs
    // on main-loop timers, so the caller never waits for it.
    session.reset();
}

void SessionRegistry::close_sessions_of(ConnectionId owner)
{
    m_paused_owners.erase(owner);
    // The ids are collected first because close_session erases from the map, which would
    // invalidate the iterator of this loop.
    std::vector<std::string> ids;
    for (auto const& [id, session] : m_sessions)
        if (session->owner() == owner)
            ids.push_back(id);
    for (auto const& id : ids)
        if (auto closed = close_session(id); !closed)
            log_line("session " + id + " close failed: " + closed.error().text);
}

void SessionRegistry::detach_sessions_of(ConnectionId owner)
{
    m_paused_owners.erase(owner);
    std::vector<std::string> closing;
    for (auto const& [id, session] : m_sessions) {
        if (session->owner() != owner)
            continue;
        // Without an instance no later connection could claim the session, as attach_sessions
        // matches nothing for an empty one; a grace of 0 leaves no time to claim it.
        if (session->instance().empty() || m_detach_grace.count() == 0) {
            closing.push_back(id);
            continue;
        }
        // Its output now only fills its ring; nobody reads it, so nothing
        // may hold its reader back.
        session->set_owner(0);
        session->set_paused(false);
        session->set_pacing(OutputPacing::SocketQueue);
        start_grace_timer(id);
    }
    for (auto const& id : closing)
        if (auto closed = close_session(id); !closed)
            log_line("session " + id + " close failed: " + closed.error().text);
}

// Closes the session when the grace period runs out, unless attach_sessions or close_session
// erases the timer first.
void SessionRegistry::start_grace_timer(std::string const& id)
{
    struct GraceEnd {
        SessionRegistry* registry;
        std::string id;
    };
    auto on_end = [](gpointer data) -> gboolean {
        auto* end = static_cast<GraceEnd*>(data);
        auto* registry = end->registry;
        auto id = end->id;
        // The timer is done: forget it so that closing does not remove it
        // again (which would free `end` under us).
        if (auto found = registry->m_grace_timers.find(id); found != registry->m_grace_timers.end()) {
            found->second.forget();
            registry->m_grace_timers.erase(found);
        }
        log_line("session " + id + " closed: no page came back for it");
        if (auto closed = registry->close_session(id); !closed)
            log_line("session " + id + " close failed: " + closed.error().text);
        return G_SOURCE_REMOVE;
    };
    auto grace_ms = static_cast<guint>(m_detach_grace.count());
    // GLib calls the last function when the source goes away, whether it fired or was removed
    // early, so the GraceEnd is freed exactly once and on_end must not delete it.
    m_grace_timers[id] = SourceId(g_timeout_add_full(G_PRIORITY_DEFAULT, grace_ms, on_end, new GraceEnd { this, id },
        [](gpointer data) { delete static_cast<GraceEnd*>(data); }));
}

std::vector<AttachedSession> SessionRegistry::attach_sessions(ConnectionId connection, std::string const& instance, OutputPacing pacing)
{
    std::vector<AttachedSession> attached;
    if (instance.empty())
        return attached;
    for (auto const& [id, session] : m_sessions) {
        // Only a detached session changes hands: one with a live owner stays
        // with it, so no session ever has two.
        if (session->owner() != 0 || session->instance() != instance)
            continue;
        session->set_owner(connection);
        // The new connection may have been paused before it attached, and set_owner_paused only
        // reached the sessions it owned then.
        session->set_paused(m_paused_owners.contains(connection));
        // Acknowledgement starts at the oldest byte still kept, so the replay counts against the
        // page. If the ring covers offsets 5000 to 9000, an acknowledging connection starts with
        // 4000 bytes outstanding.
        session->set_pacing(pacing, session->recent_output().start_offset());
        // The new owner has heard of no program yet, so the next poll must report the current one
        // even if it has not changed.
        session->forget_reported_foreground();
        m_grace_timers.erase(id);
        attached.push_back({ id, session->cols(), session->rows(), session->working_folder() });
    }
    // The map is unordered; sorting gives callers the same order each time.
    std::sort(attached.begin(), attached.end(), [](auto const& a, auto const& b) { return a.id < b.id; });
    return attached;
}

void SessionRegistry::replay_recent_output(std::string const& id)
{
    // This shared pointer keeps the session alive even if a callback below closes it.
    auto session = find(id);
    if (!session || session->owner() == 0)
        return;
    session->recent_output().for_each_piece(REPLAY_PIECE_BYTES, [&](std::string_view text, std::uint64_t end_offset) {
        m_deliver(session->owner(), id, text, end_offset);
    });
    // Told after the output, so the page sees the shell's last words before its end. The end is
    // kept, so each further replay tells it again.
    if (session->shell_exit() && m_observer.exited)
        m_observer.exited(session->owner(), id, *session->shell_exit());
}

// An unknown id is an error; a folder that cannot be read is an empty value within a successful
// result.
Result<std::optional<std::string>> SessionRegistry::working_folder_of(std::string const& id)
{
    auto session = find(id);
    if (!session)
        return Error { SESSION_NOT_FOUND };
    return session->working_folder();
}

std::map<std::string, std::uint64_t> SessionRegistry::output_offsets_of(ConnectionId owner) const
{
    std::map<std::string, std::uint64_t> offsets;
    for (auto const& [id, session] : m_sessions)
        if (session->owner() == owner)
            offsets.emplace(id, session->recent_output().end_offset());
    return offsets;
}

std::shared_ptr<Session> SessionRegistry::find(std::string const& id)
{
    auto found = m_sessions.find(id);
    return found == m_sessions.end() ? nullptr : found->second;
}

void SessionRegistry::set_owner_paused(ConnectionId owner, bool paused)
{
    // Remembered even if the owner has no session yet, because create_session and attach_sessions
    // look here.
    if (paused)
        m_paused_owners.insert(owner);
    else
        m_paused_owners.erase(owner);
    for (auto const& [id, session] : m_sessions)
        if (session->owner() == owner)
            session->set_paused(paused);
}

// Must come before the first create_session: watch_session looks at the observer only at creation,
// so earlier sessions would get no exit callback.
void SessionRegistry::set_observer(SessionObserver observer)
{
    m_observer = std::move(observer);
}

void SessionRegistry::watch_session(Session& session)
{
    // The callback holds a reference to the session, so it must not run once the session is gone.
    // The observer is looked up again when the shell ends, as it may have been replaced by then.
    if (m_observer.exited)
        session.on_shell_exit([this, &session](ShellExit exit) {
            // A detached session has nobody to tell: its next owner hears of
            // the end after the replay.
            if (m_observer.exited && session.owner() != 0)
                m_observer.exited(session.owner(), session.id(), exit);
        });
    // Polled rather than pushed: the kernel tells no one when a terminal's
    // foreground group changes. The timer runs only while sessions exist.
    if (m_observer.foreground_changed && !m_foreground_timer.is_active())
        m_foreground_timer = SourceId(g_timeout_add(FOREGROUND_CHECK_MS, on_foreground_check, this));
}

gboolean SessionRegistry::on_foreground_check(gpointer self)
{
    auto* registry = static_cast<SessionRegistry*>(self);
    // A copy of the list: the observer may call back into the registry.
    std::vector<std::shared_ptr<Session>> sessions;
    for (auto const& [id, session] : registry->m_sessions)
        sessions.push_back(session);
    for (auto const& session : sessions) {
        if (session->owner() == 0)
            continue; // Detached: polled again once a page owns it.
        // Yields a process only when it differs from the last one reported, so an idle terminal
        // causes no calls.
        if (auto process = session->poll_foreground())
            registry->m_observer.foreground_changed(session->owner(), session->id(), *process);
    }
    // Judged by the copy, so if the observer closes the last session during this pass, the timer
    // runs once more and stops on the next tick.
    if (!sessions.empty())
        return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE makes GLib destroy the source, so the handle must let go of it
    // without removing it. It is then inactive, and the next created session starts a new timer.
    registry->m_foreground_timer.forget();
    return G_SOURCE_REMOVE;
}

std::optional<pid_t> SessionRegistry::pid_of(std::string const& id)
{
    if (auto found = m_sessions.find(id); found != m_sessions.end())
        return found->second->pid();
    return std::nullopt;
}
