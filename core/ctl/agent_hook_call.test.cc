/*
 * Checks how agent_hook_request turns the event JSON of a Claude, Gemini or Codex hook into the
 * request for the page, or into nothing. Table rows pair an input with the whole expected request,
 * and one parameterized test parses both and compares them as JSON values, so spacing in the table
 * does not matter. A plain test covers the shortening of a long message, because its input is
 * built at run time.
 */
#include "ctl/agent_hook_call.h"
#include "testing/case_name.h"

#include <gtest/gtest.h>

namespace {

struct EventCase {
    std::string behaviour;
    HookAgent agent;
    // Must be valid JSON even where the event is meant to be rejected: the test parses it with no
    // fallback, so a syntax error throws before agent_hook_request runs.
    char const* event;
    char const* request; // Null when the page is not told.
};


// Neighbouring rows mark the borders. The same Notification event yields "waiting" with a message
// for permission_prompt, but a plain "session" without one for idle_prompt. A malformed id only
// drops the sessionId key from a Stop, while a SessionStart without an id yields no request at
// all. Gemini's two-line message keeps just "Allow run_shell_command?", the part before the
// newline.
std::vector<EventCase> const CASES = {
    { "Claude's session start binds its session", HookAgent::Claude,
        R"({"session_id":"3f2c9a8e-1b7d-4c55-9e0a-5d4b2c1a0f99","hook_event_name":"SessionStart","source":"startup","transcript_path":"/t.jsonl"})",
        R"({"agent":"claude","terminal":"s-1","event":"session","sessionId":"3f2c9a8e-1b7d-4c55-9e0a-5d4b2c1a0f99"})" },
    { "Claude asking for a permission waits with its message", HookAgent::Claude,
        R"({"session_id":"3f2c9a8e-1b7d-4c55-9e0a-5d4b2c1a0f99","hook_event_name":"Notification","notification_type":"permission_prompt","message":"Claude needs your permission to use Bash"})",
        R"({"agent":"claude","terminal":"s-1","event":"waiting","sessionId":"3f2c9a8e-1b7d-4c55-9e0a-5d4b2c1a0f99","message":"Claude needs your permission to use Bash"})" },
    { "Claude idle at its prompt asks nothing", HookAgent::Claude,
        R"({"session_id":"3f2c9a8e-1b7d-4c55-9e0a-5d4b2c1a0f99","hook_event_name":"Notification","notification_type":"idle_prompt","message":"Claude is waiting for your input"})",
        R"({"agent":"claude","terminal":"s-1","event":"session","sessionId":"3f2c9a8e-1b7d-4c55-9e0a-5d4b2c1a0f99"})" },
    { "Claude's stop is a finished turn", HookAgent::Claude,
        R"({"session_id":"3f2c9a8e-1b7d-4c55-9e0a-5d4b2c1a0f99","hook_event_name":"Stop","stop_hook_active":false})",
        R"({"agent":"claude","terminal":"s-1","event":"done","sessionId":"3f2c9a8e-1b7d-4c55-9e0a-5d4b2c1a0f99"})" },
    { "Claude's other events are not passed on", HookAgent::Claude,
        R"({"session_id":"x","hook_event_name":"PreToolUse","tool_name":"Bash"})", nullptr },
    { "an id that is no id is left out", HookAgent::Claude, R"({"session_id":"a b; rm","hook_event_name":"Stop"})",
        R"({"agent":"claude","terminal":"s-1","event":"done"})" },
    { "a session start without an id says nothing", HookAgent::Claude, R"({"hook_event_name":"SessionStart"})", nullptr },
    { "Gemini's tool permission waits", HookAgent::Gemini,
        R"({"session_id":"g-1","hook_event_name":"Notification","notification_type":"ToolPermission","message":"Allow run_shell_command?\nls -la","details":{}})",
        R"({"agent":"gemini","terminal":"s-1","event":"waiting","sessionId":"g-1","message":"Allow run_shell_command?"})" },
    { "Gemini's turn ends after the agent", HookAgent::Gemini,
        R"({"session_id":"g-1","hook_event_name":"AfterAgent","prompt":"hi","prompt_response":"hello"})",
        R"({"agent":"gemini","terminal":"s-1","event":"done","sessionId":"g-1"})" },
    { "Gemini has no Stop event", HookAgent::Gemini, R"({"session_id":"g-1","hook_event_name":"Stop"})", nullptr },
    { "Codex's finished turn names its thread", HookAgent::Codex,
        R"({"type":"agent-turn-complete","thread-id":"0199a213-81c0-7800-8aa1-bbab2a035a53","turn-id":"1","cwd":"/p","input-messages":["hi"],"last-assistant-message":"hello"})",
        R"({"agent":"codex","terminal":"s-1","event":"done","sessionId":"0199a213-81c0-7800-8aa1-bbab2a035a53"})" },
    { "something that is not an event says nothing", HookAgent::Codex, R"(["agent-turn-complete"])", nullptr },
};

class AgentHookEvents : public testing::TestWithParam<EventCase> { };

TEST_P(AgentHookEvents, TellThePageWhatItUses)
{
    auto const& param = GetParam();
    // The terminal is the same for the whole table, which is why each expected request carries
    // "terminal":"s-1".
    auto request = agent_hook_request(param.agent, "s-1", Json::parse(param.event));
    if (!param.request) {
        // The dump is evaluated only when the expectation fails, and then the optional does hold a
        // value to print.
        EXPECT_FALSE(request.has_value()) << request->dump();
        return;
    }
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(*request, Json::parse(param.request));
}

INSTANTIATE_TEST_SUITE_P(Table, AgentHookEvents, testing::ValuesIn(CASES), NameByBehaviour {});

// The suite above runs as Table/AgentHookEvents, so this plain test can share the name without a
// clash of fixtures.
TEST(AgentHookEvents, AMessageIsCutToOneShortLine)
{
    std::string long_message(300, 'x');
    Json event = { { "session_id", "g" }, { "hook_event_name", "Notification" }, { "message", "é" + long_message } };
    auto request = agent_hook_request(HookAgent::Gemini, "s", event);
    ASSERT_TRUE(request.has_value());
    // The limit counts characters, not bytes: of 301 characters, 160 stay, "é" and 159 x. As "é"
    // takes two bytes in UTF-8, a limit of 160 bytes would leave one x fewer.
    EXPECT_EQ((*request)["message"], "é" + std::string(159, 'x'));
}

}
