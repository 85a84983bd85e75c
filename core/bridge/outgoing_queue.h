#pragma once

// The messages waiting to leave on one connection, in order. Frames are
// packed from the front: JSON messages side by side as one JSON array, a
// binary frame alone. Nothing overtakes: what a client is sent is paced
// before it is queued (a page's acknowledgements of parsed output, see
// AckWindow), so what waits here is bounded, and the page decides what to
// hand its main thread first.
//
// A plain value, owned by its connection on the main thread.

#include <cstddef>
#include <deque>
#include <string>

class OutgoingQueue {
public:
    // A JSON message is packed with its neighbours; a binary frame leaves
    // alone, as it is.
    enum class Form { Json, BinaryFrame };
    void push(std::string message, Form form = Form::Json);

    struct Frame {
        std::string payload; // Empty when nothing waits.
        Form form = Form::Json;
    };
    // Takes the next frame: the first message however large, then, for
    // JSON, those behind it while the frame stays under `max_frame_bytes`,
    // packed as a JSON array (a binary frame ends the packing).
    Frame take_frame(std::size_t max_frame_bytes);

    bool empty() const { return m_messages.empty(); }
    // Bytes of the messages waiting.
    std::size_t bytes() const { return m_bytes; }
    void clear();

private:
    struct Message {
        std::string text;
        Form form = Form::Json;
    };

    std::deque<Message> m_messages;
    std::size_t m_bytes = 0;
};
