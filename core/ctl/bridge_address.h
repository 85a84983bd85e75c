#pragma once

// Where the command line reaches an instance's bridge: a loopback host, a
// port and the token. It comes from an instance file, or from the address
// that `tessaloom --serve` prints (given with --url or TESSALOOM_URL, for
// example at the near end of `ssh -L`).

#include "base/result.h"

#include <string>

struct BridgeAddress {
    std::string host; // "127.0.0.1", "localhost" or "[::1]": the bridge accepts no other Host.
    unsigned port = 0;
    std::string token;
};

// Takes "http://HOST:PORT/?token=TOKEN" (also ws://, and any path), the
// line `tessaloom --serve` prints. The token is percent-decoded.
Result<BridgeAddress> parse_bridge_url(std::string const& url);
