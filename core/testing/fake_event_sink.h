/*
 * Records messages sent to connections, in order, and keeps the observers that the code under test
 * registers. A test drives it from the other side: close_connection calls the closed observers,
 * and output_for rebuilds a connection's terminal text from the record. Broadcasts are dropped, no
 * connection is congested, and one acknowledges output only when the test has put it in
 * `acknowledging`.
 */
#pragma once

// An event sink that records what the commands send, per connection, and
// lets a test close a connection as the bridge would.

#include "base/json.h"
#include "bridge/event_sink.h"

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class FakeEventSink final : public EventSink {
public:
    void send_to(ConnectionId connection, std::string message) override { sent.emplace_back(connection, std::move(message)); }
    void broadcast(std::string_view, std::string) override { }
    bool is_congested(ConnectionId) const override { return false; }
    bool acknowledges_output(ConnectionId connection) const override { return acknowledging.contains(connection); }
    void on_connection_closed(std::function<void(ConnectionId)> observer) override { closed_observers.push_back(std::move(observer)); }
    void on_congestion_changed(std::function<void(ConnectionId, bool)> observer) override { congestion_observers.push_back(std::move(observer)); }

    void close_connection(ConnectionId connection)
    {
        for (auto const& observer : closed_observers)
            observer(connection);
    }

    // Terminal output sent to `connection` so far, joined.
    std::string output_for(ConnectionId connection) const
    {
        std::string text;
        for (auto const& [to, message] : sent) {
            // Messages are parsed before the connection is compared, so each one recorded must be
            // valid JSON, whoever it was for.
            auto parsed = Json::parse(message);
            if (to == connection && parsed["event"] == "terminal:data")
                text += parsed["payload"]["data"].get<std::string>();
        }
        return text;
    }

    std::set<ConnectionId> acknowledging;
    std::vector<std::pair<ConnectionId, std::string>> sent;
    std::vector<std::function<void(ConnectionId)>> closed_observers;
    // Only collected here: a test that wants to report congestion calls them itself.
    std::vector<std::function<void(ConnectionId, bool)>> congestion_observers;
};
