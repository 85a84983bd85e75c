/*
 * Runs the listening side of the bridge: it opens a loopback TCP port or a Unix socket, accepts
 * clients from the main loop and keeps one slot per connection, keyed by an increasing id. Each
 * connection calls back with its id: its HTTP request is answered with an asset, an error or an
 * accepted upgrade, and later text frames are split into commands whose replies return through
 * send_to. Queue sizes reported by the connections become congestion notices for the registered
 * observers. A slot is erased only from work posted to the main loop, so loops over the map and
 * callbacks of a connection stay valid while one closes.
 */
#include "bridge/bridge_server.h"
#include "bridge/bridge_access.h"
#include "base/log.h"
#include "bridge/command_frame.h"
#include "base/main_loop.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <utility>

namespace {

// Builds a complete response that ends the connection. Each line in extra_headers must bring its
// own CRLF, because the text is pasted directly in front of Content-Type. The length is counted in
// bytes: the body "forbidden\n" gives Content-Length: 10.
std::string plain_response(char const* status, std::string_view body, std::string_view extra_headers = "")
{
    return std::string("HTTP/1.1 ") + status + "\r\n" + std::string(extra_headers) + "Content-Type: text/plain; charset=utf-8\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

}

// Opens the TCP variant, bound to the loopback address only. On any failure the UniqueFd closes
// the socket as the function returns.
Result<std::unique_ptr<BridgeServer>> BridgeServer::create(unsigned port, std::string token, AssetTable assets,
    BridgeLimits limits)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.is_valid())
        return Error::from_errno("socket");
    // Lets a restarted server bind its port again while connections of the previous one are still
    // in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        return Error::from_errno("bind 127.0.0.1:" + std::to_string(port));
    if (::listen(fd.get(), 64) < 0)
        return Error::from_errno("listen");
    // With port 0 the kernel picks a free port, so the real number has to be read back; the
    // upgrade check in answer_http is given this port.
    socklen_t length = sizeof address;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) < 0)
        return Error::from_errno("getsockname");
    unsigned bound_port = ntohs(address.sin_port);
    return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(fd), bound_port, std::move(token), assets, limits));
}

namespace {

// Fills in a Unix address, or fails for a path that does not fit with its terminating zero. If
// sun_path holds 108 bytes, a path of 107 is accepted and one of 108 is refused.
Result<sockaddr_un> unix_socket_address(std::filesystem::path const& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path)
        return Error { "the socket path " + path.string() + " is too long (at most " + std::to_string(sizeof address.sun_path - 1) + " bytes)" };
    // copy writes no terminator; the zero after the path comes from the value-initialized address.
    path.native().copy(address.sun_path, path.native().size());
    return address;
}

// A socket file left by a server that ended without removing it is replaced;
// one that a live server listens on, or anything but a socket, is not.
Status clear_stale_socket(std::filesystem::path const& path, sockaddr_un const& address)
{
    // lstat does not follow a symbolic link, so a link at this path counts as "not a socket" and
    // is left alone, whatever it points to.
    struct stat info {};
    if (::lstat(path.c_str(), &info) < 0)
        return errno == ENOENT ? ok() : Status(Error::from_errno("lstat " + path.string()));
    if (!S_ISSOCK(info.st_mode))
        return Error { path.string() + " is there and is not a socket; remove it" };
    // Connecting tells a live socket from a dead one: success means someone listens, ECONNREFUSED
    // means the file is there without a listener. Any other error leaves the question open, so the
    // file is kept and the error returned.
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.is_valid())
        return Error::from_errno("socket");
    if (::connect(probe.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0)
        return Error { "a server listens on " + path.string() + " already" };
    if (errno != ECONNREFUSED)
        return Error::from_errno("connect " + path.string());
    // ENOENT is fine here: the file has gone in the meantime, which is the state wanted.
    if (::unlink(path.c_str()) < 0 && errno != ENOENT)
        return Error::from_errno("unlink " + path.string());
    return ok();
}

}

