/*
 * Checks the session commands against real shells: their answers and error texts, who receives a
 * terminal's output, and the events that tell of its program and its end. The fixture dispatches
 * into a table and reads a recording sink; one test repeats the main path over a real server with
 * two clients. No connection here names a page instance, so a session ends with the connection
 * that created it. A command's answer comes at once, but output and process ends arrive only while
 * the main loop runs, so the tests wait for them.
 */
#include "bridge/bridge_server.h"
#include "commands/commands.h"
#include "testing/fake_event_sink.h"
#include "testing/session_test_fixture.h"
#include "testing/websocket_test_client.h"

#include <set>
#include <sys/socket.h>

namespace {

// Each call names only its connection and leaves the instance empty, so closing a connection ends
// its sessions instead of keeping them for a page to come back.
class SessionCommands : public testing::Test {
protected:
    SessionCommands() { register_session_commands(m_table, m_sink); }

    Result<Json> call(ConnectionId connection, std::string const& command, Json args)
    {
        return m_table.dispatch(command, args, CommandContext { connection, &m_sink });
    }

    std::string create(ConnectionId connection)
    {
        auto created = call(connection, "create_session", { { "shell", "/bin/sh" }, { "cwd", nullptr } });
        EXPECT_TRUE(created) << created.error().text;
        return created ? (*created)["id"].get<std::string>() : std::string();
    }

    bool wait_for_output(ConnectionId connection, std::string const& needle)
    {
        // The echo of the typed command is part of this output too, so the needles hold a sum the
        // shell worked out: "mine-3" does not occur in "mine-$((1+2))".
        return run_main_loop_until([&] { return m_sink.output_for(connection).find(needle) != std::string::npos; }, 20s);
    }

