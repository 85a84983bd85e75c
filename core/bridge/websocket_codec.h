#pragma once

// The WebSocket wire format (RFC 6455) as far as the bridge and its command
// line client need it: the handshake key, frames in both directions (a
// client's are masked, a server's never), and an incremental reader that
// joins fragmented messages.

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

std::string websocket_accept_key(std::string_view client_key);

// A client key is 16 bytes in padded Base64: 24 characters.
bool is_valid_websocket_key(std::string_view client_key);

enum class WebSocketOpcode : std::uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// Appends one complete, unmasked frame to `out`: the server's form.
void append_websocket_frame(std::string& out, WebSocketOpcode opcode, std::string_view payload);

// Appends one complete frame masked with `mask`: the client's form.
void append_masked_websocket_frame(std::string& out, WebSocketOpcode opcode, std::string_view payload,
    std::uint32_t mask);

struct WebSocketMessage {
    WebSocketOpcode opcode; // Text, Binary, Close, Ping or Pong.
    std::string payload;
};

// Which side's frames a reader takes: the server reads client frames, which
// must be masked; a client reads server frames, which must not be.
enum class FrameSender { Client, Server };

class WebSocketReader {
public:
    explicit WebSocketReader(FrameSender sender = FrameSender::Client)
        : m_sender(sender)
    {
    }

    // Frames larger than this are refused; the page sends commands, not bulk.
    static constexpr std::uint64_t max_message_bytes = 64 * 1024 * 1024;

    void feed(std::string_view bytes) { m_buffer.append(bytes); }

    // The next complete message, nothing if more bytes are needed, or an
    // error for a protocol violation (the connection must then be closed).
    Result<std::optional<WebSocketMessage>> next();

private:
    FrameSender m_sender;
    std::string m_buffer;
    std::size_t m_offset = 0;
    std::string m_fragments;
    std::optional<WebSocketOpcode> m_fragmented_opcode;
};
