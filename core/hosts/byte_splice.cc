/*
 * Relays bytes between two sockets with one Flow per direction, driven by main-loop watches.
 * Readable input goes through read_into(), which passes it straight to write_from(); what the
 * target does not accept stays buffered until on_writable(). After each step update() compares the
 * flow with its watches and adds or removes them, or calls end(). Both flows share the ended flag
 * and the drain deadline, so callers test m_ended after any step that may have ended the splice.
 */
#include "hosts/byte_splice.h"

#include <algorithm>
#include <cerrno>
#include <glib-unix.h>
#include <sys/socket.h>

namespace {

constexpr std::size_t largest_read = 64 * 1024;

int write_end(ByteSplice::Side const& side)
{
    return side.write_socket.is_valid() ? side.write_socket.get() : side.socket.get();
}

}

ByteSplice::ByteSplice(Start start, std::function<void()> on_ended)
    : m_first(std::move(start.first))
    , m_second(std::move(start.second))
    , m_buffer_bytes(std::max<std::size_t>(start.buffer_bytes, 1))
    , m_on_ended(std::move(on_ended))
{
    m_toward_second.splice = this;
    m_toward_second.from = m_first.socket.get();
    m_toward_second.to = write_end(m_second);
    m_toward_second.buffer = std::move(start.first_to_second);
    m_toward_first.splice = this;
    m_toward_first.from = m_second.socket.get();
    m_toward_first.to = write_end(m_first);
    m_toward_first.buffer = std::move(start.second_to_first);
    // Starting bytes go out before any watch exists. A failed send here ends the splice, so
    // on_ended can run before the constructor returns.
    for (auto* flow : { &m_toward_second, &m_toward_first }) {
        if (m_ended)
            break;
        if (flow->pending())
            write_from(*flow);
        if (!m_ended)
            update(*flow);
    }
}

ByteSplice::~ByteSplice()
{
    // The watches hold raw pointers into this object, so they go first. on_ended is not called
    // from here.
    for (auto* flow : { &m_toward_second, &m_toward_first }) {
        flow->read_watch.reset();
        flow->write_watch.reset();
    }
    m_drain_deadline.reset();
}

gboolean ByteSplice::on_readable(gint, GIOCondition, gpointer data)
{
    auto& flow = *static_cast<Flow*>(data);
    auto* splice = flow.splice;
    splice->read_into(flow);
    if (splice->m_ended)
        return G_SOURCE_REMOVE; // end() has removed the watch already.
    // Either the source ended or the buffer is full: stop watching it; what
    // drains the buffer watches it again.
    bool wanted = !flow.source_ended && flow.pending() < splice->m_buffer_bytes;
    // Returning G_SOURCE_REMOVE makes GLib drop the source, so the id is forgotten first and
    // update() does not remove it a second time.
    if (!wanted)
        flow.read_watch.forget();
    splice->update(flow);
    return wanted ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean ByteSplice::on_writable(gint, GIOCondition, gpointer data)
{
    auto& flow = *static_cast<Flow*>(data);
    auto* splice = flow.splice;
    flow.write_watch.forget();
    splice->write_from(flow);
    if (!splice->m_ended)
        splice->update(flow);
    return G_SOURCE_REMOVE;
}

gboolean ByteSplice::on_drain_deadline(gpointer self)
{
    auto* splice = static_cast<ByteSplice*>(self);
    splice->m_drain_deadline.forget();
    splice->end();
    return G_SOURCE_REMOVE;
}

void ByteSplice::read_into(Flow& flow)
{
    if (flow.offset > 0 && flow.offset == flow.buffer.size()) {
        flow.buffer.clear();
        flow.offset = 0;
    }
    // Starting bytes may exceed the limit, and the unsigned subtraction would then wrap. With a
    // 256 KiB limit and 200 KiB pending, room is 56 KiB, below largest_read, so 56 KiB is
    // requested.
    std::size_t room = m_buffer_bytes > flow.pending() ? m_buffer_bytes - flow.pending() : 0;
    if (room == 0)
        return;
    // Dropping the sent prefix keeps the whole string, not just its pending part, within
    // m_buffer_bytes after the read.
    if (flow.offset > 0) {
        flow.buffer.erase(0, flow.offset);
        flow.offset = 0;
    }
    std::size_t want = std::min(room, largest_read);
    auto old_size = flow.buffer.size();
    flow.buffer.resize(old_size + want);
    ssize_t n = ::recv(flow.from, flow.buffer.data() + old_size, want, 0);
    flow.buffer.resize(old_size + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        // The end of the stream, or a reset: nothing more comes this way.
        flow.source_ended = true;
        // Both directions share one deadline; a second source ending does not extend it.
        if (!m_drain_deadline.is_active())
            m_drain_deadline = SourceId(g_timeout_add_seconds(static_cast<guint>(drain_deadline.count()), on_drain_deadline, this));
        return;
    }
    m_largest_buffered = std::max(m_largest_buffered, flow.pending());
    write_from(flow);
}

void ByteSplice::write_from(Flow& flow)
{
    while (flow.pending() > 0) {
        ssize_t n = ::send(flow.to, flow.buffer.data() + flow.offset, flow.pending(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The rest stays at offset, and update() sets a write watch for it.
            if (errno == EAGAIN)
                return;
            return end(); // The other side is gone; nothing buffered for it can arrive.
        }
        flow.offset += static_cast<std::size_t>(n);
    }
    flow.buffer.clear();
    flow.offset = 0;
}

void ByteSplice::update(Flow& flow)
{
    if (m_ended)
        return;
    // One finished direction ends the whole splice, whatever the other still holds.
    if (flow.source_ended && flow.pending() == 0)
        return end();
    bool read_wanted = !flow.source_ended && flow.pending() < m_buffer_bytes;
    if (read_wanted && !flow.read_watch.is_active())
        flow.read_watch = SourceId(g_unix_fd_add(flow.from, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, &flow));
    else if (!read_wanted)
        flow.read_watch.reset();
    if (flow.pending() > 0 && !flow.write_watch.is_active())
        flow.write_watch = SourceId(g_unix_fd_add(flow.to, static_cast<GIOCondition>(G_IO_OUT | G_IO_HUP | G_IO_ERR), on_writable, &flow));
}

void ByteSplice::end()
{
    if (m_ended)
        return;
    // Set before anything else, so a nested call returns at once.
    m_ended = true;
    for (auto* flow : { &m_toward_second, &m_toward_first }) {
        flow->read_watch.reset();
        flow->write_watch.reset();
        flow->buffer.clear();
        flow->offset = 0;
    }
    m_drain_deadline.reset();
    for (auto* side : { &m_first, &m_second }) {
        ::shutdown(side->socket.get(), SHUT_RDWR);
        side->socket.reset();
        side->write_socket.reset();
    }
    // Emptying the member first makes the callback run at most once.
    if (auto on_ended = std::exchange(m_on_ended, nullptr))
        on_ended();
}