// Opens the Unix socket variant. The stale file must be cleared first, since bind fails with
// EADDRINUSE when the path exists.
Result<std::unique_ptr<BridgeServer>> BridgeServer::create_on_unix_socket(std::filesystem::path const& path,
    BridgeLimits limits)
{
    auto address = unix_socket_address(path);
    if (!address)
        return address.release_error();
    if (auto cleared = clear_stale_socket(path, *address); !cleared)
        return cleared.release_error();
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.is_valid())
        return Error::from_errno("socket");
    // The socket file takes its mode from the umask at bind: owner only from
    // its first moment, not after a chmod.
    mode_t previous_umask = ::umask(0177);
    // bind creates the file with mode 0777 & ~0177 = 0600. The umask belongs to the whole process,
    // so it is put back right after this call, and errno is saved before anything else can change
    // it.
    int bound = ::bind(fd.get(), reinterpret_cast<sockaddr const*>(&*address), sizeof *address);
    int bind_error = errno;
    ::umask(previous_umask);
    if (bound < 0)
        return Error::from_errno("bind " + path.string(), bind_error);
    // Device and inode identify the file this server created; the destructor compares them so that
    // it does not remove a file another server has since put at the same path.
    struct stat info {};
    if (::lstat(path.c_str(), &info) < 0)
        return Error::from_errno("lstat " + path.string());
    UnixSocketFile file { path, info.st_dev, info.st_ino };
    if (::listen(fd.get(), 64) < 0) {
        ::unlink(path.c_str());
        return Error::from_errno("listen");
    }
    // There is no port and there are no assets here. The upgrade check does not ask for the token
    // on a Unix socket, but answer_http still needs one to compute the proof for a caller's nonce.
    std::unique_ptr<BridgeServer> server(new BridgeServer(std::move(fd), 0, make_bridge_token(), AssetTable(nullptr, 0), limits));
    // Set after construction but still in time: the constructor only registers the accept watch,
    // which fires from the main loop. accept_pending and answer_http both choose their checks by
    // this field.
    server->m_unix_socket = std::move(file);
    return server;
}

// m_alive holds a pointer to this server, and posted work and reply closures keep only weak
// references to it. Once the server is destroyed their lock() fails and they do nothing.
BridgeServer::BridgeServer(UniqueFd listen_fd, unsigned port, std::string token, AssetTable assets, BridgeLimits limits)
    : m_listen_fd(std::move(listen_fd))
    , m_port(port)
    , m_token(std::move(token))
    , m_assets(assets)
    , m_limits(limits)
    , m_alive(std::make_shared<BridgeServer*>(this))
{
    m_accept_watch = SourceId(g_unix_fd_add(m_listen_fd.get(), G_IO_IN, on_acceptable, this));
}

BridgeServer::~BridgeServer()
{
    // Both sources carry a raw pointer to this server, so they must be gone before its members
    // are.
    m_accept_watch.reset();
    m_accept_retry.reset();
    // Connections are dropped without their close observers: whoever
    // registered them is being torn down too.
    m_connections.clear();
    if (m_unix_socket) {
        struct stat info {};
        if (::lstat(m_unix_socket->path.c_str(), &info) == 0 && info.st_dev == m_unix_socket->device
            && info.st_ino == m_unix_socket->inode)
            ::unlink(m_unix_socket->path.c_str());
    }
}

// Adds 0 or 1 per slot. Connections that have closed but wait to be erased are in another phase
// and do not count.
std::size_t BridgeServer::websocket_count() const
{
    std::size_t count = 0;
    for (auto const& [id, slot] : m_connections)
        count += slot.connection->is_websocket();
    return count;
}

gboolean BridgeServer::on_acceptable(gint, GIOCondition, gpointer self)
{
    static_cast<BridgeServer*>(self)->accept_pending();
    return G_SOURCE_CONTINUE;
}

gboolean BridgeServer::on_accept_retry(gpointer self)
{
    auto* server = static_cast<BridgeServer*>(self);
    // Returning G_SOURCE_REMOVE ends this timer, so the handle lets go of it first. It also has to
    // look inactive before accept_pending runs: if descriptors are still short, pause_accepting
    // must be able to drop the new watch and start another timer.
    server->m_accept_retry.forget();
    server->m_accept_watch = SourceId(g_unix_fd_add(server->m_listen_fd.get(), G_IO_IN, on_acceptable, server));
    server->accept_pending();
    return G_SOURCE_REMOVE;
}

