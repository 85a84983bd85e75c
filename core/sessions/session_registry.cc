#include "sessions/session_registry.h"
#include "base/log.h"
#include "sessions/session_id.h"
#include "sessions/shell_launch.h"

#include <stdexcept>
#include <vector>

namespace {
std::string const SESSION_NOT_FOUND = "session not found";
}

SessionRegistry::SessionRegistry(Encode encode, Deliver deliver, ThreadStarter start_reader_thread)
    : m_encode(std::move(encode))
    , m_deliver(std::move(deliver))
    , m_start_reader_thread(std::move(start_reader_thread))
    , m_registry("session lock poisoned")
{
}

// Sessions still registered are dropped without ending their children:
// closing their terminals hangs them up, as at application exit.
SessionRegistry::~SessionRegistry() = default;

Result<std::string> SessionRegistry::create_session(ConnectionId owner, std::optional<std::string> const& shell,
    std::optional<std::string> const& cwd)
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

    auto inserted = m_registry.with([&](Registry& registry) -> Status {
        registry.sessions.emplace(*id, session);
        return ok();
    });
    if (!inserted) {
        (void)end_session(std::move(session));
        return inserted.release_error();
    }

    auto deliver = [deliver = m_deliver, owner](std::string message) { deliver(owner, std::move(message)); };
    auto encode = [encode = m_encode, id = *id](std::string_view text) { return encode(id, text); };
    auto started = session->start_reader(std::move(encode), std::move(deliver), m_paused_owners.contains(owner), m_start_reader_thread);
    if (!started) {
        // A session nobody can see the output of is of no use: undo it.
        (void)m_registry.with([&](Registry& registry) -> Status {
            registry.sessions.erase(*id);
            return ok();
        });
        (void)end_session(std::move(session));
        return started.release_error();
    }
    return *id;
}

Status SessionRegistry::write_session(std::string const& id, std::string_view data)
{
    return m_registry.with([&](Registry& registry) -> Status {
        auto found = registry.sessions.find(id);
        if (found == registry.sessions.end())
            return Error { SESSION_NOT_FOUND };
        return found->second->write(data);
    });
}

Status SessionRegistry::resize_session(std::string const& id, std::uint16_t cols, std::uint16_t rows)
{
    return m_registry.with([&](Registry& registry) -> Status {
        auto found = registry.sessions.find(id);
        if (found == registry.sessions.end())
            return Error { SESSION_NOT_FOUND };
        return found->second->resize(cols, rows);
    });
}

Status SessionRegistry::close_session(std::string const& id)
{
    std::shared_ptr<Session> removed;
    auto looked_up = m_registry.with([&](Registry& registry) -> Status {
        auto found = registry.sessions.find(id);
        if (found != registry.sessions.end()) {
            removed = std::move(found->second);
            registry.sessions.erase(found);
        }
        return ok();
    });
    if (!looked_up)
        return looked_up;
    if (!removed)
        return ok();
    return end_session(std::move(removed));
}

Status SessionRegistry::end_session(std::shared_ptr<Session> session)
{
    auto child = session->take_child();
    if (child && *child)
        m_ending_children.end(std::move(*child));
    // The reader stops and the terminal closes now; the child's ending runs
    // on main-loop timers, so the caller never waits for it.
    session.reset();
    if (!child)
        return child.release_error();
    return ok();
}

void SessionRegistry::close_sessions_of(ConnectionId owner)
{
    m_paused_owners.erase(owner);
    std::vector<std::string> ids;
    (void)m_registry.with([&](Registry& registry) -> Status {
        for (auto const& [id, session] : registry.sessions)
            if (session->owner() == owner)
                ids.push_back(id);
        return ok();
    });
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
    (void)m_registry.with([&](Registry& registry) -> Status {
        for (auto const& [id, session] : registry.sessions)
            if (session->owner() == owner)
                session->set_paused(paused);
        return ok();
    });
}

std::optional<pid_t> SessionRegistry::pid_of(std::string const& id)
{
    std::optional<pid_t> pid;
    (void)m_registry.with([&](Registry& registry) -> Status {
        if (auto found = registry.sessions.find(id); found != registry.sessions.end())
            pid = found->second->pid();
        return ok();
    });
    return pid;
}

void SessionRegistry::poison_registry_for_testing()
{
    try {
        (void)m_registry.with([](Registry&) -> Status { throw std::runtime_error("failed while holding the lock"); });
    } catch (std::runtime_error const&) {
        // Expected: the throw is what sets the mark.
    }
}

void SessionRegistry::poison_session_lock_for_testing(std::string const& id, SessionLock lock)
{
    (void)m_registry.with([&](Registry& registry) -> Status {
        if (auto found = registry.sessions.find(id); found != registry.sessions.end())
            found->second->poison_lock_for_testing(lock);
        return ok();
    });
}
