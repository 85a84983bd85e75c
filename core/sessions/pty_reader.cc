#include "sessions/pty_reader.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/utf8_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <utility>

// Shared by the reader thread and the main loop. The mutex guards only the
// message list, its counters and the acknowledgement window.
struct PtyReader::OutputQueue {
    std::function<void(OutputChunk)> deliver; // Main thread only.
    UniqueFd wake_fd;                          // An eventfd in the thread's poll set.
    std::atomic<bool> stopping = false;
    std::atomic<bool> paused = false;

    std::mutex mutex;
    std::vector<OutputChunk> chunks;
    std::size_t queued_bytes = 0;
    bool drain_posted = false;
    AckWindow window;

    void wake()
    {
        std::uint64_t one = 1;
        while (::write(wake_fd.get(), &one, sizeof one) < 0 && errno == EINTR) { }
    }

    // How much more may be read before the queue is full or the window
    // holds; 0 while either is so.
    std::size_t read_room()
    {
        std::lock_guard lock(mutex);
        if (queued_bytes >= QUEUE_LIMIT_BYTES || window.is_holding())
            return 0;
        auto before_hold = AckWindow::HIGH_BYTES - std::min(window.unacknowledged_bytes(), AckWindow::HIGH_BYTES);
        return static_cast<std::size_t>(std::min<std::uint64_t>(before_hold, QUEUE_LIMIT_BYTES - queued_bytes));
    }

    std::uint64_t record_sent(std::size_t bytes)
    {
        std::lock_guard lock(mutex);
        return window.record_sent(bytes);
    }

    // Main loop: hands everything queued so far to `deliver`.
    static void drain(std::weak_ptr<OutputQueue> const& weak_queue)
    {
        auto queue = weak_queue.lock();
        if (!queue)
            return; // The session is gone: its output goes nowhere.
        std::vector<OutputChunk> batch;
        bool was_full;
        {
            std::lock_guard lock(queue->mutex);
            batch.swap(queue->chunks);
            was_full = queue->queued_bytes >= QUEUE_LIMIT_BYTES;
            queue->queued_bytes = 0;
            queue->drain_posted = false;
        }
        if (was_full)
            queue->wake();
        for (auto& chunk : batch) {
            if (queue->stopping)
                return;
            queue->deliver(std::move(chunk));
        }
    }
};

Result<std::jthread> start_thread(std::function<void()> body)
{
    try {
        return std::jthread(std::move(body));
    } catch (std::system_error const& error) {
        return Error { "start output reader: " + error.code().message() };
    }
}

Result<std::unique_ptr<PtyReader>> PtyReader::start(std::string session_id, UniqueFd read_fd, Encode encode,
    std::function<void(OutputChunk)> deliver, bool paused, OutputPacing pacing, ThreadStarter const& start_thread)
{
    auto queue = std::make_shared<OutputQueue>();
    queue->deliver = std::move(deliver);
    queue->paused = paused;
    queue->window = AckWindow(pacing);
    queue->wake_fd = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!queue->wake_fd.is_valid())
        return Error::from_errno("start output reader: eventfd");
    std::unique_ptr<PtyReader> reader(new PtyReader(std::move(session_id), std::move(read_fd), std::move(encode), std::move(queue)));
    auto thread = start_thread([raw = reader.get()] { raw->run(); });
    if (!thread)
        return thread.release_error();
    reader->m_thread = std::move(*thread);
    return reader;
}

PtyReader::PtyReader(std::string session_id, UniqueFd read_fd, Encode encode, std::shared_ptr<OutputQueue> queue)
    : m_session_id(std::move(session_id))
    , m_encode(std::move(encode))
    , m_read_fd(std::move(read_fd))
    , m_queue(std::move(queue))
{
}

PtyReader::~PtyReader()
{
    m_queue->stopping = true;
    m_queue->wake();
    if (m_thread.joinable())
        m_thread.join();
}

void PtyReader::set_paused(bool paused)
{
    m_queue->paused = paused;
    if (!paused)
        m_queue->wake();
}

