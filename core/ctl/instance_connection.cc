/*
 * Tries the live instances in the order find_instances gives them and returns the first connection
 * that succeeds. If none does, the error names the folder and the last reason met.
 */
#include "ctl/instance_connection.h"
#include "ctl/instance_file.h"
#include "ctl/port_owner.h"

#include <unistd.h>

Result<BridgeClient> connect_to_newest_instance(std::filesystem::path const& folder, std::chrono::milliseconds connect_time)
{
    auto found = find_instances(folder);
    if (!found)
        return found.release_error();
    // Starts with the last refused file, so there is a reason to show even when no instance is
    // live.
    std::string last_error = found->refused.empty() ? "" : found->refused.back();
    for (auto const& instance : found->live) {
        auto holder = loopback_listener_uid(instance.port);
        // Checked before connecting, so the token is not sent to another user's port. An unknown
        // holder is still tried.
        if (holder && *holder != ::geteuid()) {
            last_error = "port " + std::to_string(instance.port) + " is held by uid " + std::to_string(*holder)
                + ", not by you: that instance file is stale";
            continue;
        }
        BridgeAddress address { "127.0.0.1", instance.port, instance.token };
        auto client = BridgeClient::connect(address, std::chrono::steady_clock::now() + connect_time);
        if (client)
            return std::move(*client);
        last_error = client.error().text;
    }
    std::string text = "no running Loomdeck found in " + folder.string();
    if (!last_error.empty())
        text += " (the last one tried: " + last_error + ")";
    return Error { text + "; start tessaloom, or pass --url" };
}
