#pragma once

// The loopback HTTP + WebSocket server that is the page's one way to the
// core. Serves the embedded page, upgrades /bridge for callers that pass the
// token, Host and Origin checks, dispatches commands through the command table
// and delivers events. On a Unix socket (the remote server's daemon) the
// kernel names each caller: only our own user's connections are kept, and
// they need no token, Host or Origin.
//
// Ownership: the server owns the listening socket and every connection, and
// lives on the main thread. broadcast() is the only member other threads call;
// it posts to the main loop and checks there that the server still exists.

#include "bridge/asset_table.h"
#include "bridge/bridge_connection.h"
#include "bridge/command_table.h"
#include "bridge/event_sink.h"
#include "base/glib_ptr.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class BridgeServer final : public EventSink {
public:
    // Listens on 127.0.0.1:`port`; port 0 picks a free one.
    static Result<std::unique_ptr<BridgeServer>> create(unsigned port, std::string token, AssetTable assets,
        BridgeLimits limits = {});
    // Listens on a Unix socket at `path`, made 0600; its folder must be the
    // caller's own and closed to others. A socket file already there is
    // replaced only when nothing listens on it. Serves no page. The socket
    // file goes with the server.
    static Result<std::unique_ptr<BridgeServer>> create_on_unix_socket(std::filesystem::path const& path,
        BridgeLimits limits = {});
    ~BridgeServer() override;

    unsigned port() const { return m_port; } // 0 on a Unix socket.
    std::string const& token() const { return m_token; }
    CommandTable& commands() { return m_commands; }
    std::size_t websocket_count() const;
    std::size_t connection_count() const { return m_connections.size(); }

    // Above this many queued bytes a connection counts as congested; it stops
    // counting so once it has drained below the low-water mark. A page that
    // acknowledges parsed output never has this much output queued (its
    // sessions share its acknowledgement window): only large replies or a
    // client that does not acknowledge reach it.
    static constexpr std::size_t congestion_high_bytes = 4 * 1024 * 1024;
    static constexpr std::size_t congestion_low_bytes = 1024 * 1024;

    // Decides a /host upgrade that passed the same checks as /bridge: takes
    // the connection over with BridgeConnection::release() and answers true,
    // or answers false, touching nothing, when nothing waits for it (the
    // client then gets 409 Conflict). Without a handler every /host gets 409.
    using HostUpgradeHandler = std::function<bool(HttpRequest const& request, BridgeConnection& connection)>;
    void on_host_upgrade(HostUpgradeHandler handler) { m_host_upgrade = std::move(handler); }

    void send_to(ConnectionId connection, std::string message) override;
    void send_frame(ConnectionId connection, std::string frame) override;
    bool takes_output_frames(ConnectionId connection) const override;
    void broadcast(std::string_view event, std::string payload_json) override;
    bool is_congested(ConnectionId connection) const override;
    bool acknowledges_output(ConnectionId connection) const override;
    void on_connection_closed(std::function<void(ConnectionId)> observer) override;
    void on_congestion_changed(std::function<void(ConnectionId, bool)> observer) override;

private:
    BridgeServer(UniqueFd listen_fd, unsigned port, std::string token, AssetTable assets, BridgeLimits limits);

    struct ConnectionSlot {
        std::unique_ptr<BridgeConnection> connection;
        bool congested = false;
        bool acknowledges_output = false; // Announced with ack=1 on the upgrade.
        bool takes_output_frames = false; // Announced with output_frames=1.
        std::string instance; // As presented on the upgrade; empty for none.
    };

    static gboolean on_acceptable(gint fd, GIOCondition condition, gpointer self);
    static gboolean on_accept_retry(gpointer self);
    void accept_pending();
    void pause_accepting();
    void drop_oldest_waiting_connection();
    std::string answer_http(ConnectionId connection, HttpRequest const& request);
    void handle_frame(ConnectionId connection, std::string const& text);
    void handle_queue_changed(ConnectionId connection, std::size_t queued_bytes);
    void handle_closed(ConnectionId connection);
    void drop_later(ConnectionId connection);
    void broadcast_on_main_thread(std::string const& message);

    // The socket file of a Unix listener, and which file it is, so that only
    // that one is removed at the end (a later server may have replaced it).
    struct UnixSocketFile {
        std::filesystem::path path;
        dev_t device = 0;
        ino_t inode = 0;
    };

    UniqueFd m_listen_fd;
    std::optional<UnixSocketFile> m_unix_socket; // Set: callers are checked by their uid instead.
    unsigned m_port;
    std::string m_token;
    AssetTable m_assets;
    BridgeLimits m_limits;
    CommandTable m_commands;
    SourceId m_accept_watch;
    SourceId m_accept_retry; // While out of descriptors, accepting waits for this.
    ConnectionId m_next_connection_id = 1;
    std::map<ConnectionId, ConnectionSlot> m_connections;
    std::vector<std::function<void(ConnectionId)>> m_closed_observers;
    std::vector<std::function<void(ConnectionId, bool)>> m_congestion_observers;
    HostUpgradeHandler m_host_upgrade;
    // Lets work posted from other threads find out whether the server is gone.
    std::shared_ptr<BridgeServer*> m_alive;
};
