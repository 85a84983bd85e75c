/*
 * Runs real shells behind the session commands and checks what becomes of a session when its
 * connection goes: it waits for its page instance for a grace period, keeps its output meanwhile,
 * and is handed with a replay to the next connection of that instance. Most tests dispatch into a
 * command table with made-up connection numbers and read what the fake sink recorded. The last one
 * goes through a real server and sockets, where the order of reply and replay can be seen. Output
 * and timers advance only while the main loop runs, so the tests wait by running it until a
 * condition holds.
 */
#include "bridge/bridge_server.h"
#include "commands/commands.h"
#include "testing/fake_event_sink.h"
#include "testing/session_test_fixture.h"
#include "testing/temp_folder.h"
#include "testing/websocket_test_client.h"

#include <filesystem>
#include <sys/socket.h>

namespace {

// The terminal:data payloads sent to one connection, in order.
std::vector<Json> payloads_for(FakeEventSink const& sink, ConnectionId connection)
{
    std::vector<Json> payloads;
    for (auto const& [to, message] : sink.sent)
        if (auto parsed = Json::parse(message); to == connection && parsed["event"] == "terminal:data")
            payloads.push_back(parsed["payload"]);
    return payloads;
}

// Plays the part of the pages: each call names the connection and the page instance it comes from,
// so one test can close a connection and come back as another one of the same instance.
class SessionAttach : public testing::Test {
protected:
    // The default is long enough that a short detachment in a test does not end the session;
    // SessionGrace passes its own.
    explicit SessionAttach(std::chrono::milliseconds grace = 60s)
    {
        register_session_commands(m_table, m_sink, SessionCommandOptions { grace });
    }

    Result<Json> call(ConnectionId connection, std::string const& instance, std::string const& command, Json args = Json::object())
    {
        return m_table.dispatch(command, args, CommandContext { connection, &m_sink, instance, nullptr });
    }

    // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded here
    // and the caller gets an empty id.
    std::string create(ConnectionId connection, std::string const& instance)
    {
        auto created = call(connection, instance, "create_session", { { "shell", "/bin/sh" }, { "cwd", nullptr } });
        EXPECT_TRUE(created) << created.error().text;
        return created ? (*created)["id"].get<std::string>() : std::string();
    }

    void write(std::string const& id, std::string const& data)
    {
        // Writing needs only the session's id, so a connection that owns nothing can type into it,
        // even while it is detached.
        auto written = call(99, "", "write_session", { { "id", id }, { "data", data } });
        ASSERT_TRUE(written) << written.error().text;
    }

    bool wait_for_output(ConnectionId connection, std::string const& needle)
    {
        // Searches all the output so far, in which the terminal also echoes what was typed. The
        // tests therefore let the shell compute part of the needle: "detached-$((6*7))" is the
        // echo, and "detached-42" can only be the answer.
        return run_main_loop_until([&] { return m_sink.output_for(connection).find(needle) != std::string::npos; }, 20s);
    }

    // An empty write types nothing but fails for an unknown id, so it tells whether the session
    // exists without disturbing its shell.
    bool is_open(std::string const& id) { return call(99, "", "write_session", { { "id", id }, { "data", "" } }).has_value(); }

