#pragma once

// Every link to another host, by host name. connect() starts one (or hands
// back a Ready one nobody has taken yet); the page's socket then takes the
// Ready link of its host with splice(). A Ready link that no socket takes
// within ready_lifetime is ended, so a page that went away leaves no ssh
// behind. Links that end are dropped; the names of hosts reached since start
// are kept for the host list.
//
// Ownership: the registry owns its links and their timers; main thread only.

#include "base/glib_ptr.h"
#include "hosts/host_link.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class HostLinks {
public:
    struct HostState {
        std::string name;
        bool connected = false;
    };

    static constexpr std::chrono::milliseconds default_ready_lifetime { 30'000 };

    // `on_changed` runs when a link becomes Ready or a Ready one ends.
    explicit HostLinks(std::function<void()> on_changed, std::chrono::milliseconds ready_lifetime = default_ready_lifetime);
    ~HostLinks();
    HostLinks(HostLinks const&) = delete;
    HostLinks& operator=(HostLinks const&) = delete;

    // `done` runs once, later, with the server's hello or the reason.
    void connect(std::string const& host, std::string const& remote_command, HostLink::Connected done);
    // Joins `socket` to the Ready link of `host`, sending `to_remote` first;
    // false (and the socket untouched) when there is none.
    bool splice(std::string const& host, UniqueFd& socket, std::string to_remote,
        std::size_t buffer_bytes = ByteSplice::default_buffer_bytes);
    bool has_ready_link(std::string const& host) const;

    // `configured` (the aliases of ~/.ssh/config) then the hosts reached
    // since start, each once, with whether a link to it is up.
    std::vector<HostState> hosts(std::vector<std::string> const& configured) const;
    // The links of `host`, for tests and diagnostics.
    std::vector<HostLink const*> links_of(std::string const& host) const;

private:
    struct Entry {
        std::unique_ptr<HostLink> link;
        SourceId expiry; // While Ready and not taken.
    };
    using EntryId = std::uint64_t;

    Entry* find_ready(std::string const& host);
    void arm_expiry(EntryId id);
    void drop_later(EntryId id);

    std::function<void()> m_on_changed;
    std::chrono::milliseconds m_ready_lifetime;
    EntryId m_next_id = 1;
    std::map<EntryId, Entry> m_entries;
    std::vector<std::string> m_reached; // In order of first connection.
    std::shared_ptr<HostLinks*> m_alive;
};
