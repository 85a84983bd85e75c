// A frame from the page, through JSON parsing, the argument checks of a
// table shaped like the real one and the reply. Whatever the frame holds,
// exactly one reply comes back: a JSON object with the frame's id (when it
// named one) and either "ok" or "error".

#include "base/json_text.h"
#include "base/utf8_text.h"
#include "bridge/command_frame.h"
#include "fuzz_check.h"

namespace {

CommandTable make_table()
{
    // Handlers read every declared argument back, as real ones do.
    auto echo = [](std::vector<ArgSpec> arg_specs) {
        return [arg_specs](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            Json seen = Json::object();
            for (auto const& arg : arg_specs) {
                switch (arg.type) {
                case ArgType::String:
                case ArgType::CString:
                    if (auto value = args.optional_string(arg.key))
                        seen[arg.key] = *value;
                    break;
                case ArgType::U16:
                    if (arg.presence == Presence::Required)
                        seen[arg.key] = args.u16(arg.key);
                    break;
                case ArgType::U64:
                    if (auto value = args.optional_u64(arg.key))
                        seen[arg.key] = *value;
                    break;
                case ArgType::I64:
                    seen[arg.key] = args.i64(arg.key);
                    break;
                }
            }
            if (seen.contains("fail"))
                return Error { "asked to fail" };
            return seen;
        };
    };
    CommandTable table;
    auto add = [&](std::string name, std::vector<ArgSpec> arg_specs) { table.add({ std::move(name), arg_specs, echo(arg_specs) }); };
    add("create_session", { { "shell", ArgType::CString, Presence::Optional }, { "cwd", ArgType::CString, Presence::Optional } });
    add("write_session", { { "id", ArgType::String }, { "data", ArgType::String } });
    add("resize_session", { { "id", ArgType::String }, { "cols", ArgType::U16 }, { "rows", ArgType::U16 } });
    add("read_file_text", { { "path", ArgType::CString }, { "maxBytes", ArgType::U64, Presence::Optional } });
    add("save_canvas_state", { { "projectPath", ArgType::String }, { "state", ArgType::String } });
    add("get_codex_threads_after", { { "cwd", ArgType::String }, { "minTsMs", ArgType::I64 }, { "limit", ArgType::U64, Presence::Optional } });
    add("default_root", {});
    add("failing", { { "fail", ArgType::String, Presence::Optional } });
    return table;
}

}

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    static CommandTable const table = make_table();
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto frames = read_command_frames(text);
    FUZZ_CHECK(!frames.empty());
    std::vector<Json> replies;
    for (auto& read : frames) {
        bool is_notification = read.is_notification && !read.rejection;
        std::vector<std::string> sent;
        answer_command(table, std::move(read), CommandContext {}, [&sent](std::string reply) { sent.push_back(std::move(reply)); },
            [](std::string const&) { });
        // A notification is never answered; every other message exactly once
        // (the table here answers at once).
        FUZZ_CHECK(sent.size() == (is_notification ? 0u : 1u));
        if (sent.empty())
            continue;
        auto* reply_text = &sent.front();
        FUZZ_CHECK(is_valid_utf8(*reply_text));
        auto reply = Json::parse(*reply_text, nullptr, false);
        FUZZ_CHECK(reply.is_object() && reply.size() == 2 && reply.contains("id"));
        FUZZ_CHECK(reply.contains("ok") != reply.contains("error"));
        FUZZ_CHECK(!reply.contains("error") || reply["error"].is_string());
        FUZZ_CHECK(reply["id"].is_null() || reply["id"].is_number_integer());
        replies.push_back(std::move(reply));
    }

    // A frame that parses (after the same repairs) and names an integer id
    // gets that id back.
    auto repaired = to_valid_utf8(text);
    if (auto replaced = replace_lone_surrogate_escapes(repaired))
        repaired = std::move(*replaced);
    auto frame = Json::parse(repaired, [](int depth, Json::parse_event_t, Json&) { return depth < MAX_FRAME_NESTING; }, false);
    if (!frame.is_discarded() && frame.is_object() && frame.contains("id") && frame["id"].is_number_integer())
        FUZZ_CHECK(replies.size() == 1 && replies[0]["id"] == frame["id"]);
    return 0;
}
