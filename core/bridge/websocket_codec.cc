/*
 * Implements both directions of WebSocket framing and the key exchange of its handshake. The
 * append functions write one complete, unfragmented frame behind whatever the output string
 * already holds. WebSocketReader::next takes frames out of the reader's buffer and joins fragments
 * until it has a message, so it is called repeatedly until it returns an empty optional, which
 * means more bytes are needed. The buffer offset and the collected fragments carry over between
 * calls.
 */
#include "bridge/websocket_codec.h"
#include "base/glib_ptr.h"

#include <glib.h>

// The handshake answer is the Base64 form of the SHA-1 digest of the client's key followed by a
// fixed GUID. The 20 digest bytes always make 28 characters.
std::string websocket_accept_key(std::string_view client_key)
{
    std::string input(client_key);
    input += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    guint8 digest[20];
    gsize digest_size = sizeof digest;
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(checksum, reinterpret_cast<guchar const*>(input.data()), input.size());
    g_checksum_get_digest(checksum, digest, &digest_size);
    g_checksum_free(checksum);
    GCharPtr encoded(g_base64_encode(digest, digest_size));
    return encoded.get();
}

bool is_valid_websocket_key(std::string_view client_key)
{
    // 16 bytes make 22 Base64 digits and "==". The last digit carries 2 bits
    // of the 16th byte and 4 zero bits, so only A, Q, g and w can end it.
    if (client_key.size() != 24 || !client_key.ends_with("=="))
        return false;
    for (std::size_t i = 0; i < 22; ++i) {
        char c = client_key[i];
        if (!g_ascii_isalnum(c) && c != '+' && c != '/')
            return false;
    }
    return std::string_view("AQgw").find(client_key[21]) != std::string_view::npos;
}

namespace {

// Picks the shortest of the three length forms. 125 fits in the second byte, 300 is written as
// 126, 0x01, 0x2c, and anything above 65535 as 127 and eight bytes, highest first. The 0x80 in the
// first byte marks the frame as final.
void append_frame_head(std::string& out, WebSocketOpcode opcode, std::size_t size, bool masked)
{
    std::uint8_t const mask_bit = masked ? 0x80 : 0;
    out.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode)));
    if (size < 126) {
        out.push_back(static_cast<char>(size | mask_bit));
    } else if (size <= 0xffff) {
        out.push_back(static_cast<char>(126 | mask_bit));
        out.push_back(static_cast<char>(size >> 8));
        out.push_back(static_cast<char>(size & 0xff));
    } else {
        out.push_back(static_cast<char>(127 | mask_bit));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((static_cast<std::uint64_t>(size) >> shift) & 0xff));
    }
}

}

void append_websocket_frame(std::string& out, WebSocketOpcode opcode, std::string_view payload)
{
    append_frame_head(out, opcode, payload.size(), false);
    out.append(payload);
}

