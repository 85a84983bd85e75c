/*
 * Registers the commands that look up recent Claude, Codex and Gemini sessions and answers them as
 * JSON. Each handler hands a lookup to with_home, which reads the home folder, runs the lookup on
 * it and converts the value through a to_json overload. A row declares the argument names and
 * types that its handler then reads by name, so the two must be changed together.
 */
#include "commands/commands.h"

#include "agents/claude_locator.h"
#include "agents/codex_locator.h"
#include "agents/gemini_locator.h"
#include "base/environment.h"

namespace {

// Finding no session is a successful answer, null, and not an error.
Json to_json(std::optional<std::string> const& session_id)
{
    return session_id ? Json(*session_id) : Json(nullptr);
}

Json to_json(CodexThreadSummary const& thread)
{
    // Callers see the keys in the order they are assigned here; the tests compare the dumped text.
    Json record = Json::object();
    record["session_id"] = thread.session_id;
    record["created_at"] = thread.created_at;
    record["cwd"] = thread.cwd;
    return record;
}

Json to_json(CodexSessionSummary const& session)
{
    Json record = Json::object();
    record["session_id"] = session.session_id;
    record["ts"] = session.ts;
    return record;
}

// Keep the record overloads above this template: ordinary name lookup inside it sees only what is
// declared earlier. An empty vector gives [], not null.
template<typename T>
Json to_json(std::vector<T> const& records)
{
    Json list = Json::array();
    for (auto const& record : records)
        list.push_back(to_json(record));
    return list;
}

// Every locator first needs the home folder; its lookup error is the answer
// when it fails.
template<typename Locate>
Result<Json> with_home(Locate locate)
{
    auto home = read_home_folder();
    if (!home)
        return home.release_error();
    auto found = locate(*home);
    if (!found)
        return found.release_error();
    // The value type of the lookup picks the overload: an optional id becomes a string or null, a
    // vector becomes an array.
    return to_json(*found);
}

using Home = std::filesystem::path const&;

}

void register_agent_commands(CommandTable& table)
{
    table.add({ "get_claude_latest_session", { { "projectPath", ArgType::String } },
        [](CommandContext const&, CommandArgs const& args) {
            // args can be captured by reference because with_home calls the lambda before it
            // returns.
            return with_home([&](Home home) { return find_claude_latest_session(home, args.string("projectPath")); });
        } });
    table.add({ "get_claude_latest_session_after", { { "projectPath", ArgType::String }, { "minTsMs", ArgType::I64 } },
        [](CommandContext const&, CommandArgs const& args) {
            return with_home([&](Home home) {
                return find_claude_latest_session_after(home, args.string("projectPath"), args.i64("minTsMs"));
            });
        } });
    table.add({ "get_codex_threads_after",
        { { "cwd", ArgType::String }, { "minTsMs", ArgType::I64 }, { "limit", ArgType::U64, Presence::Optional } },
        [](CommandContext const&, CommandArgs const& args) {
            return with_home([&](Home home) {
                // A call without a limit gets DEFAULT_CODEX_THREAD_LIMIT here, whereas
                // get_codex_recent_sessions passes the empty optional on to its locator.
                return find_codex_threads_after(home, args.string("cwd"), args.i64("minTsMs"),
                    args.optional_u64("limit").value_or(DEFAULT_CODEX_THREAD_LIMIT));
            });
        } });
    table.add({ "get_codex_latest_session", {},
        [](CommandContext const&, CommandArgs const&) {
            return with_home([](Home home) { return find_codex_latest_session(home); });
        } });
    table.add({ "get_codex_recent_sessions", { { "limit", ArgType::U64, Presence::Optional } },
        [](CommandContext const&, CommandArgs const& args) {
            return with_home([&](Home home) { return find_codex_recent_sessions(home, args.optional_u64("limit")); });
        } });
    table.add({ "get_gemini_latest_session", { { "projectPath", ArgType::String } },
        [](CommandContext const&, CommandArgs const& args) {
            return with_home([&](Home home) { return find_gemini_latest_session(home, args.string("projectPath")); });
        } });
    table.add({ "get_gemini_latest_session_after", { { "projectPath", ArgType::String }, { "minTsMs", ArgType::I64 } },
        [](CommandContext const&, CommandArgs const& args) {
            return with_home([&](Home home) {
                return find_gemini_latest_session_after(home, args.string("projectPath"), args.i64("minTsMs"));
            });
        } });
}
