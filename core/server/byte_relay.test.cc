// The relay between real pipes and a socket pair, each far end driven by a
// thread of its own.

#include "server/byte_relay.h"
#include "base/glib_ptr.h"

#include <algorithm>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

std::string pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed) % 251);
    return bytes;
}

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Up to `size` bytes, fewer at the end of the stream.
std::string read_exactly(int fd, std::size_t size)
{
    std::string bytes;
    char buffer[8192];
    while (bytes.size() < size) {
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, size - bytes.size()));
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// The relay's three ends and the far side of each.
struct Rig {
    UniqueFd input, input_far; // The far end writes what the relay reads.
    UniqueFd output, output_far;
    UniqueFd socket, socket_far;

    Rig()
    {
        int in[2], out[2], pair[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        input = UniqueFd(in[0]);
        input_far = UniqueFd(in[1]);
        output = UniqueFd(out[1]);
        output_far = UniqueFd(out[0]);
        socket = UniqueFd(pair[0]);
        socket_far = UniqueFd(pair[1]);
    }

    RelayEnds ends() const { return { input.get(), output.get(), socket.get() }; }
};

TEST(ByteRelay, CarriesFloodsBothWaysAtOnceCompleteAndInOrderThroughSmallBuffers)
{
    Rig rig;
    auto up = pattern(3 * 1024 * 1024 + 17, 1);
    auto down = pattern(2 * 1024 * 1024 + 5, 2);
    auto relay = std::async(std::launch::async, [&] { return relay_bytes(rig.ends(), 4096); });
    auto daemon_reads = std::async(std::launch::async, [&] { return read_exactly(rig.socket_far.get(), up.size()); });
    auto daemon_writes = std::async(std::launch::async, [&] { write_all(rig.socket_far.get(), down); });
    auto output_reads = std::async(std::launch::async, [&] { return read_exactly(rig.output_far.get(), down.size()); });
    write_all(rig.input_far.get(), up);
    EXPECT_TRUE(daemon_reads.get() == up) << "what reached the daemon differs";
    EXPECT_TRUE(output_reads.get() == down) << "what reached the output differs";
    daemon_writes.get();
    rig.input_far.reset(); // ssh's side ends.
    ASSERT_EQ(relay.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(relay.get().has_value());
}

TEST(ByteRelay, EndsWhenTheDaemonClosesAfterDeliveringWhatItSent)
{
    Rig rig;
    auto down = pattern(300 * 1024, 3);
    auto relay = std::async(std::launch::async, [&] { return relay_bytes(rig.ends(), 4096); });
    auto output_reads = std::async(std::launch::async, [&] { return read_exactly(rig.output_far.get(), down.size()); });
    write_all(rig.socket_far.get(), down);
    rig.socket_far.reset();
    ASSERT_EQ(relay.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(output_reads.get() == down);
}

TEST(ByteRelay, EndsWhenTheInputEndsAfterDeliveringItAndReadsNoMoreThanItsBufferMeanwhile)
{
    Rig rig;
    // Nobody reads the socket yet: the relay must stop reading its input
    // once its buffer and the socket's are full, rather than gather it all.
    int small = 4096;
    ::setsockopt(rig.socket.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(rig.socket_far.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    auto relay = std::async(std::launch::async, [&] { return relay_bytes(rig.ends(), 4096); });
    std::string sent;
    for (;;) {
        pollfd writable { rig.input_far.get(), POLLOUT, 0 };
        if (::poll(&writable, 1, 500) <= 0)
            break; // The pipe stays full: the relay has stopped reading it.
        auto piece = pattern(4096, static_cast<unsigned>(sent.size()));
        write_all(rig.input_far.get(), piece);
        sent += piece;
        if (sent.size() > 16u * 1024 * 1024) {
            ADD_FAILURE() << "the relay read everything it was given";
            break;
        }
    }
    rig.input_far.reset();
    auto received = std::async(std::launch::async, [&] { return read_exactly(rig.socket_far.get(), sent.size()); });
    ASSERT_EQ(relay.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(received.get() == sent) << "the daemon did not get every byte";
}

}
