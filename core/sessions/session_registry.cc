#include "sessions/session_registry.h"
#include "base/log.h"
#include "sessions/session_id.h"
#include "sessions/shell_launch.h"

#include <vector>

namespace {
std::string const SESSION_NOT_FOUND = "session not found";
}

SessionRegistry::SessionRegistry(Encode encode, Deliver deliver, ThreadStarter start_reader_thread)
    : m_encode(std::move(encode))
    , m_deliver(std::move(deliver))
    , m_start_reader_thread(std::move(start_reader_thread))
{
}

// Sessions still registered are dropped without ending their children:
// closing their terminals hangs them up, as at application exit.
SessionRegistry::~SessionRegistry() = default;

Result<std::string> SessionRegistry::create_session(ConnectionId owner, std::optional<std::string> const& shell,
    std::optional<std::string> const& cwd, OutputPacing pacing)
{
    auto id = make_session_id();
    if (!id)
        return id.release_error();
    auto launch = plan_shell_launch(shell, cwd, current_environment(), *id);
    auto spawned = Session::spawn(*id, owner, launch);
    if (!spawned)
        return spawned.release_error();
    auto session = std::move(*spawned);
    log_line("created session " + *id);

    m_sessions.emplace(*id, session);

    watch_session(*session);

    auto deliver = [deliver = m_deliver, owner](std::string message) { deliver(owner, std::move(message)); };
    auto encode = [encode = m_encode, id = *id](std::string_view text, std::uint64_t end_offset) { return encode(id, text, end_offset); };
    auto started = session->start_reader(std::move(encode), std::move(deliver), m_paused_owners.contains(owner), pacing, m_start_reader_thread);
    if (!started) {
        // A session nobody can see the output of is of no use: undo it.
        m_sessions.erase(*id);
        end_session(std::move(session));
        return started.release_error();
    }
    return *id;
}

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

Status SessionRegistry::close_session(std::string const& id)
{
    auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return ok();
    auto removed = std::move(found->second);
    m_sessions.erase(found);
    end_session(std::move(removed));
    return ok();
}

void SessionRegistry::acknowledge_output(std::string const& id, std::uint64_t offset)
{
    if (auto found = m_sessions.find(id); found != m_sessions.end())
        found->second->acknowledge(offset);
}

void SessionRegistry::set_output_pacing(std::string const& id, OutputPacing pacing)
{
    if (auto found = m_sessions.find(id); found != m_sessions.end())
        found->second->set_pacing(pacing);
}

std::optional<AckWindow> SessionRegistry::ack_window_of(std::string const& id)
{
    if (auto found = m_sessions.find(id); found != m_sessions.end())
        return found->second->ack_window();
    return std::nullopt;
}

void SessionRegistry::end_session(std::shared_ptr<Session> session)
{
    if (auto child = session->take_child())
        m_ending_children.end(std::move(child));
    // The reader stops and the terminal closes now; the child's ending runs
    // on main-loop timers, so the caller never waits for it.
    session.reset();
}

void SessionRegistry::close_sessions_of(ConnectionId owner)
{
    m_paused_owners.erase(owner);
    std::vector<std::string> ids;
    for (auto const& [id, session] : m_sessions)
        if (session->owner() == owner)
            ids.push_back(id);
    for (auto const& id : ids)
        if (auto closed = close_session(id); !closed)
            log_line("session " + id + " close failed: " + closed.error().text);
}

void SessionRegistry::set_owner_paused(ConnectionId owner, bool paused)
{
    if (paused)
        m_paused_owners.insert(owner);
    else
        m_paused_owners.erase(owner);
    for (auto const& [id, session] : m_sessions)
        if (session->owner() == owner)
            session->set_paused(paused);
}

void SessionRegistry::set_observer(SessionObserver observer)
{
    m_observer = std::move(observer);
}

void SessionRegistry::watch_session(Session& session)
{
    if (m_observer.exited)
        session.on_shell_exit([this, owner = session.owner(), id = session.id()](ShellExit exit) {
            if (m_observer.exited)
                m_observer.exited(owner, id, exit);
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
    for (auto const& session : sessions)
        if (auto process = session->poll_foreground())
            registry->m_observer.foreground_changed(session->owner(), session->id(), *process);
    if (!sessions.empty())
        return G_SOURCE_CONTINUE;
    registry->m_foreground_timer.forget();
    return G_SOURCE_REMOVE;
}

std::optional<pid_t> SessionRegistry::pid_of(std::string const& id)
{
    if (auto found = m_sessions.find(id); found != m_sessions.end())
        return found->second->pid();
    return std::nullopt;
}