void PtyReader::acknowledge(std::uint64_t offset)
{
    bool resumed;
    {
        std::lock_guard lock(m_queue->mutex);
        resumed = m_queue->window.record_acknowledged(offset);
    }
    if (resumed)
        m_queue->wake();
}

void PtyReader::set_pacing(OutputPacing pacing, std::optional<std::uint64_t> resent_from)
{
    bool resumed;
    {
        std::lock_guard lock(m_queue->mutex);
        resumed = m_queue->window.set_pacing(pacing, resent_from);
    }
    if (resumed)
        m_queue->wake();
}

AckWindow PtyReader::ack_window() const
{
    std::lock_guard lock(m_queue->mutex);
    return m_queue->window;
}

void PtyReader::push(OutputChunk chunk)
{
    bool post_drain;
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->queued_bytes += chunk.text.size() + chunk.message.size();
        m_queue->chunks.push_back(std::move(chunk));
        post_drain = !m_queue->drain_posted;
        m_queue->drain_posted = true;
    }
    // One drain task carries every message queued before it runs, so a busy
    // terminal does not cost one main-loop wake-up per read.
    if (post_drain)
        post_to_main_loop([weak_queue = std::weak_ptr<OutputQueue>(m_queue)] { OutputQueue::drain(weak_queue); });
}

void PtyReader::push_text(std::string text)
{
    auto end_offset = m_queue->record_sent(text.size());
    auto message = m_encode(text, end_offset);
    push(OutputChunk { std::move(text), end_offset, std::move(message) });
}

void PtyReader::run()
{
    char buffer[READ_BYTES];
    Utf8Decoder decoder;
    // Reads that follow each other without a wait go out as one chunk: a
    // terminal hands out a few KiB per read, and every chunk costs a message,
    // its handling in the page and its log lines there. An echo is one read
    // followed by an empty one, so it leaves at once.
    std::string gathered;
    auto push_gathered = [&] {
        if (!gathered.empty())
            push_text(std::exchange(gathered, {}));
    };

    for (;;) {
        if (m_queue->stopping)
            return;
        std::size_t room = m_queue->paused ? 0 : m_queue->read_room();
        // Gathered output counts against the room only once it is pushed.
        bool may_read = room > gathered.size();
        // While output flows, read straight away: the poll is only for
        // waiting, which saves a system call per chunk under load.
        ssize_t n = may_read ? ::read(m_read_fd.get(), buffer, sizeof buffer) : -1;
        if (!may_read || (n < 0 && errno == EAGAIN)) {
            if (!gathered.empty()) {
                push_gathered();
                continue; // What was pushed may have changed what may be read.
            }
            // The eventfd stays readable until drained, so a wake that comes
            // after the checks above still ends this poll.
            pollfd fds[2] = { { m_queue->wake_fd.get(), POLLIN, 0 }, { m_read_fd.get(), POLLIN, 0 } };
            if (::poll(fds, may_read ? 2 : 1, -1) < 0 && errno != EINTR) {
                log_line("session " + m_session_id + " reader stopped: poll: " + std::strerror(errno));
                return;
            }
            if (fds[0].revents) {
                std::uint64_t wakes;
                while (::read(m_queue->wake_fd.get(), &wakes, sizeof wakes) < 0 && errno == EINTR) { }
            }
            continue;
        }
        if (n > 0) {
            auto text = decoder.decode(std::string_view(buffer, static_cast<std::size_t>(n)));
            if (text.empty())
                continue; // Only the start of a character: it goes out with the next read.
            if (logs_debug_lines())
                log_line("session " + m_session_id + " output " + std::to_string(n) + " bytes");
            gathered += text;
            if (gathered.size() >= std::min(GATHER_BYTES, room))
                push_gathered();
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // The end of output: 0 bytes, or EIO once every holder of the
        // terminal's other side has closed it (Linux's hang-up).
        gathered += decoder.finish();
        push_gathered();
        return;
    }
}
