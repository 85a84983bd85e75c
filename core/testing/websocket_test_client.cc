/*
 * Opens a loopback socket, asks for a WebSocket upgrade and turns the bytes that come back into a
 * queue of message payloads. connect() only sends the request; the answer is read by later pump()
 * calls, which collect bytes in m_buffer until the HTTP header is complete and from then on pass
 * them to parse_frames(). Closing m_fd is the one signal for a closed connection, a refused
 * upgrade or a broken frame, and messages queued before that stay readable.
 */
#include "testing/websocket_test_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

Result<WebSocketTestClient> WebSocketTestClient::connect(unsigned port, std::string const& token, std::string const& instance,
    std::string const& announcements)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.is_valid())
        return Error::from_errno("socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        return Error::from_errno("connect");
    // Like a browser: single keystrokes go out at once, not behind Nagle.
    int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string request = "GET /bridge?token=" + token + (instance.empty() ? "" : "&instance=" + instance) + announcements + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\n\r\n";
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return Error::from_errno("send");
    return WebSocketTestClient(std::move(fd));
}

bool WebSocketTestClient::pump()
{
    // Once the socket is gone, further calls do nothing, so a polling condition may keep calling
    // this.
    if (!m_fd.is_valid())
        return false;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(m_fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            m_buffer.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN means that everything which has arrived is read. End of stream (0) or another
        // error falls through to the reset below, yet the bytes already collected are still
        // parsed.
        if (n < 0 && errno == EAGAIN)
            break;
        m_fd.reset();
        break;
    }
    if (!m_upgraded) {
        auto end = m_buffer.find("\r\n\r\n");
        if (end == std::string::npos)
            return m_fd.is_valid();
        // rfind with position 0 tests only the start of the buffer, so a status other than 101
        // closes the socket.
        if (m_buffer.rfind("HTTP/1.1 101", 0) != 0) {
            m_fd.reset();
            return false;
        }
        m_upgraded = true;
        // Bytes after the blank line are frames that arrived together with the answer; they must
        // stay for parse_frames().
        m_buffer.erase(0, end + 4);
    }
    parse_frames();
    return m_fd.is_valid();
}

void WebSocketTestClient::parse_frames()
{
    m_reader.feed(m_buffer);
    m_buffer.clear();
    for (;;) {
        auto message = m_reader.next();
        if (!message) {
            m_fd.reset(); // A broken frame: the server's fault, which a test sees as a closed socket.
            return;
        }
        // No complete message yet: the reader holds the partial bytes, since m_buffer is already
        // cleared, and the next feed() continues them.
        if (!*message)
            return;
        // Messages with other opcodes are dropped here, so a ping gets no reply.
        if ((*message)->opcode == WebSocketOpcode::Text || (*message)->opcode == WebSocketOpcode::Binary)
            m_messages.push_back(std::move((*message)->payload));
    }
}

Status WebSocketTestClient::send_text(std::string const& text)
{
    std::string frame;
    append_masked_websocket_frame(frame, WebSocketOpcode::Text, text, 0x12345678);
    std::size_t sent = 0;
    // send() may take only part of the frame, so the loop resumes at the first unsent byte.
    while (sent < frame.size()) {
        ssize_t n = ::send(m_fd.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error::from_errno("send");
        sent += static_cast<std::size_t>(n);
    }
    return ok();
}
