#include "base/log_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

struct Pipe {
    int read_fd = -1;
    int write_fd = -1;
    Pipe()
    {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_fd = fds[0];
        write_fd = fds[1];
    }
    ~Pipe()
    {
        ::close(read_fd);
        ::close(write_fd);
    }

    // Whatever arrives within `wait`.
    std::string read_available(std::chrono::milliseconds wait)
    {
        std::string text;
        char buffer[65536];
        pollfd ready { read_fd, POLLIN, 0 };
        while (::poll(&ready, 1, text.empty() ? static_cast<int>(wait.count()) : 0) > 0) {
            ssize_t n = ::read(read_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

    // Reads until `needle` has arrived, within `timeout`.
    std::string read_until(std::string const& needle, std::chrono::milliseconds timeout)
    {
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        char buffer[65536];
        while (text.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd wait { read_fd, POLLIN, 0 };
            if (::poll(&wait, 1, 100) <= 0)
                continue;
            ssize_t n = ::read(read_fd, buffer, sizeof buffer);
            if (n > 0)
                text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
};

std::size_t count_of(std::string const& text, std::string const& needle)
{
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

TEST(LogWriter, LinesArriveWholeAndInOrder)
{
    Pipe pipe;
    LogWriter writer(pipe.write_fd);
    for (int i = 0; i < 1000; ++i)
        writer.write_line("line " + std::to_string(i));
    auto text = pipe.read_until("line 999\n", 10s);
    std::string expected;
    for (int i = 0; i < 1000; ++i)
        expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(text, expected);
}

// Standard output a pipe that nobody reads: logging goes on without waiting
// (this test would hang otherwise), the lines that do not fit are counted,
// and once the pipe is read again one line says how many went.
TEST(LogWriter, AFullDescriptorDropsAndCountsInsteadOfBlocking)
{
    Pipe pipe;
    // The smallest pipe, so that the writer is stuck in write(2) while the
    // queue fills behind it.
    ASSERT_GE(::fcntl(pipe.write_fd, F_SETPIPE_SZ, 4096), 0);
    constexpr std::size_t QUEUE_LIMIT = 16 * 1024;
    LogWriter writer(pipe.write_fd, QUEUE_LIMIT);
    std::string const line(99, 'x'); // 100 bytes with its line feed.
    constexpr int LINES = 20000;      // 2 MB: far more than the pipe and the queue hold.
    std::thread logging([&] {
        for (int i = 0; i < LINES; ++i)
            writer.write_line(line);
    });
    logging.join();
    EXPECT_FALSE(writer.flush(50ms)) << "everything was written although nobody read";

    // Read everything until the writer has nothing left.
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        auto more = pipe.read_available(100ms);
        text += more;
        if (more.empty() && writer.flush(0ms))
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer never caught up";
    }
    std::size_t dropped = 0;
    for (auto at = text.find("log: "); at != std::string::npos; at = text.find("log: ", at + 1)) {
        dropped += std::stoul(text.substr(at + 5));
        EXPECT_NE(text.find(" lines dropped while standard output was not read\n", at), std::string::npos);
    }
    auto written = count_of(text, line + "\n");
    EXPECT_GT(dropped, 0u) << "no line reports the dropped lines";
    EXPECT_EQ(written + dropped, static_cast<std::size_t>(LINES)) << "a line was neither written nor counted";

    // Afterwards lines flow again.
    writer.write_line("after");
    EXPECT_EQ(pipe.read_until("after\n", 10s), "after\n");
}

TEST(LogWriter, AClosedDescriptorIsNoError)
{
    Pipe pipe;
    ::close(pipe.read_fd);
    pipe.read_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    LogWriter writer(pipe.write_fd);
    writer.write_line("nobody hears this");
    EXPECT_TRUE(writer.flush(10s));
    writer.write_line("nor this");
}

}
