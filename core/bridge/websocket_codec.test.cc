/*
 * Checks the frame writers and the incremental reader against literal header bytes, hand-built
 * frames and each other. masked_frame assembles client frames itself, so most reader cases do not
 * depend on append_masked_websocket_frame; the round-trip test pairs that writer with the reader.
 * The reader tests feed bytes, call next() and tell three answers apart: an error, a success
 * holding nothing yet, and a success holding a message.
 */
#include "bridge/websocket_codec.h"

#include <gtest/gtest.h>

namespace {

// The second byte is the mask bit plus a 7-bit length, so payload may hold at most 125 bytes: 126
// and 127 in that field announce a longer length form.
std::string masked_frame(uint8_t first_byte, std::string const& payload)
{
    std::string frame;
    frame.push_back(static_cast<char>(first_byte));
    frame.push_back(static_cast<char>(0x80 | payload.size()));
    frame.append("\x01\x02\x03\x04", 4);
    // The mask bytes are 1, 2, 3, 4, so position i is masked with i % 4 + 1. In "hello" the final
    // 'o', at index 4, wraps round to mask byte 1.
    for (size_t i = 0; i < payload.size(); ++i)
        frame.push_back(static_cast<char>(payload[i] ^ (i % 4 + 1)));
    return frame;
}

TEST(WebSocketCodec, AcceptKeyMatchesTheStandardExample)
{
    EXPECT_EQ(websocket_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketCodec, ServerFramesUseTheShortestLengthForm)
{
    struct Case { size_t size; std::string header; };
    // 126 is the first size that no longer fits the 7-bit field, so 0x7e and a 16-bit length
    // follow. 70000 is 0x11170, more than 16 bits hold, so 0x7f and a 64-bit length follow. The
    // explicit string lengths keep the zero bytes in these headers.
    for (auto const& [size, header] : { Case { 5, "\x81\x05" }, Case { 126, std::string("\x81\x7e\x00\x7e", 4) },
             Case { 70000, std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x11\x70", 10) } }) {
        std::string out;
        append_websocket_frame(out, WebSocketOpcode::Text, std::string(size, 'x'));
        EXPECT_EQ(out.substr(0, header.size()), header) << size;
        EXPECT_EQ(out.size(), header.size() + size);
    }
}

TEST(WebSocketCodec, ReaderWaitsForWholeFramesFedByteByByte)
{
    WebSocketReader reader;
    auto frame = masked_frame(0x81, "hello");
    // The frame has 11 bytes (2 header, 4 mask, 5 payload). Each of the ten shorter prefixes must
    // give a success with an empty optional, not an error.
    for (size_t i = 0; i + 1 < frame.size(); ++i) {
        reader.feed(frame.substr(i, 1));
        auto message = reader.next();
        ASSERT_TRUE(message.has_value());
        EXPECT_FALSE(message->has_value());
    }
    reader.feed(frame.substr(frame.size() - 1));
    auto message = reader.next();
    ASSERT_TRUE(message.has_value() && message->has_value());
    EXPECT_EQ((*message)->payload, "hello");
}

TEST(WebSocketCodec, ReaderRefusesProtocolViolations)
{
    struct Case { std::string bytes; std::string error; };
    // The first bytes each break one rule: 0xC1 sets a reserved bit, 0x80 is a final continuation
    // with no message begun, 0x09 is a ping without the final bit, and 0x83 uses the undefined
    // opcode 3.
    Case const cases[] = {
        { std::string("\x81\x05hello", 7), "websocket: client frame not masked" },
        { masked_frame(0xC1, "x"), "websocket: reserved bits set" },
        { masked_frame(0x80, "x"), "websocket: continuation without a message" },
        { masked_frame(0x09, "x"), "websocket: invalid control frame" },
        { masked_frame(0x83, "x"), "websocket: unknown opcode" },
    };
    for (auto const& test_case : cases) {
        WebSocketReader reader;
        reader.feed(test_case.bytes);
        auto message = reader.next();
        ASSERT_FALSE(message.has_value());
        EXPECT_EQ(message.error().text, test_case.error);
    }
}

TEST(WebSocketCodec, ReaderRefusesAnOversizedControlFrameBeforeItsPayload)
{
    // Only the header of a ping that announces 200 bytes.
    for (auto const& header : { std::string("\x89\xfe\x00\xc8", 4), std::string("\x89\xfe", 2), std::string("\x09\x81", 2) }) {
        // The second header stops before its extended length and the third is a ping without the
        // final bit, so the first two bytes must be enough for the refusal. A reader that waited
        // for more would answer with a success holding nothing.
        WebSocketReader reader;
        reader.feed(header);
        auto message = reader.next();
        ASSERT_FALSE(message.has_value());
        EXPECT_EQ(message.error().text, "websocket: invalid control frame");
    }
}

TEST(WebSocketCodec, KeysAreSixteenBytesInBase64)
{
    struct Case { char const* key; bool valid; };
    // Sixteen bytes are 128 bits but 22 Base64 characters carry 132, so the last four bits must be
    // zero. 'Q' is 010000 and passes; 'R' is 010001 and fails, although the length and alphabet
    // are right.
    for (auto const& [key, valid] : { Case { "dGhlIHNhbXBsZSBub25jZQ==", true }, Case { "AAAAAAAAAAAAAAAAAAAAAA==", true },
             Case { "/+/+/+/+/+/+/+/+/+/+/w==", true }, Case { "dGhlIHNhbXBsZSBub25jZR==", false },
             Case { "dGhlIHNhbXBsZSBub25jZQ=", false }, Case { "dGhlIHNhbXBsZSBub25jZQ===", false },
             Case { "dGhlIHNhbXBsZSBub25j*Q==", false }, Case { "", false } })
        EXPECT_EQ(is_valid_websocket_key(key), valid) << key;
}

TEST(WebSocketCodec, MaskedFramesReadBackOnTheServerSide)
{
    // Together the sizes cover an empty payload and the 7-bit, 16-bit and 64-bit length forms.
    for (std::size_t size : { std::size_t(0), std::size_t(5), std::size_t(126), std::size_t(70000) }) {
        std::string payload(size, 'x');
        // Cycling letters reveal shifted or swapped bytes, which a payload of one repeated letter
        // would hide.
        for (std::size_t i = 0; i < size; ++i)
            payload[i] = static_cast<char>('a' + i % 26);
        std::string frame;
        append_masked_websocket_frame(frame, WebSocketOpcode::Text, payload, 0x9abcdef0);
        WebSocketReader reader(FrameSender::Client);
        reader.feed(frame);
        auto message = reader.next();
        ASSERT_TRUE(message.has_value() && message->has_value()) << size;
        EXPECT_EQ((*message)->payload, payload) << size;
    }
}

TEST(WebSocketCodec, ClientReaderTakesServerFramesAndRefusesMaskedOnes)
{
    // Both frames are fed at once, so the second next() must carry on exactly where the first
    // frame ended.
    std::string frames;
    append_websocket_frame(frames, WebSocketOpcode::Text, "first");
    append_websocket_frame(frames, WebSocketOpcode::Text, std::string(300, 'y'));
    WebSocketReader reader(FrameSender::Server);
    reader.feed(frames);
    auto first = reader.next();
    ASSERT_TRUE(first.has_value() && first->has_value());
    EXPECT_EQ((*first)->payload, "first");
    auto second = reader.next();
    ASSERT_TRUE(second.has_value() && second->has_value());
    EXPECT_EQ((*second)->payload, std::string(300, 'y'));

    WebSocketReader strict(FrameSender::Server);
    strict.feed(masked_frame(0x81, "x"));
    auto refused = strict.next();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "websocket: server frame masked");
}

}
