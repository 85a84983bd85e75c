#include "base/log.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <unistd.h>

void log_line(std::string_view line)
{
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    // Long lines may take several writes; the mutex keeps them whole against
    // other threads. It guards only this write loop.
    static std::mutex stdout_mutex;
    std::lock_guard lock(stdout_mutex);
    // One write(2) per line: POSIX keeps a single write to a pipe of up to
    // PIPE_BUF bytes whole, and longer lines are retried from where the
    // kernel stopped rather than being dropped.
    size_t written = 0;
    while (written < whole.size()) {
        ssize_t n = ::write(STDOUT_FILENO, whole.data() + written, whole.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // Standard output is gone; diagnostics are best effort.
        }
        written += static_cast<size_t>(n);
    }
}
