/*
 * Opens a loopback TCP connection, upgrades it to a WebSocket, and then exchanges JSON commands
 * and replies over it. The socket is non-blocking: each send or receive is tried first, and
 * wait_for polls only when it would block, so one absolute deadline bounds the whole operation
 * however many steps it takes. connect must succeed before call can be used, since it alone builds
 * a client. Bytes from the socket go into m_reader, which keeps partial frames between calls.
 */
#include "ctl/bridge_client.h"
#include "bridge/bridge_access.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <glib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

std::string const NO_ANSWER = "no answer from Loomdeck in time";

// Never negative, because poll takes a negative timeout as "wait for ever". The cap of 1 << 30 ms,
// about 12 days, keeps the cast within int. Less than a full millisecond counts as 0.
int milliseconds_left(Deadline deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Expects a host already checked by parse_bridge_url. No name is looked up: "[::1]" selects IPv6
// loopback and anything else, "localhost" included, goes to 127.0.0.1. The returned socket may
// still be connecting.
Result<UniqueFd> open_socket(BridgeAddress const& address)
{
    bool ipv6 = address.host == "[::1]";
    UniqueFd fd(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.is_valid())
        return Error::from_errno("socket");
    int result;
    if (ipv6) {
        sockaddr_in6 target {};
        target.sin6_family = AF_INET6;
        target.sin6_addr = in6addr_loopback;
        target.sin6_port = htons(static_cast<std::uint16_t>(address.port));
        result = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&target), sizeof target);
    } else {
        sockaddr_in target {};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(static_cast<std::uint16_t>(address.port));
        result = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&target), sizeof target);
    }
    if (result < 0 && errno != EINPROGRESS)
        return Error::from_errno("connect to " + address.host + ":" + std::to_string(address.port));
    return fd;
}

std::string random_websocket_key()
{
    guint8 bytes[16];
    for (auto& byte : bytes)
        byte = static_cast<guint8>(g_random_int_range(0, 256));
    GCharPtr encoded(g_base64_encode(bytes, sizeof bytes));
    return encoded.get();
}

// 32 hex digits from the system CSPRNG: a server that only replays an earlier
// proof cannot match it.
std::string to_lower_ascii(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(g_ascii_tolower(c));
    return text;
}

// Finds a header whatever its case and returns its trimmed value, or "" when it is missing.
// lower_name must already be in lower case. The search runs on a lowered copy of the same length,
// so its offsets fit `head`, from which the value is cut with its case intact; the accept key is
// base64 and would not match otherwise.
std::string header_value(std::string const& head, std::string const& lower_name)
{
    std::string lower = head;
    for (auto& c : lower)
        c = static_cast<char>(g_ascii_tolower(c));
    // The leading line break ties the match to the start of a line, so a name inside another
    // header's value is not found.
    auto at = lower.find("\r\n" + lower_name + ":");
    if (at == std::string::npos)
        return "";
    // Skips the line break (2), the name and the colon (1).
    auto start = at + 2 + lower_name.size() + 1;
    auto end = head.find("\r\n", start);
    auto value = head.substr(start, end - start);
    auto first = value.find_first_not_of(" \t");
    auto last = value.find_last_not_of(" \t");
    return first == std::string::npos ? "" : value.substr(first, last - first + 1);
}

}

Status BridgeClient::wait_for(short events, Deadline deadline)
{
    for (;;) {
        pollfd entry { m_fd.get(), events, 0 };
        // The time left is worked out anew on each round, so signals that interrupt poll cannot
        // stretch the deadline.
        int ready = ::poll(&entry, 1, milliseconds_left(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Error::from_errno("poll");
        if (ready == 0)
            return Error { NO_ANSWER };
        // Readiness may also mean an error or a hang-up; the caller's next socket call then
        // reports which.
        return ok();
    }
}

Status BridgeClient::send_all(std::string const& bytes, Deadline deadline)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // May take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a closed peer into
        // an EPIPE error instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(m_fd.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return Error::from_errno("send");
        if (auto ready = wait_for(POLLOUT, deadline); !ready)
            return ready;
    }
    return ok();
}

// Returns after the first chunk, at most 64 KiB, which need not be a whole header or frame.
// Callers loop until they have enough.
Status BridgeClient::receive_some(std::string& into, Deadline deadline)
{
    for (;;) {
        char buffer[65536];
        ssize_t n = ::recv(m_fd.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            return ok();
        }
        if (n == 0)
            return Error { "Loomdeck closed the connection" };
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return Error::from_errno("recv");
        if (auto ready = wait_for(POLLIN, deadline); !ready)
            return ready;
    }
}

