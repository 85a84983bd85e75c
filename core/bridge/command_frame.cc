#include "bridge/command_frame.h"

#include "base/json_text.h"
#include "base/utf8_text.h"
#include "bridge/bridge_limits.h"

namespace {

using ParseEvent = Json::parse_event_t;

// Follows a frame that failed to parse as far as it goes, to recover the
// top-level id when it comes before the fault. Stops at the nesting bound.
class TopLevelIdFinder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return value(nullptr); }
    bool boolean(bool) { return value(nullptr); }
    bool number_integer(number_integer_t number) { return value(number); }
    bool number_unsigned(number_unsigned_t number) { return value(number); }
    bool number_float(number_float_t, string_t const&) { return value(nullptr); }
    bool string(string_t&) { return value(nullptr); }
    bool binary(binary_t&) { return value(nullptr); }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t)
    {
        if (m_depth == 0)
            m_is_object = false;
        return open();
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& key)
    {
        m_at_id = m_depth == 1 && m_is_object && key == "id";
        return true;
    }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) { return false; }

    Json id() const { return m_id; }

private:
    bool value(Json number)
    {
        // Later duplicates win, as they do in a full parse.
        if (std::exchange(m_at_id, false))
            m_id = number.is_number_integer() ? std::move(number) : Json(nullptr);
        return true;
    }
    bool open()
    {
        value(nullptr);
        return ++m_depth <= MAX_FRAME_NESTING;
    }
    bool close()
    {
        --m_depth;
        return true;
    }

    Json m_id = nullptr;
    int m_depth = 0;
    bool m_is_object = true;
    bool m_at_id = false;
};

Json find_top_level_id(std::string_view text)
{
    TopLevelIdFinder finder;
    Json::sax_parse(text.begin(), text.end(), &finder, nlohmann::detail::input_format_t::json, false);
    return finder.id();
}

CommandFrame rejected(Json id, std::string text)
{
    CommandFrame frame;
    frame.id = std::move(id);
    frame.rejection = std::move(text);
    return frame;
}

// One message of a frame, already parsed. A message without "id" is a
// notification; one whose id is there but not an integer is refused.
CommandFrame read_message(Json& request, bool too_deep)
{
    if (!request.is_object())
        return rejected(nullptr, "invalid message: expected a JSON object with an integer id and a string cmd");
    CommandFrame frame;
    auto id = request.find("id");
    if (id == request.end())
        frame.is_notification = true;
    else if (!id->is_number_integer())
        return rejected(nullptr, "invalid message: id must be an integer");
    else
        frame.id = *id;
    if (too_deep)
        frame.rejection = "invalid message: nested deeper than " + std::to_string(MAX_FRAME_NESTING) + " levels";
    else if (auto name = request.find("cmd"); name == request.end() || !name->is_string())
        frame.rejection = "invalid message: cmd must be a string";
    else
        frame.name = std::move(name->get_ref<std::string&>());
    if (frame.rejection)
        return frame;
    if (auto args = request.find("args"); args != request.end())
        frame.args = std::move(*args);
    return frame;
}

}

std::vector<CommandFrame> read_command_frames(std::string_view original)
{
    // Browsers send what JSON.parse accepts and WebSocket text is UTF-8; a
    // client that breaks either still gets its id answered: bytes that are
    // not UTF-8 and lone surrogate escapes become U+FFFD, as a browser's
    // decoder would make them.
    std::optional<std::string> repaired;
    if (!is_valid_utf8(original))
        repaired = to_valid_utf8(original);
    if (auto replaced = replace_lone_surrogate_escapes(repaired ? std::string_view(*repaired) : original))
        repaired = std::move(replaced);
    std::string_view text = repaired ? std::string_view(*repaired) : original;

    bool too_deep = false;
    // The parser keeps its own stack, but copying or destroying a deep value
    // would recurse: anything past the bound is dropped while it is read.
    auto bound_depth = [&too_deep](int depth, ParseEvent event, Json&) {
        if ((event == ParseEvent::object_start || event == ParseEvent::array_start) && depth >= MAX_FRAME_NESTING) {
            too_deep = true;
            return false;
        }
        return true;
    };
    Json request = Json::parse(text.begin(), text.end(), bound_depth, false);
    if (request.is_discarded()) {
        auto id = find_top_level_id(text);
        if (too_deep)
            return { rejected(std::move(id), "invalid message: nested deeper than " + std::to_string(MAX_FRAME_NESTING) + " levels") };
        return { rejected(std::move(id), id.is_null()
                ? "invalid message: expected a JSON object with an integer id and a string cmd"
                : "invalid message: not valid JSON") };
    }
    std::vector<CommandFrame> frames;
    if (request.is_array() && !request.empty()) {
        frames.reserve(request.size());
        for (auto& message : request)
            frames.push_back(read_message(message, too_deep));
    } else {
        frames.push_back(read_message(request, too_deep));
    }
    return frames;
}

std::string make_ok_reply(Json const& id, Json const& result)
{
    Json reply = Json::object();
    reply["id"] = id;
    reply["ok"] = result;
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string make_error_reply(Json const& id, std::string const& text)
{
    Json reply = Json::object();
    reply["id"] = id;
    reply["error"] = text;
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void answer_command(CommandTable const& table, CommandFrame frame, CommandContext const& context,
    std::function<void(std::string reply)> send, std::function<void(std::string const& text)> report_failure)
{
    if (frame.rejection) {
        // A broken notification has no id to answer; the page still hears
        // of it, on id null.
        return send(make_error_reply(frame.id, *frame.rejection));
    }
    PendingReply reply([id = frame.id, name = frame.name, is_notification = frame.is_notification, send = std::move(send),
                           report_failure = std::move(report_failure)](Result<Json> result) {
        if (!is_notification) {
            if (!result)
                return send(make_error_reply(id, result.error().text));
            auto ok = make_ok_reply(id, *result);
            if (ok.size() > MAX_REPLY_BYTES)
                return send(make_error_reply(id, "reply too large: " + std::to_string(ok.size()) + " bytes, at most " + std::to_string(MAX_REPLY_BYTES)));
            return send(std::move(ok));
        }
        if (!result)
            report_failure("notification " + name + " failed: " + result.error().text);
    });
    try {
        table.dispatch(frame.name, frame.args, context, reply);
    } catch (std::exception const& exception) {
        // A handler must not take the bridge down with it.
        reply.answer(Error { std::string("internal error: ") + exception.what() });
    }
}
