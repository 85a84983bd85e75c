// Terminal output over a real bridge, in the two forms a client may ask for:
// binary frames of their own for a page that announced output_frames=1, the
// "terminal:data" event for any other client; replies stay JSON either way.

#include "bridge/bridge_server.h"
#include "commands/commands.h"
#include "commands/terminal_output_frame.h"
#include "base/main_loop.h"
#include "testing/websocket_test_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

using namespace std::chrono_literals;

namespace {

struct Received {
    std::vector<Json> json;                  // Replies and events, unpacked.
    std::vector<TerminalOutputFrame> frames; // Binary output frames.
    std::string output;                      // Every chunk's text, in order, in either form.
    // End offset of the latest chunk in either form. It must equal output.size() once all chunks
    // so far have been taken.
    std::uint64_t last_offset = 0;
};

// Pumps the client once and sorts what has arrived into `received`, which keeps growing from call
// to call. The result goes through a parameter because ASSERT_TRUE can only be used in a function
// that returns void.
void take(WebSocketTestClient& client, Received& received)
{
    client.pump();
    for (auto const& payload : client.messages()) {
        if (!payload.empty() && static_cast<unsigned char>(payload[0]) == TERMINAL_OUTPUT_FRAME_KIND) {
            auto frame = decode_terminal_output_frame(payload);
            ASSERT_TRUE(frame) << frame.error().text;
            // Appended before the offset is checked, because the end offset includes this chunk:
            // after 2 bytes of output, a chunk of 3 bytes must carry 5.
            received.output += frame->text;
            EXPECT_EQ(frame->end_offset, received.output.size()) << "the offset counts the bytes so far";
            received.last_offset = frame->end_offset;
            received.frames.push_back(std::move(*frame));
            continue;
        }
        auto parsed = Json::parse(payload);
        // A payload is one message or an array of them; a single one is wrapped so that both take
        // the same loop.
        for (auto const& message : parsed.is_array() ? parsed : Json::array({ parsed })) {
            if (message.value("event", "") == "terminal:data") {
                received.output += message["payload"]["data"].get<std::string>();
                received.last_offset = message["payload"]["offset"];
            }
            // "terminal:data" events are kept here as well, since the test later looks for them to
            // tell which form was used.
            received.json.push_back(message);
        }
    }
    // Without this the next call would append the same chunks again and the offsets would no
    // longer match.
    client.messages().clear();
}

// Id of the session made by request `reply_id`. It is empty while no successful reply has come, so
// a wait on it also runs into its timeout when the command was refused.
std::string created_id(Received const& received, int reply_id)
{
    for (auto const& message : received.json)
        if (message.value("id", 0) == reply_id && message.contains("ok"))
            return message["ok"]["id"];
    return {};
}

TEST(SessionOutputForms, APageThatAsksGetsBinaryFramesAndAnyOtherClientTheEvent)
{
    auto server = BridgeServer::create(0, "test-token", AssetTable(nullptr, 0));
    ASSERT_TRUE(server) << server.error().text;
    register_session_commands((*server)->commands(), **server);

    struct Client {
        std::string announcements;
        bool frames;
    };
    // One client asks for frames, one announces something else (binary=1) and one announces
    // nothing. The last two must both get the event.
    for (auto const& form : { Client { "&ack=1&output_frames=1", true }, Client { "&ack=1&binary=1", false }, Client { "", false } }) {
        SCOPED_TRACE(form.announcements);
        auto client = WebSocketTestClient::connect((*server)->port(), "test-token", {}, form.announcements);
        ASSERT_TRUE(client);
        ASSERT_TRUE(run_main_loop_until([&] { return client->pump() && client->is_upgraded(); }, 10s));
        ASSERT_TRUE(client->send_text(R"({"id":1,"cmd":"create_session","args":{"shell":"/bin/sh"}})"));
        Received received;
        ASSERT_TRUE(run_main_loop_until([&] { take(*client, received); return !created_id(received, 1).empty(); }, 10s));
        auto id = created_id(received, 1);
        // Quotes, a backslash, an escape sequence and accents: what JSON
        // would escape arrives as the terminal wrote it.
        Json write = { { "id", 2 }, { "cmd", "write_session" },
            { "args", { { "id", id }, { "data", "printf '\\033[1m\"q\" \\\\ caf\\303\\251 done-%s\\n' $((6*7))\n" } } } };
        ASSERT_TRUE(client->send_text(write.dump()));
        // The shell works out $((6*7)), so "done-42" appears only in what printf writes. The
        // terminal's echo of the typed line still has "done-%s" and cannot end the wait early.
        ASSERT_TRUE(run_main_loop_until([&] {
            take(*client, received);
            return received.output.find("\x1b[1m\"q\" \\ caf\xc3\xa9 done-42") != std::string::npos;
        }, 20s)) << received.output;
        EXPECT_EQ(received.last_offset, received.output.size());
        // The two forms exclude each other: frames arrive exactly when they were asked for, and
        // the event exactly when they were not.
        EXPECT_EQ(!received.frames.empty(), form.frames);
        for (auto const& frame : received.frames)
            EXPECT_EQ(frame.session_id, id);
        bool saw_event = std::any_of(received.json.begin(), received.json.end(), [](Json const& message) { return message.value("event", "") == "terminal:data"; });
        EXPECT_EQ(saw_event, !form.frames);
        bool write_answered = std::any_of(received.json.begin(), received.json.end(), [](Json const& message) { return message.value("id", 0) == 2; });
        EXPECT_TRUE(write_answered) << "replies stay JSON";
        ::shutdown(client->fd(), SHUT_RDWR);
        // The server is shared by all three rounds, so each one waits until its connection is gone
        // on both sides before the next client connects.
        ASSERT_TRUE(run_main_loop_until([&] { return !client->pump() && (*server)->websocket_count() == 0; }, 10s));
    }
}

}
