/*
 * Keeps links in a map under rising ids and ties their callbacks and timers to the main loop.
 * connect() adds an entry, its connected callback arms a timer, and splice() cancels that timer
 * when a socket takes the link. Callbacks and timers hold an id and a weak reference to m_alive
 * instead of pointers to the registry or an entry, so one that runs late finds nothing to act on.
 * An ended link is erased in a posted task, not inside its own callback.
 */
#include "hosts/host_links.h"

#include "base/main_loop.h"

#include <algorithm>

HostLinks::HostLinks(std::function<void()> on_changed, std::chrono::milliseconds ready_lifetime)
    : m_on_changed(std::move(on_changed))
    , m_ready_lifetime(ready_lifetime)
    , m_alive(std::make_shared<HostLinks*>(this))
{
}

HostLinks::~HostLinks()
{
    // Callbacks lock a weak_ptr to m_alive, so it must go before the links: one that fires while
    // m_entries is being cleared then skips the registry.
    m_alive.reset();
    // Links go without telling anyone: whoever listens is going too.
    m_entries.clear();
}

HostLinks::Entry* HostLinks::find_ready(std::string const& host)
{
    // The map runs in id order, so the oldest Ready link of the host is picked; later ones keep
    // waiting under their own timers.
    for (auto& [id, entry] : m_entries)
        if (entry.link && entry.link->host() == host && entry.link->state() == HostLink::State::Ready)
            return &entry;
    return nullptr;
}

bool HostLinks::has_ready_link(std::string const& host) const
{
    return const_cast<HostLinks*>(this)->find_ready(host) != nullptr;
}

void HostLinks::connect(std::string const& host, std::string const& remote_command, HostLink::Connected done)
{
    if (auto* ready = find_ready(host)) {
        // A page that asks again (a reload) takes the waiting link, with a
        // fresh lifetime.
        auto hello = ready->link->hello();
        for (auto& [id, entry] : m_entries)
            if (&entry == ready)
                arm_expiry(id);
        post_to_main_loop([done = std::move(done), hello] { done(hello); });
        return;
    }
    // Ids are not reused, so a posted drop or a timer for an erased entry cannot hit a newer link
    // to the same host.
    auto id = m_next_id++;
    std::weak_ptr<HostLinks*> alive = m_alive;
    auto shared_done = std::make_shared<HostLink::Connected>(std::move(done));
    // The result is passed on outside the registry check, so the caller hears it even when the
    // registry is already gone.
    auto connected = [alive, id, host, shared_done](Result<ServerHello> hello) {
        if (auto registry = alive.lock()) {
            auto* self = *registry;
            if (hello) {
                if (std::find(self->m_reached.begin(), self->m_reached.end(), host) == self->m_reached.end())
                    self->m_reached.push_back(host);
                self->arm_expiry(id);
                if (self->m_on_changed)
                    self->m_on_changed();
            } else {
                self->drop_later(id);
            }
        }
        (*shared_done)(std::move(hello));
    };
    // m_on_changed runs while the entry is still in the map, because the drop is only posted;
    // hosts() therefore goes by the link's state, not by its presence.
    auto ended = [alive, id] {
        if (auto registry = alive.lock()) {
            (*registry)->drop_later(id);
            if ((*registry)->m_on_changed)
                (*registry)->m_on_changed();
        }
    };
    auto link = HostLink::connect(host, remote_command, connected, ended);
    // No entry exists yet on this path, so there is nothing to drop. The error is posted so that
    // done runs after connect() has returned.
    if (!link) {
        post_to_main_loop([shared_done, error = link.release_error()] { (*shared_done)(error); });
        return;
    }
    m_entries[id].link = std::move(*link);
}

void HostLinks::arm_expiry(EntryId id)
{
    auto found = m_entries.find(id);
    if (found == m_entries.end())
        return;
    struct Expiry {
        std::weak_ptr<HostLinks*> alive;
        EntryId id;
    };
    // The destroy notify passed last frees the Expiry both when the timer has fired and when the
    // source is removed early.
    found->second.expiry = SourceId(g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(m_ready_lifetime.count()),
        [](gpointer data) -> gboolean {
            auto* expiry = static_cast<Expiry*>(data);
            if (auto registry = expiry->alive.lock()) {
                auto found = (*registry)->m_entries.find(expiry->id);
                if (found != (*registry)->m_entries.end()) {
                    // Returning G_SOURCE_REMOVE destroys this source, so its id must not be kept
                    // for a second removal.
                    found->second.expiry.forget();
                    // No socket came: the page went away, and so does ssh.
                    if (found->second.link->state() == HostLink::State::Ready)
                        found->second.link->end();
                }
            }
            return G_SOURCE_REMOVE;
        },
        new Expiry { m_alive, id }, [](gpointer data) { delete static_cast<Expiry*>(data); }));
}

bool HostLinks::splice(std::string const& host, UniqueFd& socket, std::string to_remote, std::size_t buffer_bytes)
{
    auto* entry = find_ready(host);
    if (!entry)
        return false;
    entry->expiry.reset();
    entry->link->splice_with(std::move(socket), std::move(to_remote), buffer_bytes);
    return true;
}

void HostLinks::drop_later(EntryId id)
{
    // The link is inside one of its own callbacks.
    std::weak_ptr<HostLinks*> alive = m_alive;
    post_to_main_loop([alive, id] {
        if (auto registry = alive.lock())
            (*registry)->m_entries.erase(id);
    });
}

std::vector<HostLinks::HostState> HostLinks::hosts(std::vector<std::string> const& configured) const
{
    std::vector<HostState> states;
    // The search before each push keeps the order of first appearance: configured a, b and reached
    // b, c give a, b, c.
    auto add = [&](std::string const& name) {
        if (std::none_of(states.begin(), states.end(), [&](HostState const& state) { return state.name == name; }))
            states.push_back({ name, false });
    };
    for (auto const& name : configured)
        add(name);
    for (auto const& name : m_reached)
        add(name);
    for (auto& state : states)
        for (auto const& [id, entry] : m_entries)
            if (entry.link && entry.link->host() == state.name
                && (entry.link->state() == HostLink::State::Ready || entry.link->state() == HostLink::State::Spliced))
                state.connected = true;
    return states;
}

std::vector<HostLink const*> HostLinks::links_of(std::string const& host) const
{
    std::vector<HostLink const*> links;
    for (auto const& [id, entry] : m_entries)
        if (entry.link && entry.link->host() == host)
            links.push_back(entry.link.get());
    return links;
}
