#pragma once

// How command handlers and subsystems reach the connected pages. The bridge
// server implements it; subsystems only see this interface.

#include "base/connection_id.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>


class EventSink {
public:
    virtual ~EventSink() = default;

    // Queues a complete message (for example from make_event_message) for
    // one connection, behind what it has queued already. Main thread only. A
    // closed connection drops it.
    virtual void send_to(ConnectionId connection, std::string message) = 0;
    // The same for a binary frame (terminal output, for a client that takes
    // it so); it leaves as it is, never packed with others.
    virtual void send_frame(ConnectionId connection, std::string frame)
    {
        (void)connection, (void)frame;
    }
    // True when the client announced, as it connected, that it takes
    // terminal output in binary frames (output_frames=1). Main thread only.
    virtual bool takes_output_frames(ConnectionId connection) const
    {
        (void)connection;
        return false;
    }

    // Sends an event to every connection. Safe from any thread: the message
    // is handed to the main loop.
    virtual void broadcast(std::string_view event, std::string payload_json) = 0;

    // True while the connection's outgoing queue is above its high-water
    // mark. Main thread only.
    virtual bool is_congested(ConnectionId connection) const = 0;

    // True when the client announced, as it connected, that it acknowledges
    // the terminal output it has parsed (the query parameter ack=1). Main
    // thread only.
    virtual bool acknowledges_output(ConnectionId connection) const = 0;

    // Observers, called on the main thread. A subscription lives as long as
    // the sink.
    virtual void on_connection_closed(std::function<void(ConnectionId)> observer) = 0;
    virtual void on_congestion_changed(std::function<void(ConnectionId, bool congested)> observer) = 0;
};
