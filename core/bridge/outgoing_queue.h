#pragma once

// The messages waiting to leave on one connection, with the lane each belongs
// to: a session's id for its output and its events, empty for everything
// else (replies, broadcasts). Frames are packed from the front, in order.
// While the connection's transit window is full, bulk output waits, and what
// is small or lane-less still leaves: an echo in an idle terminal, or the
// reply to a click, overtakes other terminals' floods. A message never
// overtakes an earlier one of its own lane, so each session's output and its
// exit stay in order.
//
// A plain value, owned by its connection on the main thread.

#include <cstddef>
#include <deque>
#include <string>

class OutgoingQueue {
public:
    // A lane message this small may overtake other lanes' output while the
    // transit window is full: an echo, a prompt, a short burst.
    static constexpr std::size_t small_message_bytes = 4096;

    // A JSON message is packed with its neighbours; a binary frame leaves
    // alone, as it is.
    enum class Form { Json, BinaryFrame };
    void push(std::string message, std::string lane = {}, Form form = Form::Json);

    struct Frame {
        std::string payload; // Empty when nothing may leave.
        Form form = Form::Json;
    };
    // Takes the next frame: the first message that may leave however large,
    // then, for JSON, those behind it while the frame stays under
    // `max_frame_bytes`, packed as a JSON array (a binary frame ends the
    // packing). With `bulk_allowed` false only lane-less messages and small
    // messages of lanes with nothing held ahead of them are taken.
    Frame take_frame(std::size_t max_frame_bytes, bool bulk_allowed);

    bool empty() const { return m_messages.empty(); }
    // Bytes of the messages waiting.
    std::size_t bytes() const { return m_bytes; }
    void clear();

private:
    struct Message {
        std::string text;
        std::string lane;
        Form form = Form::Json;
    };

    std::deque<Message> m_messages;
    std::size_t m_bytes = 0;
};
