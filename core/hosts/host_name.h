#pragma once

// What the user may name as a host: a Host alias of ~/.ssh/config or
// [user@]host[:port]. The name ends up in ssh's argument vector behind "--",
// yet a name that looks like an option or holds a shell's special characters
// is refused anyway: ssh hands parts of it to the remote shell and to
// ProxyCommand expansions, where such characters would mean something.

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

struct HostAddress {
    std::string destination; // "[user@]host", as ssh takes it after "--".
    std::optional<unsigned> port;
};

// The address of `name`, or "NAME is not a host name: <why>".
Result<HostAddress> parse_host_name(std::string_view name);
