#pragma once

// The line a host's tessaloom-server --stdio writes before anything else:
// "loomdeck-server <protocol version> <machine> <libc>", e.g.
// "loomdeck-server 1 x86_64 glibc-2.36".

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

inline constexpr int host_protocol_version = 1;

struct ServerHello {
    int version = 0;
    std::string machine;
    std::string libc;
};

// The hello in `line` (without its line feed); nothing when the line is not
// one (a login script's greeting printed before it), an error when it is
// one that cannot be read.
std::optional<Result<ServerHello>> read_server_hello(std::string_view line);
