/*
 * Pairs command-line requests with the page's answers by a running id. request() files the
 * PendingReply in m_waiting and sends an event to the newest host; answer() takes the reply out
 * again, and connection_closed() drops the entries of either side. One CtlRelay is shared by the
 * three command handlers and the close observer, whose shared pointers keep it alive.
 */
#include "commands/ctl_relay.h"
#include "commands/events.h"

#include <algorithm>
#include <memory>

namespace {

std::string const NO_PAGE = CTL_NO_PAGE_TEXT;
std::string const PAGE_CLOSED = "the Loomdeck page closed before it answered";

}

void CtlRelay::host_canvas(ConnectionId page)
{
    // Erasing first keeps each page in the list once and moves a repeated announcement to the end:
    // with hosts 1, 2, a new call from 1 gives 2, 1.
    std::erase(m_hosts, page);
    m_hosts.push_back(page);
}

void CtlRelay::request(ConnectionId client, std::string const& verb, Json args, PendingReply reply)
{
    if (m_hosts.empty())
        return reply.answer(Error { NO_PAGE });
    auto page = m_hosts.back();
    auto request_id = m_next_request_id++;
    // The entry is stored before the event goes out, so an answer can find it however soon it
    // comes.
    m_waiting.emplace(request_id, Waiting { client, page, std::move(reply) });
    Json payload = Json::object();
    payload["requestId"] = request_id;
    payload["verb"] = verb;
    // Arguments that are not an object are sent as {}, so the page can rely on an object.
    payload["args"] = args.is_object() ? std::move(args) : Json::object();
    // With the replace handler, invalid UTF-8 in the arguments becomes U+FFFD; by default dump()
    // would throw on it.
    m_events.send_to(page, make_event_message(CTL_REQUEST_EVENT, payload.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

Status CtlRelay::answer(ConnectionId page, std::uint64_t request_id, Result<Json> result)
{
    auto found = m_waiting.find(request_id);
    // Another connection hears the same words as for a request that does not
    // exist: it learns nothing about the requests of others.
    if (found == m_waiting.end() || found->second.page != page)
        return Error { "no command-line request " + std::to_string(request_id) + " is waiting for an answer" };
    // The reply is moved out and its entry erased before it is answered, so a second answer to the
    // same id finds nothing.
    auto reply = std::move(found->second.reply);
    m_waiting.erase(found);
    reply.answer(std::move(result));
    return ok();
}

void CtlRelay::connection_closed(ConnectionId connection)
{
    // Later requests go to the host announced before the closed one, if any; those already sent to
    // the closed page fail below and are not sent again.
    std::erase(m_hosts, connection);
    // A closed client's replies go nowhere; the page's later answer finds no
    // request and is told so.
    for (auto entry = m_waiting.begin(); entry != m_waiting.end();) {
        auto& waiting = entry->second;
        if (waiting.page != connection && waiting.client != connection) {
            ++entry;
            continue;
        }
        if (waiting.page == connection)
            waiting.reply.answer(Error { PAGE_CLOSED });
        // erase() returns the next entry; incrementing the erased iterator would be undefined.
        entry = m_waiting.erase(entry);
    }
}

void register_ctl_commands(CommandTable& table, EventSink& events)
{
    // The relay holds only a reference to events, so the sink must outlive every handler that can
    // still reach the relay.
    auto relay = std::make_shared<CtlRelay>(events);
    events.on_connection_closed([relay](ConnectionId connection) { relay->connection_closed(connection); });

    table.add({ "ctl:host_canvas", {}, [relay](CommandContext const& context, CommandArgs const&) -> Result<Json> {
                   relay->host_canvas(context.connection);
                   return Json(nullptr);
               } });
    table.add({ "ctl:request", { { "verb", ArgType::String }, { "args", ArgType::Object, Presence::Optional } }, nullptr,
        [relay](CommandContext const& context, CommandArgs const& args, PendingReply reply) {
            relay->request(context.connection, args.string("verb"), args.json("args"), std::move(reply));
        } });
    table.add({ "ctl:reply",
        { { "requestId", ArgType::U64 }, { "result", ArgType::Any, Presence::Optional },
            { "error", ArgType::String, Presence::Optional } },
        [relay](CommandContext const& context, CommandArgs const& args) -> Result<Json> {
            auto error = args.optional_string("error");
            // If the page sends both an error and a result, the error wins.
            auto answered = relay->answer(context.connection, args.u64("requestId"), error ? Result<Json>(Error { *error }) : Result<Json>(args.json("result")));
            if (!answered)
                return answered.release_error();
            return Json(nullptr);
        } });
}
