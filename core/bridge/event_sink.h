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
    // one connection. Main thread only. A closed connection drops it.
    void send_to(ConnectionId connection, std::string message) { send_in_lane(connection, {}, std::move(message)); }
    // The same for a message that belongs to a session (its output, its
    // events): the connection keeps each session's messages in order, and
    // lets a session's small messages overtake other sessions' bulk output.
    virtual void send_in_lane(ConnectionId connection, std::string lane, std::string message) = 0;
    // The same for a binary frame of a session's lane (terminal output, for
    // a client that takes it so); it leaves as it is, never packed with others.
    virtual void send_frame_in_lane(ConnectionId connection, std::string lane, std::string frame)
    {
        (void)connection, (void)lane, (void)frame;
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

    // The client has handled `count` more of the frames sent to it (it
    // announced counting them with ack_frames=1 as it connected). Main
    // thread only; other connections ignore it.
    virtual void record_frames_handled(ConnectionId connection, std::uint64_t count) = 0;

    // Observers, called on the main thread. A subscription lives as long as
    // the sink.
    virtual void on_connection_closed(std::function<void(ConnectionId)> observer) = 0;
    virtual void on_congestion_changed(std::function<void(ConnectionId, bool congested)> observer) = 0;
};