void BridgeServer::pause_accepting()
{
    // The pending connection stays in the backlog and keeps the socket
    // readable: watching it now would spin. Try again a little later, when
    // deadlines may have freed descriptors.
    m_accept_watch.reset();
    // One timer at a time is enough; it restores the watch itself.
    if (!m_accept_retry.is_active())
        m_accept_retry = SourceId(g_timeout_add(100, on_accept_retry, this));
}

// Makes room before a new connection is added. With a limit of 64 and 64 already waiting, the
// oldest is closed and the newcomer brings the number back to 64. close() changes the phase at
// once, so the closed one is not counted next time even though its slot is erased later.
void BridgeServer::drop_oldest_waiting_connection()
{
    std::size_t waiting = 0;
    BridgeConnection* oldest = nullptr;
    // Ids grow with each accept: the first waiting one in the map is the oldest.
    for (auto& [id, slot] : m_connections) {
        if (!slot.connection->is_waiting_for_head())
            continue;
        if (!oldest)
            oldest = slot.connection.get();
        ++waiting;
    }
    if (oldest && waiting >= m_limits.max_waiting_connections)
        oldest->close();
}

// Accepts until the backlog is empty. A connection refused on the way is closed by its UniqueFd
// when the loop continues.
void BridgeServer::accept_pending()
{
    for (;;) {
        // The accepted socket does not inherit O_NONBLOCK from the listening one, so it is asked
        // for here. BridgeConnection::flush sends until it gets EAGAIN; on a blocking socket it
        // would stall the main loop instead.
        UniqueFd fd(::accept4(m_listen_fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.is_valid()) {
            // Neither error concerns the listening socket: a signal interrupted the call, or that
            // one client left before it was accepted. The next may be ready.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                pause_accepting();
            return; // EAGAIN: nothing more to accept now.
        }
        if (m_unix_socket) {
            // The socket's folder keeps others out; this holds even when
            // someone opened the folder up.
            ucred peer {};
            socklen_t length = sizeof peer;
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) < 0) {
                log_line("refused a connection on " + m_unix_socket->path.string() + ": its user is unknown");
                continue;
            }
            if (peer.uid != ::geteuid()) {
                log_line("refused a connection from uid " + std::to_string(peer.uid) + " on " + m_unix_socket->path.string());
                continue;
            }
        }
        drop_oldest_waiting_connection();
        if (!m_unix_socket) {
            int one = 1;
            // Keystroke echoes are single small frames: send them at once.
            ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        auto id = m_next_connection_id++;
        // The callbacks carry the id, not a pointer to the slot, and look the slot up again on
        // each call. None of them runs during construction, so the slot is complete before the
        // first one arrives.
        BridgeConnection::Callbacks callbacks {
            .on_http_request = [this, id](HttpRequest const& request) { return answer_http(id, request); },
            .on_text_message = [this, id](std::string text) { handle_frame(id, text); },
            .on_queue_changed = [this, id](std::size_t queued) { handle_queue_changed(id, queued); },
            .on_closed = [this, id] { handle_closed(id); },
        };
        m_connections[id].connection = std::make_unique<BridgeConnection>(std::move(fd), std::move(callbacks), m_limits);
    }
}

