#include "commands/commands.h"
#include "commands/session_events.h"
#include "commands/terminal_data.h"
#include "sessions/session_registry.h"

#include <memory>

void register_session_commands(CommandTable& table, EventSink& events)
{
    auto state = std::make_shared<SessionRegistry>(terminal_data_message,
        [&events](ConnectionId owner, std::string message) { events.send_to(owner, std::move(message)); });
    state->set_observer(session_event_observer(events));
    // A session belongs to the connection that created it: no shell outlives
    // its page, and a page whose socket cannot keep up stops its terminals'
    // reading until it drains.
    events.on_connection_closed([state](ConnectionId connection) { state->close_sessions_of(connection); });
    events.on_congestion_changed(
        [state](ConnectionId connection, bool congested) { state->set_owner_paused(connection, congested); });

    auto null_or_error = [](Status status) -> Result<Json> {
        if (!status)
            return status.release_error();
        return Json(nullptr);
    };

    table.add({ "create_session",
        { { "shell", ArgType::CString, Presence::Optional }, { "cwd", ArgType::CString, Presence::Optional } },
        [state](CommandContext const& context, CommandArgs const& args) -> Result<Json> {
            auto pacing = context.events && context.events->acknowledges_output(context.connection) ? OutputPacing::Acknowledged
                                                                                                     : OutputPacing::SocketQueue;
            auto id = state->create_session(context.connection, args.optional_string("shell"), args.optional_string("cwd"), pacing);
            if (!id)
                return id.release_error();
            Json result = Json::object();
            result["id"] = *id;
            return result;
        } });
    table.add({ "write_session", { { "id", ArgType::String }, { "data", ArgType::String } },
        [state, null_or_error](CommandContext const&, CommandArgs const& args) {
            return null_or_error(state->write_session(args.string("id"), args.string("data")));
        } });
    table.add({ "resize_session", { { "id", ArgType::String }, { "cols", ArgType::U16 }, { "rows", ArgType::U16 } },
        [state, null_or_error](CommandContext const&, CommandArgs const& args) {
            return null_or_error(state->resize_session(args.string("id"), args.u16("cols"), args.u16("rows")));
        } });
    table.add({ "close_session", { { "id", ArgType::String } },
        [state, null_or_error](CommandContext const&, CommandArgs const& args) {
            return null_or_error(state->close_session(args.string("id")));
        } });
    // The page's emulator has parsed the session's output up to `offset`
    // (sent as a notification, without id).
    table.add({ "ack_session", { { "id", ArgType::String }, { "offset", ArgType::U64 } },
        [state](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            state->acknowledge_output(args.string("id"), args.u64("offset"));
            return Json(nullptr);
        } });
}