    FakeEventSink m_sink; // Before the table: the sessions' observers and deliveries use it.
    CommandTable m_table;
};

TEST_F(SessionCommands, AnswerTheirResultsAndTexts)
{
    auto created = call(3, "create_session", { { "shell", "/bin/sh" } });
    ASSERT_TRUE(created) << created.error().text;
    ASSERT_TRUE(created->is_object());
    EXPECT_EQ(created->size(), 1u);
    auto id = (*created)["id"].get<std::string>();
    EXPECT_EQ(id.size(), 36u);

    // The cases run in order against one live session, so none of them may end it. Closing an
    // unknown id answers null where writing to it is an error, so closing a session that is
    // already gone is no failure. The 70000 does not fit 16 bits and is refused with a text that
    // names the argument and its range.
    struct Case {
        char const* command;
        Json args;
        std::optional<std::string> error; // Nothing: the result is null.
    } const cases[] = {
        { "write_session", { { "id", id }, { "data", "echo hi-$((2+3))\n" } }, std::nullopt },
        { "write_session", { { "id", id }, { "data", "" } }, std::nullopt },
        { "resize_session", { { "id", id }, { "cols", 80u }, { "rows", 24u } }, std::nullopt },
        { "write_session", { { "id", "unknown" }, { "data", "x" } }, "session not found" },
        { "resize_session", { { "id", "unknown" }, { "cols", 80u }, { "rows", 24u } }, "session not found" },
        { "close_session", { { "id", "unknown" } }, std::nullopt },
        { "resize_session", { { "id", id }, { "cols", 70000u }, { "rows", 24u } },
            "invalid args for command resize_session: cols must be an integer from 0 to 65535" },
    };
    for (auto const& test : cases) {
        auto result = call(3, test.command, test.args);
        if (test.error) {
            ASSERT_FALSE(result) << test.command;
            EXPECT_EQ(result.error().text, *test.error) << test.command;
        } else {
            ASSERT_TRUE(result) << test.command << ": " << result.error().text;
            EXPECT_TRUE(result->is_null()) << test.command;
        }
    }
    // A null answer to the write says only that the text was taken; this shows that the shell ran
    // the first case's line.
    EXPECT_TRUE(wait_for_output(3, "hi-5"));
    ASSERT_TRUE(call(3, "close_session", { { "id", id } }));
    // The id is unknown straight after the close, before the main loop has run again.
    EXPECT_EQ(call(3, "write_session", { { "id", id }, { "data", "x" } }).error().text, "session not found");
}

TEST_F(SessionCommands, OutputGoesToTheCreatorAndClosingItsConnectionClosesItsSessions)
{
    auto mine = create(3);
    auto theirs = create(4);
    // Any connection may write into any session; the output still goes to its creator.
    ASSERT_TRUE(call(4, "write_session", { { "id", mine }, { "data", "echo mine-$((1+2))\n" } }));
    ASSERT_TRUE(wait_for_output(3, "mine-3"));
    EXPECT_EQ(m_sink.output_for(4).find("mine-3"), std::string::npos);

    // Taken while both shells run, so the drop by one below shows that the other connection's
    // shell goes on.
    auto children_before = child_processes().size();
    m_sink.close_connection(3);
    // The session is gone at once, while its process takes some turns of the main loop to end;
    // hence the wait after this.
    EXPECT_EQ(call(4, "write_session", { { "id", mine }, { "data", "x" } }).error().text, "session not found");
    EXPECT_TRUE(run_main_loop_until([&] { return child_processes().size() == children_before - 1; }, 10s));
    ASSERT_TRUE(call(4, "write_session", { { "id", theirs }, { "data", "echo theirs-$((2+2))\n" } }));
    EXPECT_TRUE(wait_for_output(4, "theirs-4"));
    m_sink.close_connection(4);
    EXPECT_TRUE(run_main_loop_until([&] { return child_processes().size() == children_before - 2; }, 10s));
}

TEST_F(SessionCommands, OutputOffsetsSayHowFarEachOfTheCallersOwnSessionsHasBeenHandedToIt)
{
    auto mine = create(3);
    auto theirs = create(4);
    ASSERT_TRUE(call(3, "write_session", { { "id", mine }, { "data", "echo handed-$((1+2))\n" } }));
    ASSERT_TRUE(wait_for_output(3, "handed-3"));
    // Output comes only through the main loop, which does not run between
    // these two lines.
    auto handed = m_sink.output_for(3).size();
    // The offset counts the session's bytes from its start, and this connection has just the one
    // session, so it equals the size of everything the connection was sent.
    auto offsets = call(3, "output_offsets", Json::object());
    ASSERT_TRUE(offsets) << offsets.error().text;
    // The inner braces hold a string and a value, which the library reads as one member: the
    // expected object maps the id to, say, 57 when 57 bytes came.
    EXPECT_EQ(*offsets, (Json { { mine, handed } }));
    auto others = call(4, "output_offsets", Json::object());
    ASSERT_TRUE(others) << others.error().text;
    // Only the key is checked for this session, because how much its shell has printed by now is
    // not fixed.
    EXPECT_EQ(others->size(), 1u);
    EXPECT_TRUE(others->contains(theirs));
    // A connection without sessions gets an empty object, not null and not an error.
    EXPECT_EQ(*call(5, "output_offsets", Json::object()), Json::object());
}

// Each JSON message in the frames a client has received, unpacking arrays.
std::vector<Json> take_messages(WebSocketTestClient& client)
{
    std::vector<Json> messages;
    for (auto& frame : client.messages()) {
        auto parsed = Json::parse(frame);
        // A frame holds either one message or an array of them; both end up in one list in the
        // order they came.
        if (parsed.is_array()) {
            for (auto& message : parsed)
                messages.push_back(std::move(message));
        } else {
            messages.push_back(std::move(parsed));
        }
    }
    // Emptied so that the next call returns only what has arrived since.
    client.messages().clear();
    return messages;
}

TEST(SessionCommandsOverTheBridge, StreamTheCreatorsTerminalAndEndItWithTheConnection)
{
    auto server = BridgeServer::create(0, "test-token", AssetTable(nullptr, 0));
    ASSERT_TRUE(server) << server.error().text;
    register_session_commands((*server)->commands(), **server);
    // Counted before any shell is started, so the end of the test can wait for exactly this number
    // again.
    auto children_before = child_processes().size();

    auto owner = WebSocketTestClient::connect((*server)->port(), "test-token");
    auto onlooker = WebSocketTestClient::connect((*server)->port(), "test-token");
    ASSERT_TRUE(owner && onlooker);
    ASSERT_TRUE(run_main_loop_until([&] { return owner->pump() && owner->is_upgraded() && onlooker->pump() && onlooker->is_upgraded(); }, 10s));

    std::vector<Json> owner_messages;
    std::vector<Json> onlooker_messages;
    // Pumps both clients on every turn, even when the condition concerns just one, so that an
    // event sent to the wrong page would be collected too. The lists keep growing from one wait to
    // the next.
    auto wait_for = [&](auto const& condition) {
        return run_main_loop_until(
            [&] {
                owner->pump();
                onlooker->pump();
                for (auto& message : take_messages(*owner))
                    owner_messages.push_back(std::move(message));
                for (auto& message : take_messages(*onlooker))
                    onlooker_messages.push_back(std::move(message));
                return condition();
            },
            20s);
    };

    ASSERT_TRUE(owner->send_text(R"({"id":1,"cmd":"create_session","args":{"shell":"/bin/sh","cwd":null}})"));
    std::string id;
    ASSERT_TRUE(wait_for([&] {
        for (auto const& message : owner_messages)
            if (message.contains("id") && message["id"] == 1 && message.contains("ok"))
                id = message["ok"]["id"].get<std::string>();
        return !id.empty();
    }));

    // The onlooker types into the owner's terminal, so a reply and the output it causes have to go
    // to different sockets.
    Json write = { { "id", 2 }, { "cmd", "write_session" }, { "args", { { "id", id }, { "data", "echo bridged-$((9*9))\n" } } } };
    ASSERT_TRUE(onlooker->send_text(write.dump()));
    std::string output;
    ASSERT_TRUE(wait_for([&] {
        // The messages of earlier turns are still in the list, so the text is put together from
        // the start each time.
        output.clear();
        for (auto const& message : owner_messages)
            if (message.value("event", "") == "terminal:data" && message["payload"]["id"] == id)
                output += message["payload"]["data"].get<std::string>();
        return output.find("bridged-81") != std::string::npos;
    }));
    for (auto const& message : onlooker_messages)
        EXPECT_FALSE(message.contains("event")) << "another page saw this terminal: " << message.dump();
    // That one message is the reply to its write; the output itself went to the owner alone.
    EXPECT_EQ(onlooker_messages.size(), 1u) << "the onlooker gets only its reply";

    // Closing the page's socket ends the shell it created.
    ::shutdown(owner->fd(), SHUT_RDWR);
    // No client is pumped here: the server notices the closed socket by itself in the main loop.
    EXPECT_TRUE(run_main_loop_until([&] { return child_processes().size() == children_before; }, 10s));
}

}

