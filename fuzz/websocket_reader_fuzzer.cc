// Client frames read whole and read in pieces must give the same messages
// and the same first error: the socket may cut them anywhere.

#include "bridge/websocket_codec.h"
#include "fuzz_check.h"

#include <string>
#include <vector>

namespace {

// Each message as opcode and payload, then the error that ended the read.
std::vector<std::string> read_all(std::string_view bytes, std::size_t piece_size)
{
    WebSocketReader reader;
    std::vector<std::string> events;
    std::size_t fed = 0;
    for (;;) {
        auto message = reader.next();
        if (!message) {
            events.push_back("error: " + message.error().text);
            return events;
        }
        if (message->has_value()) {
            auto const& [opcode, payload] = **message;
            FUZZ_CHECK(payload.size() <= WebSocketReader::max_message_bytes);
            events.push_back(std::to_string(static_cast<int>(opcode)) + ":" + payload);
            continue;
        }
        if (fed == bytes.size())
            return events;
        auto piece = bytes.substr(fed, piece_size);
        reader.feed(piece);
        fed += piece.size();
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::size_t piece_size = data[0] % 16 + 1;
    std::string_view bytes(reinterpret_cast<char const*>(data + 1), size - 1);
    auto whole = read_all(bytes, bytes.size() + 1);
    auto pieces = read_all(bytes, piece_size);
    FUZZ_CHECK(whole == pieces);
    for (auto const& event : whole) {
        // Control frames carry at most 125 bytes.
        if (event.starts_with("8:") || event.starts_with("9:") || event.starts_with("10:"))
            FUZZ_CHECK(event.size() - event.find(':') - 1 <= 125);
    }
    return 0;
}