Result<BridgeClient> BridgeClient::connect(BridgeAddress const& address, Deadline deadline)
{
    auto fd = open_socket(address);
    if (!fd)
        return fd.release_error();
    BridgeClient client(std::move(*fd));
    // A non-blocking connect ends when the socket turns writable; its
    // outcome is then in SO_ERROR.
    if (auto ready = client.wait_for(POLLOUT, deadline); !ready)
        return ready.release_error();
    int failure = 0;
    socklen_t length = sizeof failure;
    ::getsockopt(client.m_fd.get(), SOL_SOCKET, SO_ERROR, &failure, &length);
    if (failure != 0)
        return Error::from_errno("connect to " + address.host + ":" + std::to_string(address.port), failure);
    // Sends small frames without waiting to gather more data. A failure would cost only speed, so
    // the result is not checked.
    int one = 1;
    ::setsockopt(client.m_fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    auto key = random_websocket_key();
    // A fresh random value, made as the core makes its tokens.
    auto nonce = make_bridge_token();
    // Escaped again because parse_bridge_url decoded it: a token "a/b" travels as "a%2Fb", and an
    // "&" cannot end the parameter early.
    GCharPtr token(g_uri_escape_string(address.token.c_str(), nullptr, FALSE));
    std::string request = "GET /bridge?token=" + std::string(token.get()) + "&" + bridge_proof_nonce_parameter + "=" + nonce
        + " HTTP/1.1\r\nHost: " + address.host + ":"
        + std::to_string(address.port) + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key
        + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (auto sent = client.send_all(request, deadline); !sent)
        return sent.release_error();

    std::string received;
    std::size_t head_end;
    // One read may bring WebSocket frames along with the head. What lies past the blank line is
    // fed to the reader before returning, or those first messages would be lost.
    while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
        if (auto more = client.receive_some(received, deadline); !more)
            return more.release_error();
    }
    // Keeps the last header's own line break, which header_value needs to find the end of that
    // value.
    auto head = received.substr(0, head_end + 2);
    if (head.starts_with("HTTP/1.1 403"))
        return Error { "Loomdeck refused the connection: the token does not match, or the address does not have "
                       "the instance's own port (a tunnel must keep it: ssh -L 1421:127.0.0.1:1421)" };
    if (!head.starts_with("HTTP/1.1 101") || header_value(head, "sec-websocket-accept") != websocket_accept_key(key))
        return Error { "Loomdeck did not accept the connection: " + head.substr(0, head.find("\r\n")) };
    // The token proved us to the server; now the server proves it holds the
    // token too, or nothing is sent to it and nothing it says is believed.
    auto proof = header_value(head, to_lower_ascii(bridge_proof_header));
    // The nonce is new for each connection, so the expected proof depends on both the token and
    // this request.
    if (!tokens_equal(proof, bridge_token_proof(address.token, nonce)))
        return Error { "the server at " + address.host + ":" + std::to_string(address.port)
            + " did not prove that it holds the token: it is not the Loomdeck meant (a stale instance file, or a "
              "Loomdeck too old to prove it)" };    client.m_reader.feed(std::string_view(received).substr(head_end + 4));
    return client;
}

// Replies are matched by id, not by arrival, so events and a late reply to an earlier call that
// ran out of time are skipped. Messages that follow the matching one in the same array are
// dropped.
Result<Json> BridgeClient::call(std::string const& cmd, Json const& args, Deadline deadline)
{
    auto id = m_next_id++;
    Json request = { { "id", id }, { "cmd", cmd }, { "args", args } };
    std::string frame;
    // Client frames must be masked in the WebSocket protocol. The `replace` handler swaps invalid
    // UTF-8 for a replacement character, where dump would otherwise throw.
    append_masked_websocket_frame(frame, WebSocketOpcode::Text, request.dump(-1, ' ', false, Json::error_handler_t::replace),
        g_random_int());
    if (auto sent = send_all(frame, deadline); !sent)
        return sent.release_error();

    for (;;) {
        auto message = m_reader.next();
        if (!message)
            return message.release_error();
        // No complete message is buffered yet. Reading only at this point uses up what earlier
        // reads delivered before waiting on the socket.
        if (!*message) {
            std::string received;
            if (auto more = receive_some(received, deadline); !more)
                return more.release_error();
            m_reader.feed(received);
            continue;
        }
        if ((*message)->opcode == WebSocketOpcode::Close)
            return Error { "Loomdeck closed the connection" };
        if ((*message)->opcode != WebSocketOpcode::Text)
            continue;
        Json parsed = Json::parse((*message)->payload, nullptr, false);
        if (parsed.is_discarded())
            return Error { "Loomdeck sent a message that is not JSON" };
        // The core may pack several messages into one frame.
        auto messages = parsed.is_array() ? parsed : Json::array({ parsed });
        for (auto const& reply : messages) {
            if (!reply.is_object() || !reply.contains("id") || reply["id"] != id)
                continue; // An event, or a reply to nobody.
            if (reply.contains("error"))
                return Error { reply["error"].is_string() ? reply["error"].get<std::string>() : reply["error"].dump() };
            // A reply with neither "error" nor "ok" counts as success with a null value.
            return reply.contains("ok") ? reply["ok"] : Json(nullptr);
        }
    }
}
