// The command line's requests through a real bridge server: a test client
// plays the page that hosts the canvas, and the command line's own client
// asks from another thread while the main loop runs the server.

#include "base/main_loop.h"
#include "bridge/bridge_server.h"
#include "commands/commands.h"
#include "commands/ctl_relay.h"
#include "ctl/agent_hook_call.h"
#include "ctl/bridge_client.h"
#include "testing/scoped_environment.h"
#include "testing/websocket_test_client.h"

#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>

namespace {

using namespace std::chrono_literals;

constexpr char const* TOKEN = "ctl-token";

// The server and the pages live on the test's own thread and advance only while
// run_main_loop_until turns the loop. Whatever blocks until the server answers therefore has to
// run on another thread, which is why ask and finish come as a pair.
class CtlRelayOverTheBridge : public testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port; the tests read the real one back from
        // m_server->port().
        auto server = BridgeServer::create(0, TOKEN, AssetTable(nullptr, 0));
        ASSERT_TRUE(server) << server.error().text;
        m_server = std::move(*server);
        register_ctl_commands(m_server->commands(), *m_server);
    }

    WebSocketTestClient connect_page()
    {
        auto page = WebSocketTestClient::connect(m_server->port(), TOKEN);
        EXPECT_TRUE(page.has_value());
        // The upgrade needs both ends: pump moves the client's side while the loop moves the
        // server's. The checks are EXPECT because gtest's ASSERT macros only work in functions
        // that return void.
        EXPECT_TRUE(run_main_loop_until([&] { return page->pump() && page->is_upgraded(); }, 10s));
        return std::move(*page);
    }

    void host(WebSocketTestClient& page, int id)
    {
        ASSERT_TRUE(page.send_text(R"({"id":)" + std::to_string(id) + R"(,"cmd":"ctl:host_canvas"})"));
        // Waiting for the reply makes sure the server has handled the announcement before the test
        // sends a request. A message without an id yields null here, which equals no number.
        ASSERT_TRUE(next_message(page, [id](Json const& m) { return m.value("id", Json()) == id; }));
    }

    // Waits for a message that `matches` and returns it.
    std::optional<Json> next_message(WebSocketTestClient& page, std::function<bool(Json const&)> const& matches)
    {
        std::optional<Json> found;
        run_main_loop_until(
            [&] {
                // Pumping inside the condition reads new frames on each check, between turns of
                // the loop that lets the server send them.
                page.pump();
                while (!found && !page.messages().empty()) {
                    auto parsed = Json::parse(page.messages().front());
                    page.messages().pop_front();
                    // A frame holds one message or an array of them, so a single one is wrapped to
                    // share the loop. Messages that do not match are dropped, as is the rest of a
                    // frame after a match, so tests must wait for messages in the order they
                    // arrive.
                    for (auto& message : parsed.is_array() ? parsed : Json::array({ parsed }))
                        if (!found && matches(message))
                            found = message;
                }
                return found.has_value();
            },
            10s);
        // Empty when nothing matched within the 10 seconds, so callers check it before use.
        return found;
    }

    // Runs one command-line request on a thread of its own.
    std::future<Result<Json>> ask(Json request)
    {
        // The address and the request are copied into the lambda because the thread goes on after
        // this function returns.
        BridgeAddress address { "127.0.0.1", m_server->port(), TOKEN };
        // launch::async is required: a deferred task would start only in get(), and finish would
        // wait for a ready state that never comes.
        return std::async(std::launch::async, [address, request] {
            auto client = BridgeClient::connect(address, std::chrono::steady_clock::now() + 10s);
            if (!client)
                return Result<Json>(client.release_error());
            return client->call("ctl:request", request, std::chrono::steady_clock::now() + 10s);
        });
    }

    Result<Json> finish(std::future<Result<Json>>& pending)
    {
        // Polls with a zero wait so that the loop keeps turning. Calling get() straight away would
        // block the thread that runs the server, and the request could not be answered.
        EXPECT_TRUE(run_main_loop_until([&] { return pending.wait_for(0s) == std::future_status::ready; }, 10s));
        return pending.get();
    }

    // A pointer, so that a test can stop the server midway with reset().
    std::unique_ptr<BridgeServer> m_server;
};

bool is_request(Json const& message)
{
    return message.value("event", "") == "ctl:request";
}

