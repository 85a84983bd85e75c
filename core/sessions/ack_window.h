#pragma once

// Flow control of one session's output towards a page that acknowledges
// what its emulator has parsed. Offsets count the UTF-8 bytes of output the
// session has handed out since it started; the page answers with the end
// offset of the last chunk it has parsed. While more than HIGH_BYTES are
// unacknowledged the session's reader holds (the kernel's terminal flow
// control then blocks the program that prints), and it resumes once the page
// has caught up to LOW_BYTES or less. So after Ctrl-C no more than about
// HIGH_BYTES of a flood still wait to be parsed, while the gap between the
// marks keeps the terminal read while an acknowledgement travels.
//
// Every session of one page also shares PAGE_BYTES: while its sessions'
// unacknowledged bytes together reach it, none of them reads, so the output
// on its way to one page (and ahead of an echo there) stays bounded however
// many terminals flood. Below SMALL_BYTES of its own a session reads
// whatever the page's window says: an idle terminal's echo never waits for
// other terminals' floods to be parsed.
//
// A plain value, owned by its session on the main loop.

#include <cstdint>
#include <optional>

enum class OutputPacing {
    SocketQueue,  // The client does not acknowledge: only its socket queue paces the session.
    Acknowledged, // The client acknowledges parsed output.
};

class AckWindow {
public:
    static constexpr std::uint64_t HIGH_BYTES = 512 * 1024;
    static constexpr std::uint64_t LOW_BYTES = 256 * 1024;
    static constexpr std::uint64_t PAGE_BYTES = 1024 * 1024;
    static constexpr std::uint64_t SMALL_BYTES = 16 * 1024;
    static constexpr std::uint64_t UNLIMITED = UINT64_MAX;

    explicit AckWindow(OutputPacing pacing = OutputPacing::SocketQueue)
        : m_pacing(pacing)
    {
    }

    // `bytes` more went out; answers the end offset of that output.
    std::uint64_t record_sent(std::uint64_t bytes);
    // The page has parsed everything up to `offset`. Offsets beyond what was
    // sent and offsets older than the last one change nothing. Answers true
    // when this ends a hold.
    bool record_acknowledged(std::uint64_t offset);
    // A new client takes over: under OutputPacing::SocketQueue the window
    // never holds; a client that starts acknowledging starts from what has
    // been sent so far, or from `resent_from` when everything after that
    // offset is sent to it again (a reattached page replays recent output, and
    // must parse it before more is read). Answers true when this ends a hold.
    bool set_pacing(OutputPacing pacing, std::optional<std::uint64_t> resent_from = {});

    // How many more bytes may go out before the window holds: 0 while it
    // holds, UNLIMITED when nobody acknowledges.
    std::uint64_t room() const;
    OutputPacing pacing() const { return m_pacing; }
    bool is_holding() const { return m_holding; }
    std::uint64_t sent_offset() const { return m_sent; }
    std::uint64_t acknowledged_offset() const { return m_acknowledged; }
    std::uint64_t unacknowledged_bytes() const { return m_sent - m_acknowledged; }

    // What a page's sessions may still send, together, while `unacknowledged`
    // of their bytes wait to be parsed.
    static std::uint64_t page_room(std::uint64_t unacknowledged) { return unacknowledged < PAGE_BYTES ? PAGE_BYTES - unacknowledged : 0; }
    // This session's room when its page has `page_room` left: the smaller of
    // its own and the page's, but never less than what keeps SMALL_BYTES
    // of its own on the way.
    std::uint64_t room_within(std::uint64_t page_room) const;

private:
    OutputPacing m_pacing;
    std::uint64_t m_sent = 0;
    std::uint64_t m_acknowledged = 0;
    bool m_holding = false;
};
