#include "commands/commands.h"
#include "commands/session_events.h"
#include "commands/terminal_data.h"
#include "commands/terminal_output_frame.h"
#include "sessions/session_registry.h"
#include "settings/settings_file.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// A page announces on connecting that it acknowledges parsed output.
OutputPacing pacing_of(CommandContext const& context)
{
    return context.events && context.events->acknowledges_output(context.connection) ? OutputPacing::Acknowledged
                                                                                    : OutputPacing::SocketQueue;
}

}

void register_session_commands(CommandTable& table, EventSink& events, SessionCommandOptions const& options)
{
    // Output goes in a binary frame of its own to a page that takes it so,
    // as a "terminal:data" event to any other client.
    auto state = std::make_shared<SessionRegistry>(
        [&events](ConnectionId owner, std::string const& id, std::string_view text, std::uint64_t end_offset) {
            if (events.takes_output_frames(owner))
                events.send_frame(owner, encode_terminal_output_frame(id, text, end_offset));
            else
                events.send_to(owner, terminal_data_message(id, text, end_offset));
        });
    state->set_detach_grace(options.detach_grace);
    state->set_observer(session_event_observer(events));
    if (options.expose_session_count)
        options.expose_session_count([weak = std::weak_ptr(state)]() -> std::size_t {
            auto registry = weak.lock();
            return registry ? registry->session_count() : 0;
        });
    // A session belongs to the page instance that created it: when its
    // connection goes it waits (for a while) for the instance to come back;
    // a client without an instance takes its sessions with it. A page whose
    // socket cannot keep up stops its terminals' reading until it drains.
    events.on_connection_closed([state](ConnectionId connection) { state->detach_sessions_of(connection); });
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
            // Without a shell asked for, the one the settings name, else the login shell.
            auto shell = args.optional_string("shell");
            if (!shell)
                shell = default_shell_setting();
            auto id = state->create_session(context.connection, shell, args.optional_string("cwd"),
                pacing_of(context), context.instance);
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
    // The connection's instance takes back its detached sessions. The reply
    // lists them; each one's recent output follows it as "terminal:data"
    // events, then its live output.
    table.add({ "attach_sessions", {}, [state](CommandContext const& context, CommandArgs const&) -> Result<Json> {
                   auto attached = state->attach_sessions(context.connection, context.instance, pacing_of(context));
                   Json list = Json::array();
                   std::vector<std::string> ids;
                   for (auto const& session : attached) {
                       Json entry = Json::object();
                       entry["id"] = session.id;
                       entry["cols"] = session.cols;
                       entry["rows"] = session.rows;
                       entry["cwd"] = session.working_folder ? Json(*session.working_folder) : Json(nullptr);
                       list.push_back(std::move(entry));
                       ids.push_back(session.id);
                   }
                   context.then([state, ids] {
                       for (auto const& id : ids)
                           state->replay_recent_output(id);
                   });
                   return list;
               } });
    table.add({ "get_session_cwd", { { "id", ArgType::String } },
        [state](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            auto folder = state->working_folder_of(args.string("id"));
            if (!folder)
                return folder.release_error();
            return *folder ? Json(**folder) : Json(nullptr);
        } });
    // How far the caller has been handed each of its sessions' output: a
    // page that waits until its emulators have parsed up to these offsets
    // shows every byte its terminals had printed when it asked (the window
    // saves the screens so before it closes). The page may take this reply
    // before output sent ahead of it, so it waits for the offsets.
    table.add({ "output_offsets", {}, [state](CommandContext const& context, CommandArgs const&) -> Result<Json> {
                   Json offsets = Json::object();
                   for (auto const& [id, offset] : state->output_offsets_of(context.connection))
                       offsets[id] = offset;
                   return offsets;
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
    // Pages of earlier versions reported the frames they had handled; the
    // acknowledgements above pace a page now. Accepted so that such a page
    // still works against this core, and changes nothing.
    table.add({ "ack_frames", { { "count", ArgType::U64 } },
        [](CommandContext const&, CommandArgs const&) -> Result<Json> { return Json(nullptr); } });
}