void append_masked_websocket_frame(std::string& out, WebSocketOpcode opcode, std::string_view payload,
    std::uint32_t mask)
{
    append_frame_head(out, opcode, payload.size(), true);
    // The mask goes out highest byte first, and the same four bytes in the same order are applied
    // to the payload, so a reader can undo it with the key it finds in the frame.
    unsigned char const key[4] = { static_cast<unsigned char>(mask >> 24), static_cast<unsigned char>(mask >> 16),
        static_cast<unsigned char>(mask >> 8), static_cast<unsigned char>(mask) };
    out.append(reinterpret_cast<char const*>(key), 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        out.push_back(static_cast<char>(static_cast<unsigned char>(payload[i]) ^ key[i % 4]));
}

Result<std::optional<WebSocketMessage>> WebSocketReader::next()
{
    for (;;) {
        // Frames already consumed stay in the buffer before m_offset. Returning early for missing
        // bytes leaves m_offset alone, so the next call reads the same header again from its
        // start.
        std::string_view available(m_buffer.data() + m_offset, m_buffer.size() - m_offset);
        if (available.size() < 2)
            return std::optional<WebSocketMessage> {};
        auto byte0 = static_cast<std::uint8_t>(available[0]);
        auto byte1 = static_cast<std::uint8_t>(available[1]);
        bool is_final = byte0 & 0x80;
        if (byte0 & 0x70)
            return Error { "websocket: reserved bits set" };
        auto opcode = static_cast<WebSocketOpcode>(byte0 & 0x0f);
        bool masked = byte1 & 0x80;
        if (m_sender == FrameSender::Client && !masked)
            return Error { "websocket: client frame not masked" };
        if (m_sender == FrameSender::Server && masked)
            return Error { "websocket: server frame masked" };
        std::size_t mask_bytes = masked ? 4 : 0;
        std::uint64_t length = byte1 & 0x7f;
        // A control frame is refused from its first two bytes, before its
        // payload is waited for.
        bool is_control = static_cast<std::uint8_t>(opcode) & 0x08;
        if (is_control && (!is_final || length > 125))
            return Error { "websocket: invalid control frame" };
        std::size_t header = 2;
        if (length == 126) {
            if (available.size() < 4)
                return std::optional<WebSocketMessage> {};
            length = (static_cast<std::uint8_t>(available[2]) << 8) | static_cast<std::uint8_t>(available[3]);
            header = 4;
        } else if (length == 127) {
            if (available.size() < 10)
                return std::optional<WebSocketMessage> {};
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | static_cast<std::uint8_t>(available[2 + i]);
            header = 10;
        }
        // Checked before waiting for the payload, so an oversized frame is refused from its
        // header. Testing `length` by itself first also keeps the sums here and below from
        // wrapping around on a huge 64-bit length.
        if (length > max_message_bytes || m_fragments.size() + length > max_message_bytes)
            return Error { "websocket: message too large" };
        if (available.size() < header + mask_bytes + length)
            return std::optional<WebSocketMessage> {};

        std::string payload(available.substr(header + mask_bytes, length));
        if (masked) {
            unsigned char mask[4];
            for (int i = 0; i < 4; ++i)
                mask[i] = static_cast<unsigned char>(available[header + i]);
            for (std::size_t i = 0; i < payload.size(); ++i)
                payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
        }
        m_offset += header + mask_bytes + length;
        // Erasing moves the remaining bytes to the front, so it waits until over 64 KiB and more
        // than half of the buffer are used up. `available` points into the buffer and must not be
        // read after this, which is why the payload was copied out first.
        if (m_offset > 65536 && m_offset * 2 > m_buffer.size()) {
            m_buffer.erase(0, m_offset);
            m_offset = 0;
        }

        // A control frame may arrive between the fragments of a message. It is returned at once
        // and leaves the collected fragments untouched.
        if (is_control)
            return std::optional<WebSocketMessage>(WebSocketMessage { opcode, std::move(payload) });
        if (opcode == WebSocketOpcode::Continuation) {
            if (!m_fragmented_opcode)
                return Error { "websocket: continuation without a message" };
            m_fragments += payload;
            if (!is_final)
                continue;
            // The finished message takes the opcode of its first frame, since the later ones only
            // say Continuation. A moved-from string has no certain content, so it is cleared
            // explicitly before the next message.
            WebSocketMessage message { *m_fragmented_opcode, std::move(m_fragments) };
            m_fragments.clear();
            m_fragmented_opcode.reset();
            return std::optional<WebSocketMessage>(std::move(message));
        }
        if (opcode != WebSocketOpcode::Text && opcode != WebSocketOpcode::Binary)
            return Error { "websocket: unknown opcode" };
        if (m_fragmented_opcode)
            return Error { "websocket: new message inside a fragmented one" };
        if (!is_final) {
            // The stored opcode, not the text, marks a message as under way, so a first fragment
            // with an empty payload works too.
            m_fragmented_opcode = opcode;
            m_fragments = std::move(payload);
            continue;
        }
        return std::optional<WebSocketMessage>(WebSocketMessage { opcode, std::move(payload) });
    }
}
