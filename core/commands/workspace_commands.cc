/*
 * Offers file reading, canvas documents, terminal histories and the list of saved projects as
 * commands that return their result from the handler itself. The handlers call a workspace
 * function and turn its Result into JSON, or pass its error on unchanged. The one state kept
 * between calls is the map of partly received histories, keyed by connection and shared by the
 * save handler and the connection-closed callback.
 */
#include "commands/commands.h"
#include "base/log.h"
#include "workspace/canvas_state_store.h"
#include "workspace/file_services.h"
#include "workspace/terminal_history_parts.h"
#include "workspace/terminal_history_store.h"

#include <memory>
#include <unordered_map>

namespace {

Json file_entry_to_json(FileEntry const& entry)
{
    Json json = Json::object();
    json["name"] = entry.name;
    json["path"] = entry.path;
    json["is_dir"] = entry.is_dir;
    json["size"] = entry.size;
    json["modified"] = entry.modified;
    return json;
}

Json saved_project_to_json(SavedProject const& project)
{
    Json json = Json::object();
    json["path"] = project.path;
    json["name"] = project.name;
    json["last_used"] = project.last_used;
    return json;
}

// An error passes through without calling `convert`. An empty vector gives [] rather than null,
// because the array is created before the loop.
template<typename T, typename Convert>
Result<Json> to_json_array(Result<std::vector<T>> items, Convert convert)
{
    if (!items)
        return items.release_error();
    Json array = Json::array();
    for (auto const& item : *items)
        array.push_back(convert(item));
    return array;
}

Result<Json> to_json_string(Result<std::string> text)
{
    if (!text)
        return text.release_error();
    return Json(std::move(text).value());
}

// A save in parts: "part" and "parts" come together or not at all.
Result<std::optional<std::string>> gather_history(TerminalHistoryParts& gathering, CommandArgs const& args)
{
    auto part = args.optional_u64("part");
    auto parts = args.optional_u64("parts");
    // A message with neither number is a whole history: it is handed back for saving at once and
    // leaves parts gathered earlier as they were.
    if (!part && !parts)
        return std::optional<std::string> { args.string("history") };
    if (!part || !parts)
        return Error { "invalid args for command save_terminal_history: part and parts go together" };
    // An empty optional means more parts are awaited. Of three parts, 0 and 1 give that and part 2
    // gives the joined text.
    return gathering.add(args.string("projectPath"), args.string("history"), *part, *parts);
}

}

void register_workspace_commands(CommandTable& table, EventSink& events)
{
    // The parts of a history each connection is sending; dropped with it.
    auto gathering = std::make_shared<std::unordered_map<ConnectionId, TerminalHistoryParts>>();
    // Both this callback and the save handler hold the shared pointer, which keeps the map alive
    // after this function returns.
    events.on_connection_closed([gathering](ConnectionId connection) { gathering->erase(connection); });

    ArgSpec const path { "path", ArgType::CString };
    ArgSpec const max_bytes { "maxBytes", ArgType::U64, Presence::Optional };
    ArgSpec const project_path { "projectPath", ArgType::String };

    table.add({ "default_root", {}, [](CommandContext const&, CommandArgs const&) {
                   return to_json_string(default_root());
               } });
    table.add({ "list_dir", { path }, [](CommandContext const&, CommandArgs const& args) {
                   return to_json_array(list_dir(args.string("path")), file_entry_to_json);
               } });
    // The limit is handed on as an optional, so a missing maxBytes stays distinct from a limit of
    // 0.
    table.add({ "read_file_text", { path, max_bytes }, [](CommandContext const&, CommandArgs const& args) {
                   return to_json_string(read_file_text(args.string("path"), args.optional_u64("maxBytes")));
               } });
    table.add({ "read_file_base64", { path, max_bytes }, [](CommandContext const&, CommandArgs const& args) {
                   return to_json_string(read_file_base64(args.string("path"), args.optional_u64("maxBytes")));
               } });
    table.add({ "load_canvas_state", { project_path }, [](CommandContext const&, CommandArgs const& args) -> Result<Json> {
                   auto state = load_canvas_state(args.string("projectPath"));
                   if (!state)
                       return state.release_error();
                   // Nothing stored is null, not an error. Stored state goes out as one JSON
                   // string and is not parsed here, so {"a":1} reaches the page as "{\"a\":1}".
                   return *state ? Json(std::move(**state)) : Json(nullptr);
               } });
    table.add({ "save_canvas_state", { project_path, { "state", ArgType::String } },
        [](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            auto saved = save_canvas_state(args.string("projectPath"), args.string("state"));
            if (!saved)
                return saved.release_error();
            return Json(nullptr);
        } });
    // The terminals' last screens, beside the canvas document; an empty
    // history removes the file.
    table.add({ "load_terminal_history", { project_path }, [](CommandContext const&, CommandArgs const& args) -> Result<Json> {
                   auto history = load_terminal_history(args.string("projectPath"));
                   if (!history)
                       return history.release_error();
                   return *history ? Json(std::move(**history)) : Json(nullptr);
               } });
    // A history larger than a message comes as parts ("part" of "parts"),
    // saved once the last one is in.
    table.add({ "save_terminal_history",
        { project_path, { "history", ArgType::String }, { "part", ArgType::U64, Presence::Optional },
            { "parts", ArgType::U64, Presence::Optional } },
        [gathering](CommandContext const& context, CommandArgs const& args) -> Result<Json> {
            // The lookup creates an entry on a connection's first message, even when that message
            // is a whole history and needs no gathering.
            auto& parts = (*gathering)[context.connection];
            auto whole = gather_history(parts, args);
            // This runs before the outcome is looked at, so a finished, whole or refused save that
            // holds no bytes leaves no entry behind. `parts` refers into the map and must not be
            // used after the erase; `whole` owns its text and stays valid.
            if (parts.held_bytes() == 0)
                gathering->erase(context.connection);
            if (!whole)
                return whole.release_error();
            // A part that was only stored is answered with null, just as a finished save is, so
            // the reply alone does not tell the page that anything was written.
            if (!*whole)
                return Json(nullptr);
            // The project path comes from the current message, which for a history in parts is the
            // one that completed it.
            auto saved = save_terminal_history(args.string("projectPath"), **whole);
            if (!saved)
                return saved.release_error();
            return Json(nullptr);
        } });
    // A document that cannot be read is left out of the list, and said in the log.
    table.add({ "list_saved_projects", {}, [](CommandContext const&, CommandArgs const&) -> Result<Json> {
                   auto listing = list_saved_projects();
                   if (!listing)
                       return listing.release_error();
                   // Skipped documents reach only the log. The command fails only when the listing
                   // as a whole does.
                   for (auto const& skipped : listing->skipped)
                       log_line("saved project left out: " + skipped);
                   Json array = Json::array();
                   for (auto const& project : listing->projects)
                       array.push_back(saved_project_to_json(project));
                   return array;
               } });
}
