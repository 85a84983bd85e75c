#include "server/byte_relay.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Makes a descriptor non-blocking for the life of the object. Standard input
// and output may be shared with the process that started us.
class NonBlocking {
public:
    explicit NonBlocking(int fd)
        : m_fd(fd)
        , m_flags(::fcntl(fd, F_GETFL))
    {
        if (m_flags >= 0)
            ::fcntl(fd, F_SETFL, m_flags | O_NONBLOCK);
    }
    ~NonBlocking()
    {
        if (m_flags >= 0)
            ::fcntl(m_fd, F_SETFL, m_flags);
    }
    NonBlocking(NonBlocking const&) = delete;
    NonBlocking& operator=(NonBlocking const&) = delete;

private:
    int m_fd;
    int m_flags;
};

// One way through the relay: what was read from `from` and not yet written
// to `to`.
struct Direction {
    int from;
    int to;
    std::string pending;
    std::size_t offset = 0;
    bool source_ended = false;
    bool sink_failed = false;

    std::size_t waiting() const { return pending.size() - offset; }
    bool finished() const { return sink_failed || (source_ended && waiting() == 0); }

    void read(std::size_t limit)
    {
        if (offset > 0 && offset == pending.size()) {
            pending.clear();
            offset = 0;
        }
        char buffer[16 * 1024];
        std::size_t room = limit > waiting() ? limit - waiting() : 0;
        if (room == 0)
            return;
        ssize_t n = ::read(from, buffer, std::min(room, sizeof buffer));
        if (n > 0)
            pending.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            source_ended = true;
    }

    void write()
    {
        while (waiting() > 0) {
            // The program ignores SIGPIPE: a reader that went away is a
            // failed write here.
            ssize_t n = ::write(to, pending.data() + offset, waiting());
            if (n > 0) {
                offset += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                sink_failed = true;
            return;
        }
        pending.clear();
        offset = 0;
    }
};

}

Status relay_bytes(RelayEnds ends, std::size_t buffer_bytes)
{
    NonBlocking input(ends.input), output(ends.output), socket(ends.socket);
    Direction up { ends.input, ends.socket, {} };
    Direction down { ends.socket, ends.output, {} };
    for (;;) {
        if (up.finished() || down.finished())
            return ok();
        // Indexes: 0 reads input, 1 writes the socket, 2 reads the socket,
        // 3 writes output; a negative fd is left out by poll.
        pollfd watched[4] = {
            { !up.source_ended && up.waiting() < buffer_bytes ? up.from : -1, POLLIN, 0 },
            { up.waiting() > 0 ? up.to : -1, POLLOUT, 0 },
            { !down.source_ended && down.waiting() < buffer_bytes ? down.from : -1, POLLIN, 0 },
            { down.waiting() > 0 ? down.to : -1, POLLOUT, 0 },
        };
        if (::poll(watched, 4, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Error::from_errno("poll");
        }
        if (watched[0].revents)
            up.read(buffer_bytes);
        if (watched[2].revents)
            down.read(buffer_bytes);
        if (watched[1].revents || up.waiting() > 0)
            up.write();
        if (watched[3].revents || down.waiting() > 0)
            down.write();
    }
}
