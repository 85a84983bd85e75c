#include "bridge/bridge_connection.h"

#include <cerrno>
#include <glib-unix.h>
#include <sys/socket.h>

namespace {
// A request head larger than this is not a browser talking to us.
constexpr std::size_t max_head_bytes = 64 * 1024;

guint milliseconds(std::chrono::milliseconds duration)
{
    return static_cast<guint>(std::max<std::chrono::milliseconds::rep>(duration.count(), 0));
}
}

BridgeConnection::BridgeConnection(UniqueFd fd, Callbacks callbacks, BridgeLimits const& limits)
    : m_fd(std::move(fd))
    , m_callbacks(std::move(callbacks))
    , m_limits(limits)
{
    m_read_watch = SourceId(g_unix_fd_add(m_fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, this));
    m_deadline = SourceId(g_timeout_add(milliseconds(m_limits.head_deadline), on_deadline, this));
}

BridgeConnection::~BridgeConnection()
{
    m_read_watch.reset();
    m_write_watch.reset();
    m_flush_due.reset();
    m_deadline.reset();
    m_overflow_close.reset();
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
    if (!connection->m_write_watch.is_active() && !connection->m_queue.empty())
        connection->flush();
    return G_SOURCE_REMOVE;
}

gboolean BridgeConnection::on_deadline(gpointer self)
{
    auto* connection = static_cast<BridgeConnection*>(self);
    connection->m_deadline.forget();
    // No head in time, or a refused client that never closed its side.
    connection->close();
    return G_SOURCE_REMOVE;
}

gboolean BridgeConnection::on_overflowed(gpointer self)
{
    auto* connection = static_cast<BridgeConnection*>(self);
    connection->m_overflow_close.forget();
    connection->close();
    return G_SOURCE_REMOVE;
}

void BridgeConnection::read_available()
{
    if (m_phase == Phase::Closed || m_phase == Phase::Released)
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
    if (length > max_head_bytes || (length == 0 && m_head.size() > max_head_bytes))
        return answer_and_close("HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    if (length == 0)
        return;
    auto request = parse_http_request(std::string_view(m_head).substr(0, length));
    if (!request)
        return answer_and_close("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    auto response = m_callbacks.on_http_request(*request);
    if (m_phase == Phase::Released)
        return;
    if (!response.empty())
        return answer_and_close(std::move(response));
    m_deadline.reset();
    auto key = request->header("sec-websocket-key").value_or("");
    m_phase = Phase::WebSocket;
    queue_raw("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
        + websocket_accept_key(key) + "\r\n" + std::exchange(m_upgrade_headers, {}) + "\r\n");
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
            return answer_and_close(std::move(frame));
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
            return answer_and_close(std::move(frame));
        }
        default:
            break;
        }
    }
}

void BridgeConnection::send_message(std::string message)
{
    queue_message(std::move(message), OutgoingQueue::Form::Json);
}

void BridgeConnection::send_binary_frame(std::string frame)
{
    queue_message(std::move(frame), OutgoingQueue::Form::BinaryFrame);
}

void BridgeConnection::queue_message(std::string message, OutgoingQueue::Form form)
{
    if (m_phase != Phase::WebSocket || m_overflow_close.is_active())
        return;
    bool socket_idle = !m_write_watch.is_active() && !m_flush_due.is_active();
    m_queue.push(std::move(message), form);
    if (socket_idle) {
        // The first message of an iteration (an echo) leaves at once...
        flush();
        // ...and the rest of this iteration's messages (a drained batch of
        // terminal output, a reply behind an event) leave together in one
        // send, from an idle source that runs before the loop waits again.
        if (!m_write_watch.is_active() && m_phase == Phase::WebSocket)
            m_flush_due = SourceId(g_idle_add_full(G_PRIORITY_HIGH, on_flush_due, this, nullptr));
    }
    // The queue only grows while the client does not read.
    if (queued_bytes() > m_limits.max_queued_bytes)
        return close_when_idle();
    // A flush has reported the queue already.
    if (!socket_idle)
        m_callbacks.on_queue_changed(queued_bytes());
}

void BridgeConnection::close_when_idle()
{
    // The client does not read. Free the queue now; close from an idle
    // callback, since the sender may be a close observer's own caller.
    m_queue.clear();
    m_overflow_close = SourceId(g_idle_add(on_overflowed, this));
}

void BridgeConnection::answer_and_close(std::string response)
{
    m_phase = Phase::ClosingAfterWrite;
    m_deadline = SourceId(g_timeout_add(milliseconds(m_limits.linger_deadline), on_deadline, this));
    queue_raw(std::move(response));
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
    // Pongs pile up the same way for a client that pings and never reads.
    if (m_write_watch.is_active() && queued_bytes() > m_limits.max_queued_bytes)
        return close_when_idle();
    flush();
}

void BridgeConnection::flush()
{
    if (m_phase == Phase::Closed || m_phase == Phase::Lingering || m_phase == Phase::Released)
        return;
    for (;;) {
        if (m_out_offset == m_out.size()) {
            m_out.clear();
            m_out_offset = 0;
            if (m_queue.empty() || m_phase != Phase::WebSocket)
                break;
            auto frame = m_queue.take_frame(max_packed_frame_bytes);
            auto opcode = frame.form == OutgoingQueue::Form::BinaryFrame ? WebSocketOpcode::Binary : m_frame_opcode;
            append_websocket_frame(m_out, opcode, frame.payload);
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
        linger();
}

void BridgeConnection::linger()
{
    m_phase = Phase::Lingering;
    m_queue.clear();
    ::shutdown(m_fd.get(), SHUT_WR);
}

BridgeConnection::Released BridgeConnection::release()
{
    auto length = http_head_length(m_head);
    Released released { std::move(m_fd), m_head.substr(std::min(length, m_head.size())) };
    m_phase = Phase::Released;
    m_read_watch.reset();
    m_write_watch.reset();
    m_flush_due.reset();
    m_deadline.reset();
    m_overflow_close.reset();
    m_head.clear();
    m_queue.clear();
    return released;
}

void BridgeConnection::close()
{
    if (m_phase == Phase::Closed || m_phase == Phase::Released)
        return;
    m_phase = Phase::Closed;
    m_read_watch.reset();
    m_write_watch.reset();
    m_flush_due.reset();
    m_deadline.reset();
    m_overflow_close.reset();
    ::shutdown(m_fd.get(), SHUT_RDWR);
    m_fd.reset();
    m_queue.clear();
    m_callbacks.on_closed();
}