TEST_F(CtlRelayOverTheBridge, CarriesARequestToTheNewestHostAndItsAnswerBack)
{
    auto older = connect_page();
    auto newer = connect_page();
    // The order decides the test: newer announces itself last and must be the one asked. Both can
    // use id 1 because each page looks only at replies on its own connection.
    host(older, 1);
    host(newer, 1);

    auto pending = ask({ { "verb", "read" }, { "args", { { "target", "build" }, { "lines", 3 } } } });
    auto request = next_message(newer, is_request);
    ASSERT_TRUE(request.has_value());
    auto const& payload = (*request)["payload"];
    EXPECT_EQ(payload["verb"], "read");
    EXPECT_EQ(payload["args"], Json({ { "target", "build" }, { "lines", 3 } }));

    // The requestId from the event ties the answer to the waiting command; "id" only numbers this
    // page's own call, and 1 was used by host.
    Json reply = { { "id", 2 }, { "cmd", "ctl:reply" },
        { "args", { { "requestId", payload["requestId"] }, { "result", { { "lines", { "a", "b" } } } } } } };
    ASSERT_TRUE(newer.send_text(reply.dump()));
    auto answered = finish(pending);
    ASSERT_TRUE(answered.has_value()) << answered.error().text;
    EXPECT_EQ(*answered, Json({ { "lines", { "a", "b" } } }));

    // Looks at the frames that have reached the older page instead of waiting for a message that
    // should not come, which would cost the full 10 seconds.
    older.pump();
    for (auto const& frame : older.messages())
        EXPECT_EQ(frame.find("ctl:request"), std::string::npos) << "the older page was asked: " << frame;
}

