#include "testing/websocket_test_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

Result<WebSocketTestClient> WebSocketTestClient::connect(unsigned port, std::string const& token, std::string const& instance)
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
    std::string request = "GET /bridge?token=" + token + (instance.empty() ? "" : "&instance=" + instance) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\n\r\n";
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return Error::from_errno("send");
    return WebSocketTestClient(std::move(fd));
}

bool WebSocketTestClient::pump()
{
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
        if (n < 0 && errno == EAGAIN)
            break;
        m_fd.reset();
        break;
    }
    if (!m_upgraded) {
        auto end = m_buffer.find("\r\n\r\n");
        if (end == std::string::npos)
            return m_fd.is_valid();
        if (m_buffer.rfind("HTTP/1.1 101", 0) != 0) {
            m_fd.reset();
            return false;
        }
        m_upgraded = true;
        m_buffer.erase(0, end + 4);
    }
    parse_frames();
    return m_fd.is_valid();
}

void WebSocketTestClient::parse_frames()
{
    std::size_t offset = 0;
    for (;;) {
        std::size_t available = m_buffer.size() - offset;
        if (available < 2)
            break;
        auto const* bytes = reinterpret_cast<unsigned char const*>(m_buffer.data() + offset);
        std::uint64_t length = bytes[1] & 0x7F;
        std::size_t header = 2;
        if (length == 126) {
            if (available < 4)
                break;
            length = (std::uint64_t(bytes[2]) << 8) | bytes[3];
            header = 4;
        } else if (length == 127) {
            if (available < 10)
                break;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | bytes[2 + i];
            header = 10;
        }
        if (available < header + length)
            break;
        if ((bytes[0] & 0x0F) == 0x1)
            m_messages.emplace_back(m_buffer.data() + offset + header, static_cast<std::size_t>(length));
        offset += header + static_cast<std::size_t>(length);
    }
    m_buffer.erase(0, offset);
}

Status WebSocketTestClient::send_text(std::string const& text)
{
    std::string frame;
    frame.push_back(static_cast<char>(0x81));
    if (text.size() < 126) {
        frame.push_back(static_cast<char>(0x80 | text.size()));
    } else if (text.size() < 65536) {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(text.size() >> 8));
        frame.push_back(static_cast<char>(text.size() & 0xFF));
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<char>((static_cast<std::uint64_t>(text.size()) >> shift) & 0xFF));
    }
    unsigned char const mask[4] = { 0x12, 0x34, 0x56, 0x78 };
    frame.append(reinterpret_cast<char const*>(mask), 4);
    for (std::size_t i = 0; i < text.size(); ++i)
        frame.push_back(static_cast<char>(text[i] ^ mask[i % 4]));
    std::size_t sent = 0;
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
