#pragma once

// The page opens a host's socket as /host?name=HOST&token=T&instance=I&...
// on our bridge; the host's server wants the ordinary /bridge request. The
// token stays here (the host's server is reached over ssh and trusts its own
// user, not our token); the page instance and its output options go on, with
// the headers of the WebSocket handshake, whose answer comes from the host.

#include "bridge/http_request.h"

#include <string>

std::string bridge_request_for_host(HttpRequest const& request);
