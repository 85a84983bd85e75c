#include "sessions/pty_reader.h"
#include "base/log.h"

#include <algorithm>
#include <cerrno>
#include <glib-unix.h>
#include <unistd.h>
#include <utility>

PtyReader::PtyReader(std::string session_id, int fd, Room room, RecordSent record_sent, Deliver deliver)
    : m_session_id(std::move(session_id))
    , m_fd(fd)
    , m_room(std::move(room))
    , m_record_sent(std::move(record_sent))
    , m_deliver(std::move(deliver))
{
    resume();
}

void PtyReader::resume()
{
    if (m_ended || m_watch.is_active() || m_room() == 0)
        return;
    m_watch = SourceId(g_unix_fd_add(m_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, this));
}

gboolean PtyReader::on_readable(gint, GIOCondition, gpointer self)
{
    auto* reader = static_cast<PtyReader*>(self);
    // The watch goes whatever this turn reads: watched again, it joins the
    // back of the loop's list, behind the other terminals that wait.
    reader->m_watch.forget();
    std::weak_ptr<bool> alive = reader->m_alive;
    reader->read_turn();
    if (!alive.expired())
        reader->resume();
    return G_SOURCE_REMOVE;
}

void PtyReader::read_turn()
{
    char buffer[READ_BYTES];
    // Reads that follow each other without a wait go out as one chunk: a
    // terminal hands out a few KiB per read, and every chunk costs a frame
    // and its handling in the page. An echo is one read followed by an
    // empty one, so it leaves at once.
    std::string gathered;
    std::uint64_t room = std::min<std::uint64_t>(m_room(), GATHER_BYTES);
    while (gathered.size() < room) {
        auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, room - gathered.size()));
        ssize_t n = ::read(m_fd, buffer, wanted);
        if (n > 0) {
            if (logs_debug_lines())
                log_line("session " + m_session_id + " output " + std::to_string(n) + " bytes");
            // A read that ends inside a character gives nothing: its start
            // goes out with the next read.
            gathered += m_decoder.decode(std::string_view(buffer, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        // The end of output: 0 bytes, or EIO once every holder of the
        // terminal's other side has closed it (Linux's hang-up).
        gathered += m_decoder.finish();
        m_ended = true;
        break;
    }
    push(std::move(gathered));
}

void PtyReader::push(std::string text)
{
    if (text.empty())
        return;
    auto end_offset = m_record_sent(text.size());
    m_deliver(OutputChunk { std::move(text), end_offset });
}
