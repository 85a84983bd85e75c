#include "ctl/ctl_main.h"
#include "commands/ctl_relay.h"
#include "ctl/agent_hook_call.h"
#include "ctl/bridge_client.h"
#include "ctl/ctl_arguments.h"
#include "ctl/ctl_help.h"
#include "ctl/ctl_hooks.h"
#include "ctl/ctl_output.h"
#include "ctl/ctl_settings.h"
#include "ctl/instance_connection.h"
#include "ctl/instance_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <unistd.h>
#include <variant>

namespace {

// Every verb but wait answers within this; spawning a shell is the slowest.
constexpr auto REPLY_TIME = std::chrono::seconds(30);
// A new worktree is a checkout of the whole tree, and its included files
// (dependencies, say) are copied before the terminal opens.
constexpr auto WORKTREE_REPLY_TIME = std::chrono::minutes(5);
constexpr auto CONNECT_TIME = std::chrono::seconds(5);
// The page ends a wait itself at its timeout; this is the margin for its answer.
constexpr auto WAIT_MARGIN = std::chrono::seconds(10);

struct Failure {
    int status;
    std::string text;
};

Deadline after(std::chrono::milliseconds duration)
{
    return std::chrono::steady_clock::now() + duration;
}

// --url, else TESSALOOM_URL, else the newest live instance that accepts a
// connection. Instance files whose process is gone or whose port refuses
// are stale and passed over; files, folders, ports and servers that are not
// this user's are refused.
std::variant<BridgeClient, Failure> connect_to_instance(CtlInvocation const& invocation)
{
    std::optional<std::string> url = invocation.url;
    if (!url) {
        if (char const* from_environment = std::getenv("TESSALOOM_URL"); from_environment && *from_environment)
            url = from_environment;
    }
    if (url) {
        auto address = parse_bridge_url(*url);
        if (!address)
            return Failure { ctl_exit::bad_usage, address.error().text };
        auto client = BridgeClient::connect(*address, after(CONNECT_TIME));
        if (!client)
            return Failure { ctl_exit::unreachable, "cannot reach Loomdeck at " + *url + ": " + client.error().text };
        return std::move(*client);
    }
    auto client = connect_to_newest_instance(default_instance_folder(), CONNECT_TIME);
    if (!client)
        return Failure { ctl_exit::unreachable, client.error().text };
    return std::move(*client);
}

// A relative --cwd means the caller's folder, not the page's.
std::optional<Failure> resolve_working_directory(CtlInvocation& invocation)
{
    auto found = invocation.options.find("--cwd");
    if (found == invocation.options.end() || invocation.url || std::getenv("TESSALOOM_URL"))
        return std::nullopt; // Another machine's folder: its core checks it.
    std::error_code error;
    auto absolute = std::filesystem::absolute(found->second, error);
    if (error || !std::filesystem::is_directory(absolute, error))
        return Failure { ctl_exit::failed, "--cwd " + found->second + ": no such folder" };
    found->second = absolute.lexically_normal().string();
    return std::nullopt;
}

int fail(Failure const& failure, bool raw = false)
{
    // The text may be the page's, or a server's that only pretends to be.
    std::cerr << "tessaloom ctl: " << (raw ? failure.text : with_visible_controls(failure.text)) << "\n";
    return failure.status;
}

}

int run_ctl(std::vector<std::string> const& arguments)
{
    // An agent's hook: nothing it is given may make it fail or speak.
    if (!arguments.empty() && arguments.front() == "hook")
        return run_agent_hook(std::span(arguments).subspan(1));
    auto parsed = parse_ctl_arguments(arguments);
    if (!parsed)
        return fail({ ctl_exit::bad_usage, parsed.error().text });
    auto& invocation = *parsed;
    switch (invocation.verb->verb) {
    case CtlVerb::Help:
        std::cout << ctl_help_text();
        return ctl_exit::done;
    case CtlVerb::Completion:
        std::cout << ctl_completion_script(invocation.positionals.at(0));
        return ctl_exit::done;
    case CtlVerb::Hook:
        return run_agent_hook(invocation.positionals);
    case CtlVerb::Settings:
        return run_ctl_settings(invocation, std::cout, std::cerr);
    case CtlVerb::Hooks: {
        auto program = own_executable();
        if (!program)
            return fail({ ctl_exit::failed, program.error().text });
        return run_ctl_hooks(invocation, *program, { std::cin, std::cout, std::cerr, ::isatty(STDIN_FILENO) == 1 });
    }
    default:
        break;
    }
    if (auto failure = resolve_working_directory(invocation))
        return fail(*failure);

    auto connected = connect_to_instance(invocation);
    if (auto* failure = std::get_if<Failure>(&connected))
        return fail(*failure);
    auto& client = std::get<BridgeClient>(connected);

    bool is_wait = invocation.verb->verb == CtlVerb::Wait;
    bool makes_worktree = invocation.options.contains("--worktree");
    auto reply_time = is_wait ? std::chrono::milliseconds(ctl_wait_timeout_ms(invocation)) + WAIT_MARGIN
        : makes_worktree      ? std::chrono::milliseconds(WORKTREE_REPLY_TIME)
                              : std::chrono::milliseconds(REPLY_TIME);
    Json request = { { "verb", std::string(invocation.verb->name) }, { "args", ctl_request_args(invocation) } };
    auto result = client.call("ctl:request", request, after(std::chrono::duration_cast<std::chrono::milliseconds>(reply_time)));
    if (!result) {
        auto const& text = result.error().text;
        bool unreachable = text == CTL_NO_PAGE_TEXT || text.starts_with("Loomdeck closed") || text.starts_with("no answer from");
        return fail({ unreachable ? ctl_exit::unreachable : ctl_exit::failed, text }, invocation.raw);
    }

    // JSON writes every control character as \u00XX by itself.
    if (invocation.json)
        std::cout << result->dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
    else if (invocation.raw)
        std::cout << format_ctl_result(invocation.verb->verb, *result);
    else
        std::cout << with_visible_controls(format_ctl_result(invocation.verb->verb, *result));
    if (is_wait && !result->value("found", false)) {
        auto seconds = static_cast<double>(ctl_wait_timeout_ms(invocation)) / 1000;
        char shown[32];
        std::snprintf(shown, sizeof shown, "%g", seconds);
        return fail({ ctl_exit::timed_out, std::string("timed out after ") + shown + " s: \"" + invocation.options.at("--for")
                + "\" did not appear in " + invocation.positionals.at(0) }, invocation.raw);
    }
    return ctl_exit::done;
}