TEST_F(SessionCommands, TellTheOwnerWhatRunsInTheTerminalAndHowItsShellEnded)
{
    auto id = create(3);
    // Collects the payloads of one kind of event in order, and checks on the way that each went to
    // the creator, connection 3.
    auto events_named = [&](char const* name) {
        std::vector<Json> payloads;
        for (auto const& [to, message] : m_sink.sent) {
            auto parsed = Json::parse(message);
            if (parsed["event"] == name) {
                EXPECT_EQ(to, 3u);
                payloads.push_back(parsed["payload"]);
            }
        }
        return payloads;
    };
    // With exec, sleep takes the shell's place in the same process, so its end is also the end of
    // the terminal's own program.
    ASSERT_TRUE(call(3, "write_session", { { "id", id }, { "data", "exec sleep 32\n" } }));
    ASSERT_TRUE(run_main_loop_until([&] {
        auto processes = events_named("terminal:process");
        // Looks at the latest event only, since the shell may have been reported before sleep
        // replaced it.
        return !processes.empty() && processes.back()["name"] == "sleep";
    }, 20s));
    auto last = events_named("terminal:process").back();
    EXPECT_EQ(last["id"], id);
    EXPECT_EQ(last["cmdline"], "sleep 32");
    EXPECT_TRUE(last["pid"].is_number_integer());
    EXPECT_EQ(last.size(), 4u);

    // Another connection types the Ctrl+C, yet the exit event still has to go to the creator.
    ASSERT_TRUE(call(4, "write_session", { { "id", id }, { "data", "\x03" } }));
    ASSERT_TRUE(run_main_loop_until([&] { return !events_named("terminal:exit").empty(); }, 20s));
    // SIGINT is signal 2. A program ended by a signal has no exit code, so the code is null, and
    // the whole list is compared to make sure the end is told just once.
    EXPECT_EQ(events_named("terminal:exit"), std::vector<Json> { (Json { { "id", id }, { "code", nullptr }, { "signal", 2 } }) });
}
