#pragma once

// Reads the arguments of `tessaloom ctl` into one invocation, checked against
// the verb table: the verb, its positionals and options, and the global
// options --json, --raw, --url and --help, which may stand anywhere. "--" ends the
// options, so a text that starts with "-" can still be sent.

#include "base/json.h"
#include "base/result.h"
#include "ctl/ctl_verbs.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct CtlInvocation {
    CtlVerbSpec const* verb = nullptr;
    bool json = false;
    bool raw = false; // Print what the page answered byte for byte, control characters too.
    std::optional<std::string> url;
    std::vector<std::string> positionals;       // In the order of the verb's row.
    std::map<std::string, std::string> options; // "--lines" -> "5"; each checked.
};

// The error text is the usage mistake, for example "read needs TARGET".
Result<CtlInvocation> parse_ctl_arguments(std::vector<std::string> const& arguments);

// What the page receives as the request's args: {"target", "newName",
// "text", "command", "name", "cwd", "worktree", "base", "agent", "lines",
// "for", "timeoutMs"}, each only when given.
Json ctl_request_args(CtlInvocation const& invocation);

// The timeout of a wait, in milliseconds (30 s unless --timeout says).
std::uint64_t ctl_wait_timeout_ms(CtlInvocation const& invocation);