// Returns the whole response, or an empty string, which BridgeConnection::handle_head takes as an
// accepted upgrade unless the socket was released meanwhile. The order of the checks decides how
// much a refused caller learns.
std::string BridgeServer::answer_http(ConnectionId connection, HttpRequest const& request)
{
    if (request.method != "GET" && request.method != "HEAD")
        return plain_response("405 Method Not Allowed", "");
    if (request.path == "/bridge" || request.path == "/host") {
        auto upgrade = request.header("upgrade");
        bool asks_upgrade = upgrade && g_ascii_strcasecmp(upgrade->c_str(), "websocket") == 0;
        // On a Unix socket the kernel has named the caller (accept_pending).
        if (!asks_upgrade
            || (!m_unix_socket
                && !is_bridge_upgrade_allowed(request.query_parameter("token"), m_token, request.header("host"),
                    request.header("origin"), m_port)))
            return plain_response("403 Forbidden", "forbidden\n");
        // Only a caller that passed the checks learns what else is wrong.
        if (request.header("sec-websocket-version") != "13")
            return plain_response("426 Upgrade Required", "Sec-WebSocket-Version must be 13\n", "Sec-WebSocket-Version: 13\r\n");
        if (!is_valid_websocket_key(request.header("sec-websocket-key").value_or("")))
            return plain_response("400 Bad Request", "Sec-WebSocket-Key must be 16 bytes in Base64\n");
        // The entry exists: this runs inside a callback of that very connection, and slots are
        // erased only from posted work.
        auto& slot = m_connections[connection];
        if (request.path == "/host") {
            // The host's own server answers the upgrade; this one only hands
            // the socket over.
            if (!m_host_upgrade || !m_host_upgrade(request, *slot.connection))
                return plain_response("409 Conflict", "no connection to this host is waiting; connect_host first\n");
            // A true result requires that the handler has called release() on the connection;
            // otherwise the empty string below would start a WebSocket here. A released connection
            // never calls on_closed, so its slot has to be dropped from here.
            drop_later(connection);
            return "";
        }
        // Each option is on only when its value is exactly "1"; a missing parameter or any other
        // value leaves it off.
        slot.acknowledges_output = request.query_parameter("ack") == "1";
        if (request.query_parameter("binary") == "1")
            slot.connection->send_binary_frames();
        slot.takes_output_frames = request.query_parameter("output_frames") == "1";
        // An invalid instance id does not refuse the upgrade; the slot just keeps its default.
        if (auto instance = request.query_parameter("instance"); instance && is_valid_instance_id(*instance))
            slot.instance = *instance;
        // The proof is computed from the token and the caller's nonce. The header reaches the 101
        // answer because handle_head writes that answer only after this callback returns.
        if (auto nonce = request.query_parameter(bridge_proof_nonce_parameter); nonce && is_valid_bridge_proof_nonce(*nonce))
            slot.connection->add_upgrade_header(std::string(bridge_proof_header) + ": " + bridge_token_proof(m_token, *nonce));
        return "";
    }
    // Accepting Brotli does not mean getting it: asset->is_brotli decides whether Content-Encoding
    // is sent. Vary keeps a cache from handing one encoding to a client that asked for the other.
    auto brotli = accepts_brotli(request.header("accept-encoding").value_or(""));
    auto asset = m_assets.serve(request.path, brotli);
    if (!asset)
        return plain_response("500 Internal Server Error", asset.error().text);
    std::string response = "HTTP/1.1 200 OK\r\nContent-Type: " + asset->content_type
        + (asset->is_brotli ? "\r\nContent-Encoding: br" : "")
        + "\r\nContent-Length: " + std::to_string(asset->body.size())
        + "\r\nVary: Accept-Encoding\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
    // A HEAD request gets the same headers, including the length of the body it would have had
    // with GET, but not the body.
    if (request.method == "GET")
        response += asset->body;
    return response;
}

// Runs each command found in one text message, in order. The reply closure may be kept by a
// command that answers later, so it holds the id and a weak reference instead of pointers to the
// server or the slot.
void BridgeServer::handle_frame(ConnectionId connection, std::string const& text)
{
    auto report = [](std::string const& failure) { log_line(failure); };
    std::weak_ptr<BridgeServer*> alive = m_alive;
    auto send = [alive, connection](std::string reply) {
        if (auto server = alive.lock())
            (*server)->send_to(connection, std::move(reply));
    };
    // Copied, so the commands below do not depend on the slot still being there.
    std::string instance;
    if (auto found = m_connections.find(connection); found != m_connections.end())
        instance = found->second.instance;
    for (auto& frame : read_command_frames(text)) {
        // Work a command wants done after its reply: held until the reply
        // has been queued, and run at once when asked for any later (by a
        // command that answers later).
        struct AfterReply {
            bool replied = false;
            std::vector<std::function<void()>> work;
        };
        auto after = std::make_shared<AfterReply>();
        CommandContext context { connection, this, instance, [after](std::function<void()> work) {
                                    if (after->replied)
                                        work();
                                    else
                                        after->work.push_back(std::move(work));
                                } };
        answer_command(m_commands, std::move(frame), context, send, report);
        // Set before the held work runs, so that work which asks for more gets it run at once. The
        // list is moved out first, so the loop does not walk a vector that could change under it.
        after->replied = true;
        for (auto& work : std::exchange(after->work, {}))
            work();
    }
}

