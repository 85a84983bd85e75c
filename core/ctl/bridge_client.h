#pragma once

// The command line's side of the bridge: one blocking WebSocket connection
// that sends a command and waits, up to a deadline, for its reply. Events the
// core sends meanwhile are passed over. The client owns its socket; it runs
// on the one thread of a short-lived `tessaloom ctl` process.

#include "base/glib_ptr.h"
#include "base/json.h"
#include "base/result.h"
#include "bridge/websocket_codec.h"
#include "ctl/bridge_address.h"

#include <chrono>
#include <deque>
#include <string>

using Deadline = std::chrono::steady_clock::time_point;

class BridgeClient {
public:
    // Connects and upgrades, and checks that the server proved it holds the
    // token (see bridge_token_proof). The error says whether the connection
    // was refused (a stale instance file), the token rejected, the proof
    // missing, or time ran out.
    static Result<BridgeClient> connect(BridgeAddress const& address, Deadline deadline);

    // Sends {id, cmd, args} and waits for the reply with that id: its `ok`
    // value, or its `error` text as an Error.
    Result<Json> call(std::string const& cmd, Json const& args, Deadline deadline);

private:
    explicit BridgeClient(UniqueFd fd)
        : m_fd(std::move(fd))
    {
    }
    Status send_all(std::string const& bytes, Deadline deadline);
    // Appends what arrives to `into`; fails when the peer closes or time runs out.
    Status receive_some(std::string& into, Deadline deadline);
    Status wait_for(short events, Deadline deadline);

    UniqueFd m_fd;
    WebSocketReader m_reader { FrameSender::Server };
    std::int64_t m_next_id = 1;
};
