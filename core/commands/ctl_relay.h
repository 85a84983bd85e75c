#pragma once

// Carries the command line's requests to the page that hosts the canvas, and
// the page's answers back. The canvas and its terminals live in the page, so
// the core only knows which connection hosts a canvas and which requests wait
// for it; it never looks inside a request.
//
// Main thread only (command handlers and connection observers): no lock.

#include "bridge/command_table.h"
#include "bridge/event_sink.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The answer to a request when no page hosts a canvas.
inline constexpr char const* CTL_NO_PAGE_TEXT
    = "no Loomdeck page is open: the command line acts on the canvas of an open window or page";

class CtlRelay {
public:
    explicit CtlRelay(EventSink& events)
        : m_events(events)
    {
    }

    // The most recent connection to announce itself hosts the canvas that
    // requests go to.
    void host_canvas(ConnectionId page);

    // Sends {requestId, verb, args} to the hosting page as a "ctl:request"
    // event; `reply` waits for the page's answer.
    void request(ConnectionId client, std::string const& verb, Json args, PendingReply reply);

    // The page's answer to one request. Only the connection the request went
    // to may answer it: any other connection could guess the small request
    // ids, print its own text on the command line and leave the real page's
    // answer nobody to go to.
    Status answer(ConnectionId page, std::uint64_t request_id, Result<Json> result);

    // A closed page fails the requests it owed; a closed client's requests
    // are forgotten.
    void connection_closed(ConnectionId connection);

    std::size_t waiting_count() const { return m_waiting.size(); }

private:
    struct Waiting {
        ConnectionId client;
        ConnectionId page;
        PendingReply reply;
    };

    EventSink& m_events;
    std::vector<ConnectionId> m_hosts; // In order of announcement, the newest last.
    std::map<std::uint64_t, Waiting> m_waiting;
    std::uint64_t m_next_request_id = 1;
};

// The rows "ctl:host_canvas", "ctl:request" and "ctl:reply". Their names
// carry a prefix that no command of the page's table can have.
void register_ctl_commands(CommandTable& table, EventSink& events);
