#pragma once

// One accepted socket of the bridge server: first an HTTP request, then, for
// /bridge, a WebSocket. Owns its fd, its read and write watches and its
// outgoing queue; everything runs on the main loop. The server owns the
// connection and destroys it only from an idle callback, never from inside
// one of the connection's own callbacks. A client that sends no head in time,
// or stops reading while its queue grows past the limit, is closed.

#include "base/glib_ptr.h"
#include "bridge/bridge_limits.h"
#include "bridge/http_request.h"
#include "bridge/outgoing_queue.h"
#include "bridge/websocket_codec.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class BridgeConnection {
public:
    struct Callbacks {
        // Decides the answer to a plain HTTP request. Returns the whole
        // response, or an empty string to accept a WebSocket upgrade.
        std::function<std::string(HttpRequest const&)> on_http_request;
        std::function<void(std::string text)> on_text_message;
        std::function<void(std::size_t queued_bytes)> on_queue_changed;
        std::function<void()> on_closed; // Called once.
    };

    BridgeConnection(UniqueFd fd, Callbacks callbacks, BridgeLimits const& limits);
    ~BridgeConnection();
    BridgeConnection(BridgeConnection const&) = delete;
    BridgeConnection& operator=(BridgeConnection const&) = delete;

    // Queues one JSON message for the page. Everything queued during one
    // main-loop iteration leaves in one send, at the end of the iteration;
    // while earlier frames are still waiting for the socket, queued messages
    // are packed into one frame as a JSON array, in order.
    void send_message(std::string message);
    // Queues a binary frame, sent as it is (terminal output for a client
    // that asked for it), in order with the messages.
    void send_binary_frame(std::string frame);
    // Messages leave in binary frames, with the same UTF-8 JSON inside: a
    // browser hands a binary frame to the page far more cheaply than it
    // decodes a text frame into a string.
    void send_binary_frames() { m_frame_opcode = WebSocketOpcode::Binary; }
    // One more header line ("Name: value", without CRLF) for the upgrade's
    // answer; called while on_http_request accepts.
    void add_upgrade_header(std::string line) { m_upgrade_headers += line + "\r\n"; }

    bool is_websocket() const { return m_phase == Phase::WebSocket; }
    bool is_closed() const { return m_phase == Phase::Closed; }
    bool is_waiting_for_head() const { return m_phase == Phase::ReadingHead; }
    // Ends the connection now; on_closed is called.
    void close();

    // Gives up the socket, while on_http_request decides a request that
    // another part takes over (the /host splice): the connection stops
    // watching it and never touches it again, nor calls on_closed. `unread`
    // holds what the client sent after its request head.
    struct Released {
        UniqueFd socket;
        std::string unread;
    };
    Released release();
    std::size_t queued_bytes() const { return m_queue.bytes() + (m_out.size() - m_out_offset); }

    // Packed frames stop growing at this size, so one frame never makes the
    // page parse an unbounded text at once.
    static constexpr std::size_t max_packed_frame_bytes = 256 * 1024;

private:
    // Lingering: the last answer is written and our side shut down; what the
    // client still sends is read and dropped until it closes too, so that
    // unread bytes do not turn our close into a reset that loses the answer.
    enum class Phase { ReadingHead, WebSocket, ClosingAfterWrite, Lingering, Closed, Released };

    static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);
    static gboolean on_writable(gint fd, GIOCondition condition, gpointer self);
    static gboolean on_flush_due(gpointer self);
    static gboolean on_deadline(gpointer self);
    static gboolean on_overflowed(gpointer self);
    void queue_message(std::string message, OutgoingQueue::Form form);
    void read_available();
    void handle_head();
    void handle_websocket_bytes();
    void answer_and_close(std::string response);
    void queue_raw(std::string bytes);
    void flush();
    void linger();
    void close_when_idle();

    UniqueFd m_fd;
    Callbacks m_callbacks;
    BridgeLimits m_limits;
    Phase m_phase = Phase::ReadingHead;
    std::string m_head;
    std::string m_upgrade_headers;
    WebSocketReader m_reader;
    OutgoingQueue m_queue; // Messages not yet framed.
    WebSocketOpcode m_frame_opcode = WebSocketOpcode::Text;
    std::string m_out; // Framed bytes being written.
    std::size_t m_out_offset = 0;
    SourceId m_read_watch;
    SourceId m_write_watch;
    SourceId m_flush_due; // An idle source: the queued messages leave when it runs.
    SourceId m_deadline; // The head's, then the lingering close's.
    SourceId m_overflow_close;
};
