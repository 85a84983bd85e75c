/*
 * Registers the rows that list other machines, connect to them over ssh and install the server
 * there, and hands a page's /host socket over to a connected machine. connect_host must have made
 * a ready link before the upgrade handler takes a socket; until then the handler declines. Rows
 * and handler share one HostLinks, whose change callback broadcasts the same answer that
 * list_hosts gives.
 */
#include "base/log.h"
#include "bridge/bridge_server.h"
#include "commands/commands.h"
#include "commands/events.h"
#include "commands/host_upgrade.h"
#include "hosts/host_install.h"
#include "hosts/host_links.h"
#include "hosts/ssh_command.h"
#include "hosts/ssh_config_hosts.h"
#include "settings/settings_file.h"

#include <memory>

namespace {

// The settings are read afresh at each connect, so an edit counts from the next attempt. No
// settings path, a value that is not a string, or an empty string gives the default command.
std::string remote_command_setting()
{
    auto path = settings_file_path();
    if (!path)
        return default_remote_command;
    auto value = read_settings(*path).effective()["hosts.remoteCommand"];
    return value.is_string() && !value.get<std::string>().empty() ? value.get<std::string>() : std::string(default_remote_command);
}

Json hosts_to_json(HostLinks const& links)
{
    Json hosts = Json::array();
    for (auto const& host : links.hosts(read_user_ssh_config_hosts()))
        hosts.push_back({ { "name", host.name }, { "connected", host.connected } });
    return { { "hosts", std::move(hosts) } };
}

}

void register_host_commands(CommandTable& table, EventSink& events, BridgeServer* server)
{
    // The links live as long as the longest holder: the table's rows or the
    // server's upgrade handler.
    auto links = std::make_shared<std::unique_ptr<HostLinks>>();
    // The callback belongs to the HostLinks it reports on, so a shared pointer in it would keep
    // the links alive for ever. `events` is held by reference and must outlive them.
    std::weak_ptr<std::unique_ptr<HostLinks>> weak = links;
    *links = std::make_unique<HostLinks>([weak, &events] {
        if (auto alive = weak.lock())
            events.broadcast(HOSTS_CHANGED_EVENT, hosts_to_json(**alive).dump());
    });

    table.add({ "list_hosts", {}, [links](CommandContext const&, CommandArgs const&) -> Result<Json> { return hosts_to_json(**links); } });
    table.add({ "connect_host", { { "host", ArgType::CString } }, nullptr,
        [links](CommandContext const&, CommandArgs const& args, PendingReply reply) {
            auto shared = std::make_shared<PendingReply>(std::move(reply));
            auto host = args.string("host");
            (*links)->connect(host, remote_command_setting(), [shared, host](Result<ServerHello> hello) {
                if (!hello)
                    return shared->answer(hello.release_error());
                shared->answer(Json { { "host", host }, { "version", hello->version }, { "machine", hello->machine }, { "libc", hello->libc } });
            });
        } });
    table.add({ "install_host_server", { { "host", ArgType::CString } }, nullptr,
        [](CommandContext const&, CommandArgs const& args, PendingReply reply) {
            auto shared = std::make_shared<PendingReply>(std::move(reply));
            install_host_server(args.string("host"), server_beside_this_program(), local_platform(), [shared](Result<std::string> path) {
                if (!path)
                    return shared->answer(path.release_error());
                shared->answer(Json { { "path", *path } });
            });
        } });

    if (!server)
        return;
    server->on_host_upgrade([links](HttpRequest const& request, BridgeConnection& connection) {
        auto host = request.query_parameter("name");
        if (!host || !(*links)->has_ready_link(*host))
            return false;
        // Returning false after the release would hand back a connection without its socket, so a
        // failed splice is only logged. `unread` holds what the page sent after its request head
        // and must follow the rewritten head.
        auto released = connection.release();
        if (!(*links)->splice(*host, released.socket, bridge_request_for_host(request) + released.unread))
            log_line("the link to " + *host + " went before its socket came");
        return true;
    });
}
