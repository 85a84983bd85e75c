/*
 * Rebuilds a page's /host request as the /bridge request its host expects, copying only named
 * parameters and headers, so the token and cookies stay behind.
 */
#include "commands/host_upgrade.h"

#include "bridge/bridge_access.h"

#include <array>

std::string bridge_request_for_host(HttpRequest const& request)
{
    std::string query;
    auto add = [&query](std::string_view name, std::string const& value) {
        query += (query.empty() ? "?" : "&") + std::string(name) + "=" + value;
    };
    if (auto instance = request.query_parameter("instance"); instance && is_valid_instance_id(*instance))
        add("instance", *instance);
    // Only a value of exactly 1 passes: instance=page-1&ack=1&ack_frames=1&binary=1 becomes
    // ?instance=page-1&ack=1&binary=1, since ack_frames is not in the list.
    for (auto name : { "ack", "binary", "output_frames" })
        if (request.query_parameter(name) == "1")
            add(name, "1");
    std::string head = "GET /bridge" + query + " HTTP/1.1\r\n";
    constexpr std::array forwarded { "host", "origin", "upgrade", "connection", "sec-websocket-key", "sec-websocket-version",
        "sec-websocket-protocol", "sec-websocket-extensions" };
    for (auto const* name : forwarded)
        if (auto value = request.header(name))
            head += std::string(name) + ": " + *value + "\r\n";
    return head + "\r\n";
}