// Between close() and the posted erase a slot still holds its closed connection, so both cases are
// checked. A message for either is dropped silently.
void BridgeServer::send_to(ConnectionId connection, std::string message)
{
    auto found = m_connections.find(connection);
    if (found == m_connections.end() || found->second.connection->is_closed())
        return;
    found->second.connection->send_message(std::move(message));
}

void BridgeServer::send_frame(ConnectionId connection, std::string frame)
{
    auto found = m_connections.find(connection);
    if (found == m_connections.end() || found->second.connection->is_closed())
        return;
    found->second.connection->send_binary_frame(std::move(frame));
}

bool BridgeServer::takes_output_frames(ConnectionId connection) const
{
    auto found = m_connections.find(connection);
    return found != m_connections.end() && found->second.takes_output_frames;
}

// The message is built right here, in the calling thread, and the posted closure owns its copy;
// the connection map is touched only on the main loop.
void BridgeServer::broadcast(std::string_view event, std::string payload_json)
{
    std::weak_ptr<BridgeServer*> alive = m_alive;
    post_to_main_loop([alive, message = make_event_message(event, payload_json)] {
        if (auto server = alive.lock())
            (*server)->broadcast_on_main_thread(message);
    });
}

// A failed send can close a connection inside this loop. Its slot is erased later by posted work,
// so the iteration stays valid. Connections that are not WebSockets are skipped.
void BridgeServer::broadcast_on_main_thread(std::string const& message)
{
    for (auto& [id, slot] : m_connections)
        if (slot.connection->is_websocket())
            slot.connection->send_message(message);
}

bool BridgeServer::acknowledges_output(ConnectionId connection) const
{
    auto found = m_connections.find(connection);
    return found != m_connections.end() && found->second.acknowledges_output;
}

// An id that is no longer known counts as not congested.
bool BridgeServer::is_congested(ConnectionId connection) const
{
    auto found = m_connections.find(connection);
    return found != m_connections.end() && found->second.congested;
}

void BridgeServer::on_connection_closed(std::function<void(ConnectionId)> observer)
{
    m_closed_observers.push_back(std::move(observer));
}

void BridgeServer::on_congestion_changed(std::function<void(ConnectionId, bool)> observer)
{
    m_congestion_observers.push_back(std::move(observer));
}

// Turns queue sizes into on and off notices with two thresholds. Congestion starts above the high
// mark and ends only at or below the low one; between them the state stays as it was, so a queue
// hovering near one mark does not flood the observers.
void BridgeServer::handle_queue_changed(ConnectionId connection, std::size_t queued_bytes)
{
    auto found = m_connections.find(connection);
    if (found == m_connections.end())
        return;
    auto& slot = found->second;
    bool congested = slot.congested ? queued_bytes > congestion_low_bytes : queued_bytes > congestion_high_bytes;
    if (congested == slot.congested)
        return;
    // Stored before the observers run, so is_congested already gives the new answer, and a send
    // from an observer that leads back here compares with the current state.
    slot.congested = congested;
    for (auto const& observer : m_congestion_observers)
        observer(connection, congested);
}

void BridgeServer::handle_closed(ConnectionId connection)
{
    auto found = m_connections.find(connection);
    if (found == m_connections.end())
        return;
    // Closing clears the queue without a queue report, so observers that were told of congestion
    // hear its end here, before they hear of the close.
    if (found->second.congested)
        for (auto const& observer : m_congestion_observers)
            observer(connection, false);
    for (auto const& observer : m_closed_observers)
        observer(connection);
    drop_later(connection);
}

void BridgeServer::drop_later(ConnectionId connection)
{
    // The connection is inside one of its own callbacks: destroy it later.
    std::weak_ptr<BridgeServer*> alive = m_alive;
    // Goes by id, so erasing does nothing if the slot has gone already.
    post_to_main_loop([alive, connection] {
        if (auto server = alive.lock())
            (*server)->m_connections.erase(connection);
    });
}
