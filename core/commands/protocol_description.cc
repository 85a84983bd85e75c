#include "commands/protocol_description.h"
#include "commands/commands.h"
#include "commands/events.h"

namespace {

// Registration only wires handlers up; nothing is sent while describing.
class UnusedEventSink final : public EventSink {
public:
    void send_to(ConnectionId, std::string) override { }
    void broadcast(std::string_view, std::string) override { }
    bool is_congested(ConnectionId) const override { return false; }
    bool acknowledges_output(ConnectionId) const override { return false; }
    void on_connection_closed(std::function<void(ConnectionId)>) override { }
    void on_congestion_changed(std::function<void(ConnectionId, bool)>) override { }
};

}

Json describe_protocol()
{
    UnusedEventSink events;
    Json events_list = Json::array();
    for (auto name : CORE_EVENTS)
        events_list.push_back(std::string(name));
    // The table's handlers may keep a reference to the sink: the table goes first.
    CommandTable table;
    register_all_commands(table, events, nullptr);
    register_host_commands(table, events, nullptr);
    return { { "commands", table.describe() }, { "events", std::move(events_list) } };
}