    FakeEventSink m_sink; // Before the table: the sessions' observers and deliveries use it.
    CommandTable m_table;
};

TEST_F(SessionAttach, ANewConnectionOfTheInstanceGetsItsRunningShellBackWithEveryByteOnce)
{
    auto id = create(3, "tab-a");
    write(id, "echo pid-$$-$((1+1))\n");
    // The echo of the typed line ends in "$((1+1))", so "-2" before the line end comes only from
    // the shell's answer.
    ASSERT_TRUE(wait_for_output(3, "-2\r\n"));
    auto before = m_sink.output_for(3);

    m_sink.close_connection(3);
    ASSERT_TRUE(is_open(id)) << "the shell ended with its connection";
    // Output made while nobody is attached is kept.
    write(id, "seq 1 3000; echo detached-$((6*7))\n");
    // The condition never holds, so the main loop runs for the full 300 ms: the detached shell's
    // output is read meanwhile, and the other instance gets an empty list each time it asks.
    ASSERT_TRUE(run_main_loop_until([&] {
        auto attached = call(4, "tab-b", "attach_sessions");
        EXPECT_TRUE(attached && attached->empty()) << "another instance took the session";
        return false;
    }, 300ms) == false);

    auto attached = call(5, "tab-a", "attach_sessions");
    ASSERT_TRUE(attached) << attached.error().text;
    ASSERT_EQ(attached->size(), 1u);
    EXPECT_EQ((*attached)[0]["id"], id);
    // Nothing has resized the session, so this is the size it started with.
    EXPECT_EQ((*attached)[0]["cols"], 120);
    EXPECT_EQ((*attached)[0]["rows"], 30);
    EXPECT_TRUE((*attached)[0]["cwd"].is_string());

    // The same shell: the pid it printed before answers again. (Waiting
    // for the whole answer: a pid may itself hold "-25".)
    auto pid = before.substr(before.rfind("pid-") + 4);
    // The last "pid-" is the answer, not the echo: "pid-4711-2" leaves "4711".
    pid = pid.substr(0, pid.find("-2"));
    ASSERT_FALSE(pid.empty());
    write(id, "echo back-$$-$((5*5))\n");
    EXPECT_TRUE(wait_for_output(5, "back-" + pid + "-25")) << m_sink.output_for(5);
    auto after = m_sink.output_for(5);
    EXPECT_NE(after.find("detached-42"), std::string::npos);
    EXPECT_NE(after.find("2999\r\n3000\r\n"), std::string::npos);

    // Replay and live output join without a gap or an overlap: each
    // payload's offset is the previous one plus its own length.
    auto payloads = payloads_for(m_sink, 5);
    ASSERT_FALSE(payloads.empty());
    // A payload's offset counts the session's bytes up to its end, so its start is the offset less
    // its length: a first payload of 40 bytes with offset 40 starts at 0.
    std::uint64_t offset = payloads[0]["offset"].get<std::uint64_t>() - payloads[0]["data"].get<std::string>().size();
    EXPECT_EQ(offset, 0u) << "the whole short history is replayed";
    for (auto const& payload : payloads) {
        offset += payload["data"].get<std::string>().size();
        ASSERT_EQ(payload["offset"].get<std::uint64_t>(), offset);
    }
    // The replay begins with the very bytes the first connection had seen, including its echo and
    // prompts.
    EXPECT_EQ(after.substr(0, before.size()), before);

    // A live owner keeps its sessions: a second connection of the same
    // instance gets nothing.
    auto again = call(6, "tab-a", "attach_sessions");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
}

// A page that acknowledges what it parses: nobody acknowledges while the
// session is detached, so its program must run on regardless; the page that
// takes it back gets the replay counted as unparsed, and the session reads
// on only once that page has caught up.
TEST_F(SessionAttach, ADetachedSessionRunsOnAndItsReplayIsPacedByTheNewPage)
{
    TempFolder folder;
    // The shell creates this file after the flood has gone through, so the test can tell that the
    // program finished without any page receiving its output.
    auto marker = folder.path() / "done";
    // Set before the session is created, because its pacing is chosen from the connection at
    // creation and again when it is attached.
    m_sink.acknowledging = { 3, 5 };
    auto id = create(3, "tab-a");
    m_sink.close_connection(3);
    // Far more than the unacknowledged high mark, while detached.
    write(id, "head -c 3000000 /dev/zero | tr '\\0' x; echo; echo flood-$((2+3)); : > " + marker.string() + "\n");
    ASSERT_TRUE(run_main_loop_until([&] { return std::filesystem::exists(marker); }, 60s)) << "the detached flood stalled";

    auto attached = call(5, "tab-a", "attach_sessions");
    ASSERT_TRUE(attached && attached->size() == 1u);

    // The replay (about 2 MiB) is above the high mark: nothing new is read
    // until the page acknowledges it.
    write(id, "echo after-$((3+4))\n");
    // This wait is meant to time out: half a second of main loop without the answer shows that
    // reading has stopped.
    EXPECT_FALSE(run_main_loop_until([&] { return m_sink.output_for(5).find("after-7") != std::string::npos; }, 500ms))
        << "the session read on past an unacknowledged replay";
    // A page parses and acknowledges as output comes: all of it arrives.
    ASSERT_TRUE(run_main_loop_until(
        [&] {
            auto payloads = payloads_for(m_sink, 5);
            // Offsets are cumulative, so acknowledging the last payload covers all those before
            // it. Without this step on every turn the session would stop again at the high mark.
            if (!payloads.empty())
                call(5, "tab-a", "ack_session", { { "id", id }, { "offset", payloads.back()["offset"] } });
            auto output = m_sink.output_for(5);
            return output.find("flood-5") != std::string::npos && output.find("after-7") != std::string::npos;
        },
        60s));
}

TEST_F(SessionAttach, AConnectionWithoutAnInstanceTakesItsSessionsWithIt)
{
    auto id = create(3, "");
    m_sink.close_connection(3);
    // No main loop runs in between: without an instance that could return, the session ends as
    // soon as its connection closes, whatever the grace.
    EXPECT_FALSE(is_open(id));
    auto attached = call(4, "", "attach_sessions");
    ASSERT_TRUE(attached);
    // Two empty instances do not count as the same one.
    EXPECT_TRUE(attached->empty());
}

// Runs the fixture with a grace given in milliseconds by the parameter.
class SessionGrace : public SessionAttach, public testing::WithParamInterface<int> {
protected:
    SessionGrace()
        : SessionAttach(std::chrono::milliseconds(GetParam()))
    {
    }
};

TEST_P(SessionGrace, EndsDetachedSessionsThatNobodyTakesBack)
{
    auto children_before = child_processes().size();
    auto id = create(3, "tab-a");
    auto kept = create(3, "tab-a");
    m_sink.close_connection(3);
    // A grace of 0 leaves no time to take anything back, so this part runs only with 200 ms.
    if (GetParam() > 0) {
        // Taking one back stops its clock; the other one's runs out.
        ASSERT_TRUE(is_open(id));
        auto attached = call(4, "tab-a", "attach_sessions");
        ASSERT_TRUE(attached);
        ASSERT_EQ(attached->size(), 2u);
        m_sink.close_connection(4);
        ASSERT_TRUE(call(5, "tab-a", "attach_sessions"));
        // Closing goes by id alone: connection 6 neither owns the session nor shares its instance.
        auto releases = call(6, "", "close_session", { { "id", id } });
        ASSERT_TRUE(releases);
        // This detaches `kept` for the third time, and nobody comes back for it: only the end of
        // its grace can close it.
        m_sink.close_connection(5);
    }
    EXPECT_TRUE(run_main_loop_until([&] { return !is_open(kept); }, 10s));
    EXPECT_FALSE(is_open(id));
    // The shells have to go as well, not only their entries in the registry.
    EXPECT_TRUE(run_main_loop_until([&] { return child_processes().size() == children_before; }, 10s));
}

INSTANTIATE_TEST_SUITE_P(GraceMs, SessionGrace, testing::Values(0, 200));

TEST_F(SessionAttach, TheWorkingFolderFollowsTheShellAndItsForegroundProgram)
{
    GError* error = nullptr;
    char* made = g_dir_make_tmp("cwd-XXXXXX", &error);
    ASSERT_NE(made, nullptr);
    std::filesystem::path folder = made;
    g_free(made);
    auto created = call(3, "tab-a", "create_session", { { "shell", "/bin/sh" }, { "cwd", folder.string() } });
    ASSERT_TRUE(created);
    auto id = (*created)["id"].get<std::string>();
    // Asks repeatedly, since the shell carries out a typed cd some time after the write has been
    // answered.
    auto cwd_is = [&](std::string const& expected) {
        return run_main_loop_until([&] {
            auto cwd = call(3, "tab-a", "get_session_cwd", { { "id", id } });
            return cwd && cwd->is_string() && cwd->get<std::string>() == expected;
        }, 10s);
    };
    EXPECT_TRUE(cwd_is(folder.string()));
    write(id, "mkdir inner && cd inner\n");
    EXPECT_TRUE(cwd_is((folder / "inner").string()));
    // A program in the foreground counts, not the shell waiting for it.
    write(id, "sh -c 'cd / && exec sleep 30'\n");
    // The inner sh moves to / and turns into sleep while the outer shell stays in "inner", so this
    // answer can only come from the foreground program.
    EXPECT_TRUE(cwd_is("/"));
    // Ctrl+C ends sleep, and the shell is in the foreground again with its own folder.
    write(id, "\x03");
    EXPECT_TRUE(cwd_is((folder / "inner").string()));
    EXPECT_EQ(call(3, "tab-a", "get_session_cwd", { { "id", "unknown" } }).error().text, "session not found");
    (void)call(3, "", "close_session", { { "id", id } });
    std::filesystem::remove_all(folder);
}

TEST(SessionAttachOverTheBridge, TheReplayFollowsTheReplyAndGoesToTheNewConnectionOnly)
{
    // Port 0 lets the system pick a free one, which port() then tells.
    auto server = BridgeServer::create(0, "test-token", AssetTable(nullptr, 0));
    ASSERT_TRUE(server) << server.error().text;
    register_session_commands((*server)->commands(), **server);
    auto first = WebSocketTestClient::connect((*server)->port(), "test-token", "page-1");
    ASSERT_TRUE(first);
    // Client and server share this thread: the client moves only when pumped, the server only when
    // the main loop turns, so each wait has to do both.
    ASSERT_TRUE(run_main_loop_until([&] { return first->pump() && first->is_upgraded(); }, 10s));
    ASSERT_TRUE(first->send_text(R"({"id":1,"cmd":"create_session","args":{"shell":"/bin/sh"}})"));
    std::string id;
    std::string output;
    ASSERT_TRUE(run_main_loop_until([&] {
        first->pump();
        for (auto const& frame : first->messages()) {
            auto parsed = Json::parse(frame);
            for (auto const& message : parsed.is_array() ? parsed : Json::array({ parsed })) {
                // Events carry no id and read as 0 here, so they cannot be taken for the reply to
                // request 1.
                if (message.value("id", 0) == 1)
                    id = message["ok"]["id"];
                else if (message.contains("event"))
                    output += message["payload"]["data"].get<std::string>();
            }
        }
        first->messages().clear();
        if (!id.empty() && output.empty()) {
            Json write = { { "id", 2 }, { "cmd", "write_session" }, { "args", { { "id", id }, { "data", "echo one-$((1+1))\n" } } } };
            (void)first->send_text(write.dump());
            output = " ";
        }
        return output.find("one-2") != std::string::npos;
    }, 20s));
    ::shutdown(first->fd(), SHUT_RDWR);
    // The server has to notice the lost socket before the second connects: while the first still
    // counts as the live owner, attaching would give an empty list.
    ASSERT_TRUE(run_main_loop_until([&] { return !first->pump() && (*server)->websocket_count() == 0; }, 10s));

    auto second = WebSocketTestClient::connect((*server)->port(), "test-token", "page-1");
    ASSERT_TRUE(second);
    ASSERT_TRUE(run_main_loop_until([&] { return second->pump() && second->is_upgraded(); }, 10s));
    ASSERT_TRUE(second->send_text(R"({"id":7,"cmd":"attach_sessions"})"));
    std::vector<Json> messages;
    std::string replayed;
    ASSERT_TRUE(run_main_loop_until([&] {
        second->pump();
        for (auto const& frame : second->messages()) {
            auto parsed = Json::parse(frame);
            for (auto const& message : parsed.is_array() ? parsed : Json::array({ parsed }))
                messages.push_back(message);
        }
        second->messages().clear();
        // Built anew from all the messages on each turn; adding to it would count earlier payloads
        // again.
        replayed.clear();
        for (auto const& message : messages)
            if (message.contains("event"))
                replayed += message["payload"]["data"].get<std::string>();
        return replayed.find("one-2") != std::string::npos;
    }, 20s));
    // The handler puts the replay off until after its reply, so the page knows the session's id
    // before the first output for it arrives.
    ASSERT_TRUE(messages[0].contains("ok")) << messages[0].dump();
    EXPECT_EQ(messages[0]["id"], 7);
    ASSERT_EQ(messages[0]["ok"].size(), 1u);
    EXPECT_EQ(messages[0]["ok"][0]["id"], id);
    ::shutdown(second->fd(), SHUT_RDWR);
    // Lets the server see the closed socket first, so that the session is detached when the server
    // is destroyed.
    run_main_loop_until([&] { return !second->pump() && (*server)->websocket_count() == 0; }, 10s);
    // The server goes with its sessions (still detached): their shells are
    // hung up with them.
}

}
