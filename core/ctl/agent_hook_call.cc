#include "ctl/agent_hook_call.h"
#include "ctl/bridge_address.h"
#include "ctl/bridge_client.h"
#include "ctl/instance_file.h"
#include "ctl/port_owner.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

// The agent waits for its hook: a page that does not answer in this time
// misses one event, and the screen rules still see the terminal.
constexpr auto STDIN_TIME = std::chrono::milliseconds(1000);
constexpr auto CONNECT_TIME = std::chrono::milliseconds(500);
constexpr auto REPLY_TIME = std::chrono::milliseconds(2000);
// Events carry transcripts' paths, not transcripts; Gemini's AfterAgent
// carries the answer, which the page does not need whole.
constexpr std::size_t MAX_EVENT_BYTES = 4 * 1024 * 1024;
constexpr std::size_t MAX_MESSAGE_CHARACTERS = 160;

std::string string_field(Json const& event, char const* key)
{
    auto found = event.find(key);
    return found != event.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The agents' ids are UUIDs or similar tokens; anything else is not bound.
bool is_plausible_id(std::string const& id)
{
    if (id.empty() || id.size() > 128)
        return false;
    return std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':';
    });
}

// The first line, cut at a character boundary.
std::string shortened(std::string text)
{
    if (auto newline = text.find('\n'); newline != std::string::npos)
        text.resize(newline);
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue;
        if (++characters > MAX_MESSAGE_CHARACTERS) {
            text.resize(at);
            break;
        }
    }
    return text;
}

std::string read_standard_input()
{
    if (::isatty(STDIN_FILENO))
        return "";
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + STDIN_TIME;
    char buffer[65536];
    while (text.size() < MAX_EVENT_BYTES) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd watched { STDIN_FILENO, POLLIN, 0 };
        int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

std::vector<BridgeAddress> candidate_instances()
{
    if (char const* url = std::getenv("TESSALOOM_URL"); url && *url) {
        auto address = parse_bridge_url(url);
        if (address)
            return { *address };
        return {};
    }
    // The same trust as every other verb: files only from our own private
    // folder, and never a port that another user now holds, so the token
    // cannot reach a stranger's server.
    auto found = find_instances(default_instance_folder());
    if (!found)
        return {};
    std::vector<BridgeAddress> addresses;
    for (auto const& instance : found->live) {
        auto holder = loopback_listener_uid(instance.port);
        if (holder && *holder != ::geteuid())
            continue;
        addresses.push_back({ "127.0.0.1", instance.port, instance.token });
    }
    return addresses;
}

}

std::optional<Json> agent_hook_request(HookAgent agent, std::string const& terminal, Json const& event)
{
    if (!event.is_object() || terminal.empty())
        return std::nullopt;
    std::string kind;
    std::string session_id;
    std::string message;
    if (agent == HookAgent::Codex) {
        auto type = string_field(event, "type");
        session_id = string_field(event, "thread-id");
        if (type == "agent-turn-complete")
            kind = "done";
        else if (type == "approval-requested")
            kind = "waiting";
        else
            kind = "session";
    } else {
        auto name = string_field(event, "hook_event_name");
        session_id = string_field(event, "session_id");
        std::string_view finished = agent == HookAgent::Gemini ? "AfterAgent" : "Stop";
        if (name == "SessionStart") {
            kind = "session";
        } else if (name == "Notification") {
            auto type = string_field(event, "notification_type");
            // Claude's reminder that it still sits at its prompt and its
            // login notice ask nothing of the user; the rest (a permission,
            // a question) do.
            kind = type == "idle_prompt" || type == "auth_success" ? "session" : "waiting";
            message = string_field(event, "message");
        } else if (name == finished) {
            kind = "done";
        } else {
            return std::nullopt;
        }
    }
    if (!is_plausible_id(session_id))
        session_id.clear();
    if (kind == "session" && session_id.empty())
        return std::nullopt;
    Json args = { { "agent", std::string(hook_agent_word(agent)) }, { "terminal", terminal }, { "event", kind } };
    if (!session_id.empty())
        args["sessionId"] = session_id;
    if (auto shown = shortened(message); kind == "waiting" && !shown.empty())
        args["message"] = shown;
    return args;
}

int run_agent_hook(std::span<std::string const> words)
{
    char const* terminal = std::getenv("LOOMDECK_TERMINAL");
    if (!terminal || !*terminal || words.empty())
        return 0;
    auto agent = hook_agent_named(words[0]);
    if (!agent)
        return 0;
    std::string text = words.size() > 1 ? words.back() : read_standard_input();
    auto event = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    auto args = agent_hook_request(*agent, terminal, event);
    if (!args)
        return 0;
    Json request = { { "verb", "hook" }, { "args", *args } };
    // The terminal belongs to one of the running instances; the page of
    // another answers that it has no such terminal.
    for (auto const& address : candidate_instances()) {
        auto client = BridgeClient::connect(address, std::chrono::steady_clock::now() + CONNECT_TIME);
        if (!client)
            continue;
        if (client->call("ctl:request", request, std::chrono::steady_clock::now() + REPLY_TIME))
            break;
    }
    return 0;
}