TEST_F(CtlRelayOverTheBridge, PassesThePagesErrorTextUnchanged)
{
    auto page = connect_page();
    host(page, 1);
    auto pending = ask({ { "verb", "focus" }, { "args", { { "target", "nope" } } } });
    auto request = next_message(page, is_request);
    ASSERT_TRUE(request.has_value());
    Json reply = { { "id", 2 }, { "cmd", "ctl:reply" },
        { "args", { { "requestId", (*request)["payload"]["requestId"] }, { "error", "no terminal matches \"nope\"" } } } };
    ASSERT_TRUE(page.send_text(reply.dump()));
    auto answered = finish(pending);
    ASSERT_FALSE(answered.has_value());
    EXPECT_EQ(answered.error().text, "no terminal matches \"nope\"");

    // A second answer to the same request finds nobody waiting.
    ASSERT_TRUE(page.send_text(reply.dump()));
    // The first answer used id 2 as well, so its acknowledgement may still be queued; asking for
    // "error" skips it and finds the refusal.
    auto refused = next_message(page, [](Json const& m) { return m.value("id", Json()) == 2 && m.contains("error"); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ((*refused)["error"], "no command-line request " + (*request)["payload"]["requestId"].dump() + " is waiting for an answer");
}

TEST_F(CtlRelayOverTheBridge, OnlyThePageAskedMayAnswer)
{
    auto page = connect_page();
    // Connects with the right token but never calls host, so the only thing that sets it apart is
    // the connection.
    auto intruder = connect_page();
    host(page, 1);
    auto pending = ask({ { "verb", "read" }, { "args", { { "target", "1" } } } });
    auto request = next_message(page, is_request);
    ASSERT_TRUE(request.has_value());
    auto request_id = (*request)["payload"]["requestId"];

    // Another connection that guesses the id is told nothing waits for it.
    Json forged = { { "id", 7 }, { "cmd", "ctl:reply" },
        { "args", { { "requestId", request_id }, { "result", { { "text", "forged" } } } } } };
    // Sent while the request is still open, so the refusal can only come from the wrong connection
    // and not from an id already used up. The text is the same as for a finished request.
    ASSERT_TRUE(intruder.send_text(forged.dump()));
    auto refused = next_message(intruder, [](Json const& m) { return m.value("id", Json()) == 7; });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ((*refused)["error"], "no command-line request " + request_id.dump() + " is waiting for an answer");

    // The page's own answer still arrives and is the one printed.
    Json reply = { { "id", 2 }, { "cmd", "ctl:reply" }, { "args", { { "requestId", request_id }, { "result", { { "text", "real" } } } } } };
    ASSERT_TRUE(page.send_text(reply.dump()));
    // The reply to the page's own call shows that the refused attempt did not use up the request.
    auto accepted = next_message(page, [](Json const& m) { return m.value("id", Json()) == 2; });
    ASSERT_TRUE(accepted.has_value());
    EXPECT_FALSE(accepted->contains("error")) << accepted->dump();
    auto answered = finish(pending);
    ASSERT_TRUE(answered.has_value()) << answered.error().text;
    EXPECT_EQ(*answered, Json({ { "text", "real" } }));
}

TEST_F(CtlRelayOverTheBridge, WithoutAPageTheRequestFailsAtOnce)
{
    auto pending = ask({ { "verb", "list" } });
    auto answered = finish(pending);
    ASSERT_FALSE(answered.has_value());
    EXPECT_EQ(answered.error().text, CTL_NO_PAGE_TEXT);

    // A page that announced itself and left hosts nothing any more.
    {
        auto page = connect_page();
        host(page, 1);
        ::shutdown(page.fd(), SHUT_RDWR);
        // pump turns false once the page's side sees the connection closed.
        run_main_loop_until([&] { return !page.pump(); }, 10s);
        // The server has to drop the connection too before the next request; otherwise that
        // request could still go to the page that left and fail with a different text.
        run_main_loop_until([&] { return m_server->websocket_count() == 0; }, 10s);
    }
    auto again = ask({ { "verb", "list" } });
    auto answered_again = finish(again);
    ASSERT_FALSE(answered_again.has_value());
    EXPECT_EQ(answered_again.error().text, CTL_NO_PAGE_TEXT);
}

TEST_F(CtlRelayOverTheBridge, APageThatClosesBeforeAnsweringFailsTheRequest)
{
    auto page = connect_page();
    host(page, 1);
    auto pending = ask({ { "verb", "wait" }, { "args", { { "target", "1" }, { "for", "x" } } } });
    // The request must have reached the page before it closes. Closing earlier would test the case
    // without a page instead.
    ASSERT_TRUE(next_message(page, is_request).has_value());
    ::shutdown(page.fd(), SHUT_RDWR);
    auto answered = finish(pending);
    ASSERT_FALSE(answered.has_value());
    EXPECT_EQ(answered.error().text, "the Loomdeck page closed before it answered");
}

TEST_F(CtlRelayOverTheBridge, AWrongTokenIsRefusedAndAClosedPortIsNamed)
{
    BridgeAddress wrong { "127.0.0.1", m_server->port(), "wrong" };
    // ask always presents the right token, so this connects by itself. The named return type lets
    // both the error and the Json convert to one Result, and "connected" would show that the token
    // was accepted.
    auto refused = std::async(std::launch::async, [wrong]() -> Result<Json> {
        auto client = BridgeClient::connect(wrong, std::chrono::steady_clock::now() + 10s);
        if (!client)
            return client.release_error();
        return Json("connected");
    });
    auto answered = finish(refused);
    ASSERT_FALSE(answered.has_value());
    EXPECT_TRUE(answered.error().text.starts_with("Loomdeck refused the connection: the token does not match, or "))
        << answered.error().text;

    // Read before reset(), after which m_server is null.
    auto port = m_server->port();
    m_server.reset();
    // Runs on the test's thread, since the system itself refuses a port nobody listens on and no
    // loop has to turn.
    auto closed = BridgeClient::connect({ "127.0.0.1", port, TOKEN }, std::chrono::steady_clock::now() + 5s);
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error().text, "connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

TEST_F(CtlRelayOverTheBridge, AnAgentsHookTellsThePageQuietlyAndNeverFails)
{
    ScopedEnvironment environment;
    // Set before the hook's thread starts, because changing the environment while another thread
    // reads it is not allowed.
    environment.set("LOOMDECK_TERMINAL", "s-42");
    environment.set("TESSALOOM_URL", "http://127.0.0.1:" + std::to_string(m_server->port()) + "/?token=" + TOKEN);
    auto page = connect_page();
    host(page, 1);

    std::vector<std::string> const words { "codex", R"({"type":"agent-turn-complete","thread-id":"0199a-thread","cwd":"/p"})" };
    // words is captured by reference; it is declared before pending, whose destructor waits for
    // the thread, so it outlives the task.
    auto pending = std::async(std::launch::async, [&words] { return run_agent_hook(words); });
    auto request = next_message(page, is_request);
    ASSERT_TRUE(request.has_value());
    auto const& payload = (*request)["payload"];
    EXPECT_EQ(payload["verb"], "hook");
    // The agent's JSON is translated: "agent-turn-complete" becomes the event "done", "thread-id"
    // becomes "sessionId", the terminal comes from the environment, and "cwd" is left out.
    EXPECT_EQ(payload["args"], Json({ { "agent", "codex" }, { "terminal", "s-42" }, { "event", "done" }, { "sessionId", "0199a-thread" } }));
    // The page of another instance would not know the terminal: the hook still ends well.
    Json reply = { { "id", 2 }, { "cmd", "ctl:reply" },
        { "args", { { "requestId", payload["requestId"] }, { "error", "no terminal matches \"s-42\"" } } } };
    ASSERT_TRUE(page.send_text(reply.dump()));
    EXPECT_TRUE(run_main_loop_until([&] { return pending.wait_for(0s) == std::future_status::ready; }, 10s));
    // The status is 0 although the page answered with an error.
    EXPECT_EQ(pending.get(), 0);

    // Outside a Loomdeck terminal, and with no Loomdeck to reach, it does nothing and succeeds.
    environment.unset("LOOMDECK_TERMINAL");
    // Called on the test's own thread, where no loop turns, so it has to return without an answer
    // from the server.
    EXPECT_EQ(run_agent_hook(words), 0);
    environment.set("LOOMDECK_TERMINAL", "s-42");
    m_server.reset();
    EXPECT_EQ(run_agent_hook(words), 0);
}

}
