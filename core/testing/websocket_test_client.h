#pragma once

// A minimal WebSocket client for tests and benchmarks: connects to the bridge
// on loopback, sends masked text frames and splits the server's frames into
// messages with the bridge's own codec. It never blocks on reading, so a test
// can pump it from the condition of run_main_loop_until while the server runs
// on the same thread.

#include "base/glib_ptr.h"
#include "base/result.h"
#include "bridge/websocket_codec.h"

#include <deque>
#include <string>

class WebSocketTestClient {
public:
    // Sends the upgrade request for /bridge?token=`token` (and
    // &instance=`instance` when one is given, then `announcements`, such as
    // "&ack=1"); the answer is read by pump().
    static Result<WebSocketTestClient> connect(unsigned port, std::string const& token, std::string const& instance = {},
        std::string const& announcements = {});

    // Reads what has arrived. Answers false once the connection is closed.
    bool pump();
    bool is_open() const { return m_upgraded && m_fd.is_valid(); }
    bool is_upgraded() const { return m_upgraded; }

    // Complete messages (each frame's payload: one JSON message or an array
    // of them, or a binary frame of terminal output), oldest first.
    std::deque<std::string>& messages() { return m_messages; }

    Status send_text(std::string const& text);
    int fd() const { return m_fd.get(); }

private:
    explicit WebSocketTestClient(UniqueFd fd)
        : m_fd(std::move(fd))
    {
    }
    void parse_frames();

    UniqueFd m_fd;
    bool m_upgraded = false;
    std::string m_buffer; // The upgrade answer, until it is complete.
    WebSocketReader m_reader { FrameSender::Server };
    std::deque<std::string> m_messages;
};
