#pragma once

// The output reader of one session, on the main loop: a watch on the
// terminal's non-blocking master that reads while the session has room to
// send, decodes what it reads as UTF-8 and hands the text on. Every terminal is read on the
// one loop, as a multiplexer reads its panes: no thread, no queue and no lock
// between the terminal and the connection.
//
// Back-pressure: the reader reads no more than its room (the session's and
// its page's acknowledgement windows, or nothing while paused) and stops
// watching the terminal while that is 0; the kernel's terminal flow control
// then slows the program that writes. Nothing is dropped and order is kept.
//
// Turns: one wake-up reads at most GATHER_BYTES, and the watch then goes to
// the back of the loop's list, so terminals that flood at once read in fixed
// turns and the loop's other sources (the page's sockets, a keystroke) come
// between them.
//
// Ownership: the reader owns its watch and decoder; the descriptor is the
// session's, which outlives the reader. Main thread only.

#include "base/glib_ptr.h"
#include "base/utf8_decoder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Output read in one go (one read, or reads that came without a wait): the
// decoded text and its end offset, the session's UTF-8 bytes of output up to
// and including it.
struct OutputChunk {
    std::string text;
    std::uint64_t end_offset = 0;
};

class PtyReader {
public:
    static constexpr std::size_t READ_BYTES = 8192;
    // Reads that come without a wait between them are gathered up to this
    // much into one chunk, and one turn reads no more.
    static constexpr std::size_t GATHER_BYTES = 64 * 1024;

    // How many more bytes may be read now; 0 holds the reader until resume().
    using Room = std::function<std::uint64_t()>;
    // `text.size()` more bytes go out: answers their end offset.
    using RecordSent = std::function<std::uint64_t(std::size_t bytes)>;
    // Called once per chunk, in order. It may destroy the reader (a failed
    // send can close the connection and with it the session).
    using Deliver = std::function<void(OutputChunk chunk)>;

    PtyReader(std::string session_id, int fd, Room room, RecordSent record_sent, Deliver deliver);
    ~PtyReader() = default;
    PtyReader(PtyReader const&) = delete;
    PtyReader& operator=(PtyReader const&) = delete;

    // Something that limits the room has changed: the reader watches the
    // terminal again if it may read.
    void resume();
    // The terminal has hung up and everything it wrote was delivered.
    bool has_ended() const { return m_ended; }

private:
    static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);
    void read_turn();
    void push(std::string text);

    std::string m_session_id;
    int m_fd;
    Room m_room;
    RecordSent m_record_sent;
    Deliver m_deliver;
    Utf8Decoder m_decoder;
    bool m_ended = false;
    SourceId m_watch;
    // Expires with the reader: a turn whose delivery destroyed it stops there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
