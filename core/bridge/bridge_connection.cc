#include "bridge/bridge_connection.h"

#include <cerrno>
#include <glib-unix.h>
#include <sys/socket.h>

namespace {
// A request head larger than this is not a browser talking to us.
constexpr std::size_t max_head_bytes = 64 * 1024;
}

BridgeConnection::BridgeConnection(UniqueFd fd, Callbacks callbacks)
    : m_fd(std::move(fd))
    , m_callbacks(std::move(callbacks))
{
    m_read_watch = SourceId(g_unix_fd_add(m_fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, this));
}

BridgeConnection::~BridgeConnection()
{
    m_read_watch.reset();
    m_write_watch.reset();
    m_flush_due.reset();
}

gboolean BridgeConnection::on_readable(gint, GIOCondition, gpointer self)
{
    static_cast<BridgeConnection*>(self)->read_available();
    return G_SOURCE_CONTINUE;
}

gboolean BridgeConnection::on_writable(gint, GIOCondition, gpointer self)
{
    auto* connection = static_cast<BridgeConnection*>(self);
    connection->m_write_watch.forget();
    connection->flush();
    return G_SOURCE_REMOVE;
}

gboolean BridgeConnection::on_flush_due(gpointer self)
{
    auto* connection = static_cast<BridgeConnection*>(self);
    connection->m_flush_due.forget();
    if (!connection->m_write_watch.is_active() && !connection->m_pending.empty())
        connection->flush();
    return G_SOURCE_REMOVE;
}

void BridgeConnection::read_available()
{
    if (m_phase == Phase::Closed)
        return;
    char buffer[65536];
    ssize_t n = ::recv(m_fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0)
        return close();
    if (m_phase == Phase::ReadingHead) {
        m_head.append(buffer, static_cast<std::size_t>(n));
        handle_head();
    } else if (m_phase == Phase::WebSocket) {
        m_reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        handle_websocket_bytes();
    }
}

void BridgeConnection::handle_head()
{
    auto length = http_head_length(m_head);
    if (length == 0) {
        if (m_head.size() > max_head_bytes)
            return close();
        return;
    }
    auto request = parse_http_request(std::string_view(m_head).substr(0, length));
    if (!request) {
        m_phase = Phase::ClosingAfterWrite;
        queue_raw("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    auto response = m_callbacks.on_http_request(*request);
    if (!response.empty()) {
        m_phase = Phase::ClosingAfterWrite;
        queue_raw(std::move(response));
        return;
    }
    auto key = request->header("sec-websocket-key").value_or("");
    m_phase = Phase::WebSocket;
    queue_raw("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
        + websocket_accept_key(key) + "\r\n\r\n");
    // A client may send its first frame right behind the head.
    m_reader.feed(std::string_view(m_head).substr(length));
    m_head.clear();
    handle_websocket_bytes();
}

void BridgeConnection::handle_websocket_bytes()
{
    while (m_phase == Phase::WebSocket) {
        auto message = m_reader.next();
        if (!message) {
            std::string payload = "\x03\xea"; // 1002: protocol error.
            std::string frame;
            append_websocket_frame(frame, WebSocketOpcode::Close, payload);
            m_phase = Phase::ClosingAfterWrite;
            queue_raw(std::move(frame));
            return;
        }
        if (!message->has_value())
            return;
        auto& [opcode, payload] = **message;
        switch (opcode) {
        case WebSocketOpcode::Text:
        case WebSocketOpcode::Binary:
            // Binary frames are not part of the protocol; the handler
            // answers them like any frame that is not a command.
            m_callbacks.on_text_message(std::move(payload));
            break;
        case WebSocketOpcode::Ping: {
            std::string frame;
            append_websocket_frame(frame, WebSocketOpcode::Pong, payload);
            queue_raw(std::move(frame));
            break;
        }
        case WebSocketOpcode::Close: {
            std::string frame;
            append_websocket_frame(frame, WebSocketOpcode::Close, payload.substr(0, std::min<std::size_t>(payload.size(), 2)));
            m_phase = Phase::ClosingAfterWrite;
            queue_raw(std::move(frame));
            return;
        }
        default:
            break;
        }
    }
}

void BridgeConnection::send_message(std::string message)
{
    if (m_phase != Phase::WebSocket)
        return;
    bool socket_idle = !m_write_watch.is_active() && !m_flush_due.is_active() && m_pending.empty();
    m_pending_bytes += message.size();
    m_pending.push_back(std::move(message));
    if (socket_idle) {
        // The first message of an iteration (an echo) leaves at once...
        flush();
        // ...and the rest of this iteration's messages (a drained batch of
        // terminal output, a reply behind an event) leave together in one
        // send, from an idle source that runs before the loop waits again.
        if (!m_write_watch.is_active() && m_phase == Phase::WebSocket)
            m_flush_due = SourceId(g_idle_add_full(G_PRIORITY_HIGH, on_flush_due, this, nullptr));
        return;
    }
    m_callbacks.on_queue_changed(queued_bytes());
}

void BridgeConnection::queue_raw(std::string bytes)
{
    // Raw bytes (HTTP answers, control frames) go behind what is already
    // framed but ahead of messages not yet framed.
    if (m_out_offset == m_out.size()) {
        m_out = std::move(bytes);
        m_out_offset = 0;
    } else {
        m_out += bytes;
    }
    flush();
}

void BridgeConnection::flush()
{
    if (m_phase == Phase::Closed)
        return;
    for (;;) {
        if (m_out_offset == m_out.size()) {
            m_out.clear();
            m_out_offset = 0;
            if (m_pending.empty() || m_phase != Phase::WebSocket)
                break;
            std::string payload;
            if (m_pending.size() == 1 || m_pending.front().size() >= max_packed_frame_bytes) {
                payload = std::move(m_pending.front());
                m_pending.pop_front();
                m_pending_bytes -= payload.size();
            } else {
                payload.push_back('[');
                while (!m_pending.empty() && payload.size() + m_pending.front().size() < max_packed_frame_bytes) {
                    if (payload.size() > 1)
                        payload.push_back(',');
                    payload += m_pending.front();
                    m_pending_bytes -= m_pending.front().size();
                    m_pending.pop_front();
                }
                payload.push_back(']');
            }
            append_websocket_frame(m_out, WebSocketOpcode::Text, payload);
        }
        ssize_t n = ::send(m_fd.get(), m_out.data() + m_out_offset, m_out.size() - m_out_offset, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                m_write_watch = SourceId(g_unix_fd_add(m_fd.get(), G_IO_OUT, on_writable, this));
                m_callbacks.on_queue_changed(queued_bytes());
                return;
            }
            return close();
        }
        m_out_offset += static_cast<std::size_t>(n);
    }
    m_callbacks.on_queue_changed(queued_bytes());
    if (m_phase == Phase::ClosingAfterWrite)
        close();
}

void BridgeConnection::close()
{
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Closed;
    m_read_watch.reset();
    m_write_watch.reset();
    m_flush_due.reset();
    ::shutdown(m_fd.get(), SHUT_RDWR);
    m_fd.reset();
    m_pending.clear();
    m_pending_bytes = 0;
    m_callbacks.on_closed();
}
