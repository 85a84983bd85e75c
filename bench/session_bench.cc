// Terminal session figures: output throughput from a session to a WebSocket
// client against the raw PTY limit, keystroke echo round trip against a raw
// PTY echo, and the cost of 100 idle sessions. Prints figures; asserts
// nothing. The core's per-read log lines go to /dev/null (set
// SESSION_BENCH_LOG=1 to keep them on standard output).

#include "bridge/bridge_server.h"
#include "commands/commands.h"
#include "base/json.h"
#include "base/main_loop.h"
#include "commands/terminal_data.h"
#include "sessions/session_registry.h"
#include "testing/websocket_test_client.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Results go here and not to stdout directly, because main may point descriptor 1 at /dev/null. It
// then first replaces this stream with one on a duplicate of the old output.
FILE* figures = stdout;
// BENCH_SMOKE=1: a tiny load, to check that the benchmark still runs.
bool const SMOKE = std::getenv("BENCH_SMOKE") && *std::getenv("BENCH_SMOKE");
// The payload file is cut to exactly this size, and both throughput legs divide by it.
std::size_t const PAYLOAD_BYTES = SMOKE ? 1000 * 1000 : 50 * 1000 * 1000;
int const RUNS = SMOKE ? 1 : 3;
int const ECHOES = SMOKE ? 50 : 2000;
int const IDLE_SESSIONS = SMOKE ? 5 : 100;
// Longer than any leg takes on a slow machine.
auto const WAIT_LIMIT = std::chrono::seconds(SMOKE ? 60 : 600);
// What the shell prints for `END-$((2+2))-MARK`. The terminal also echoes the typed command, but
// with the sum unexpanded, so a wait for this text ends only when the output after `cat` arrives.
constexpr char const* END_MARKER = "END-4-MARK";

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Rounds the index down and clamps it to the last sample: 0.99 of 2000 values takes index 1980,
// and a fraction of 1 takes index 1999. `values` must not be empty.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

// ASCII log lines, colour sequences and box drawing, as agents print them.
void write_payload(std::filesystem::path const& path)
{
    // Each template is printed with the same two int arguments, so a new one must have exactly two
    // int conversions. Its line must also fit in the 256 bytes of `line`, because the length from
    // snprintf is used unchecked.
    char const* const templates[] = {
        "\x1b[32mINFO\x1b[0m 2026-12-15T04:17:48Z worker=%d request handled in %d ms, status ok\n",
        "\xe2\x94\x82 %6d \xe2\x94\x82 src/components/Terminal%d.tsx \xe2\x94\x82 \x1b[1;33mmodified\x1b[0m \xe2\x94\x82\n",
        "\xe2\x94\x9c\xe2\x94\x80\xe2\x94\x80 caf\xc3\xa9 %d \xe2\x94\x80\xe2\x94\x80 na\xc3\xafve r\xc3\xa9sum\xc3\xa9 %d \xe2\x94\x80\xe2\x94\x80\xe2\x94\xa4\n",
        "  %d | const value = compute(input, options); // line %d of the diff being reviewed\n",
        "\x1b[38;5;208m\xe2\x9c\xbb\x1b[0m Thinking about step %d of %d\xe2\x80\xa6 \x1b[2m(esc to interrupt)\x1b[0m\n",
    };
    std::string text;
    // The last line may run past the target by less than the 256 bytes of `line`, so the text
    // never has to be reallocated.
    text.reserve(PAYLOAD_BYTES + 256);
    char line[256];
    for (int i = 0; text.size() < PAYLOAD_BYTES; ++i) {
        int length = std::snprintf(line, sizeof line, templates[i % 5], i, i * 7 % 1000);
        text.append(line, static_cast<std::size_t>(length));
    }
    // Cuts the overrun to reach the exact size, wherever in the last line that falls. The newline
    // that follows makes the shell's end marker start on a line of its own.
    text.resize(PAYLOAD_BYTES - 1);
    text.push_back('\n');
    std::ofstream(path, std::ios::binary) << text;
}

// Has no destructor: whoever calls spawn_raw must pass the result to end_raw, which closes the
// master and reaps the child.
struct RawPty {
    int master = -1;
    pid_t pid = -1;
};

// Runs `command` under sh on a new 120 by 30 terminal. The parent closes its copy of the slave
// after the fork; while that stayed open, reads on the master would block after the child's exit
// instead of failing with EIO, and the throughput loop relies on that error to stop.
RawPty spawn_raw(std::string const& command)
{
    RawPty pty;
    int slave;
    winsize size {};
    size.ws_row = 30;
    size.ws_col = 120;
    if (::openpty(&pty.master, &slave, nullptr, nullptr, &size) < 0) {
        std::perror("openpty");
        std::exit(1);
    }
    pty.pid = ::fork();
    // The child has to start a new session before it claims the slave, because only a session
    // leader can acquire a controlling terminal.
    if (pty.pid == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::close(slave);
        ::close(pty.master);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(slave);
    return pty;
}

// SIGKILL cannot be caught or ignored, so the wait that follows does not depend on the child's
// cooperation. The wait keeps it from staying behind as a zombie.
void end_raw(RawPty const& pty)
{
    ::close(pty.master);
    ::kill(pty.pid, SIGKILL);
    ::waitpid(pty.pid, nullptr, 0);
}

// The physical limit: `cat` into a PTY, read with 8 KiB reads, nothing else.
double raw_throughput_mb_per_s(std::filesystem::path const& payload)
{
    auto start = Clock::now();
    // The path goes between single quotes, so it must not contain one. `exec` puts cat in the
    // place of sh, which leaves a single process holding the slave.
    auto pty = spawn_raw("exec cat '" + payload.string() + "'");
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(pty.master, buffer, sizeof buffer);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        break; // EIO: cat has finished and closed the terminal.
    }
    // Read before end_raw, so that killing and reaping the child do not count.
    double seconds = seconds_since(start);
    end_raw(pty);
    return PAYLOAD_BYTES / seconds / 1e6;
}

// Raw echo: one byte into `stty raw -echo; cat` and back.
std::vector<double> raw_echo_us()
{
    // `raw` delivers each byte without waiting for a newline, and `-echo` stops the terminal from
    // answering by itself, so a byte that returns has been through cat. `ready` is printed after
    // stty has finished; keys sent earlier would meet the old settings.
    auto pty = spawn_raw("stty raw -echo; echo ready; exec cat");
    std::string seen;
    char buffer[256];
    while (seen.find("ready") == std::string::npos) {
        ssize_t n = ::read(pty.master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    std::vector<double> samples;
    for (int i = 0; i < ECHOES; ++i) {
        char key = static_cast<char>('a' + i % 26);
        auto start = Clock::now();
        if (::write(pty.master, &key, 1) != 1)
            break;
        char back;
        while (::read(pty.master, &back, 1) != 1) { }
        samples.push_back(seconds_since(start) * 1e6);
    }
    end_raw(pty);
    return samples;
}

// A bridge client on its own thread: blocking reads, frames split by the
// test client, no JSON parsing on the throughput path.
class BenchClient {
public:
    // The token must be the one bridge_figures gives to the server.
    explicit BenchClient(unsigned port)
        : m_client(WebSocketTestClient::connect(port, "bench-token").value())
    {
    }

    // Waits until a frame holds `needle`, and drops every frame up to it.
    // A bench must end: a closed socket, or nothing for WAIT_LIMIT, says so
    // and stops the program.
    bool wait_for(std::string_view needle)
    {
        auto deadline = Clock::now() + WAIT_LIMIT;
        for (;;) {
            // A reference to the client's own queue: erasing here consumes the frames for later
            // calls too.
            auto& frames = m_client.messages();
            for (std::size_t i = 0; i < frames.size(); ++i) {
                if (frames[i].find(needle) != std::string::npos) {
                    // Frames behind the match stay queued, so a following wait can still find
                    // them.
                    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                    return true;
                }
            }
            // Frames are searched one by one and then dropped, so the needle must lie whole within
            // a single frame.
            frames.clear();
            if (Clock::now() > deadline) {
                std::fprintf(figures, "no \"%.*s\" from the bridge within %lld s\n", static_cast<int>(needle.size()), needle.data(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(WAIT_LIMIT).count()));
                std::exit(1);
            }
            // The poll returns after a second even when nothing arrives, so the deadline is
            // checked on a silent socket as well.
            pollfd poll_fd { m_client.fd(), POLLIN, 0 };
            ::poll(&poll_fd, 1, 1000);
            if (!m_client.pump())
                return false;
        }
    }

    // Sends one command and answers the `ok` of its reply.
    Json call(std::string const& command, Json args)
    {
        int id = ++m_next_id;
        Json request = { { "id", id }, { "cmd", command }, { "args", std::move(args) } };
        (void)m_client.send_text(request.dump());
        // A cheap text search spares parsing the frames of plain output. It relies on `id` being
        // the first key of a reply, and the comma keeps id 1 from matching id 12.
        std::string reply_start = "{\"id\":" + std::to_string(id) + ",";
        for (;;) {
            for (auto& frame : m_client.messages()) {
                auto at = frame.find(reply_start);
                if (at == std::string::npos)
                    continue;
                auto parsed = Json::parse(frame);
                // A frame can hold one message or an array of them; a single message is wrapped so
                // that one loop handles both.
                for (auto const& message : parsed.is_array() ? parsed : Json::array({ parsed }))
                    if (message.contains("id") && message["id"] == id) {
                        // Output that came with or before the reply stays
                        // for wait_for: a quick shell answers that soon.
                        return message.value("ok", Json());
                    }
            }
            pollfd poll_fd { m_client.fd(), POLLIN, 0 };
            ::poll(&poll_fd, 1, 1000);
            if (!m_client.pump())
                return {};
        }
    }

    WebSocketTestClient& client() { return m_client; }

private:
    WebSocketTestClient m_client;
    // Replies can remain in the queue after a call, so an id must not be used twice on a
    // connection. The echo loop, which sends its own requests, numbers them from 100000 to keep
    // clear of these.
    int m_next_id = 0;
};

// Filled on the client thread and read after with_bridge_client has joined it, so no lock is
// needed. The CPU fields are sums over all runs, and main divides them by RUNS.
struct BridgeFigures {
    std::vector<double> throughput_mb_per_s;
    std::vector<double> echo_us;
    double core_cpu_seconds = 0; // Reader and main threads, over the session runs.
    double raw_cpu_seconds = 0;  // The raw reader, over the raw runs.
};

// User plus system time of the calling thread alone, so it must be called on the thread that is to
// be measured.
double thread_cpu_seconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double cpu_seconds();

// Runs the real main loop (not the test helper, which wakes every 10 ms)
// for `duration`.
void run_main_loop_for(std::chrono::milliseconds duration)
{
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The timer fires once: G_SOURCE_REMOVE drops it, so it cannot touch the loop after the unref
    // below.
    g_timeout_add(static_cast<guint>(duration.count()), [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

// Runs `work` on a client thread while the main loop serves the bridge.
void with_bridge_client(unsigned port, std::function<void(BenchClient&)> work)
{
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The client blocks while it waits, so it needs its own thread; on the main thread it would
    // stop the loop that has to answer it.
    std::thread client_thread([&] {
        BenchClient client(port);
        while (!client.client().is_upgraded())
            client.client().pump();
        work(client);
        // Quitting goes through the main loop instead of being called from this thread. A direct
        // quit that came before g_main_loop_run would be lost, because run marks the loop as
        // running again.
        post_to_main_loop([loop] { g_main_loop_quit(loop); });
    });
    g_main_loop_run(loop);
    // The thread uses `work` and `loop` from this frame, so it must have ended before the function
    // releases them.
    client_thread.join();
    g_main_loop_unref(loop);
}

BridgeFigures bridge_figures(std::filesystem::path const& payload, std::vector<double>& raw_throughput)
{
    // Port 0 lets the system pick a free port, which is read back for the client below.
    auto server = BridgeServer::create(0, "bench-token", AssetTable(nullptr, 0));
    if (!server) {
        std::fprintf(figures, "cannot start the bridge: %s\n", server.error().text.c_str());
        std::exit(1);
    }
    register_session_commands((*server)->commands(), **server);
    BridgeFigures result;
    with_bridge_client((*server)->port(), [&](BenchClient& client) {
        auto id = client.call("create_session", { { "shell", "/bin/sh" } })["id"].get<std::string>();
        // The sum serves the same end as in END_MARKER: `ready-2` matches the shell's output and
        // not the echoed command.
        client.call("write_session", { { "id", id }, { "data", "echo ready-$((1+1))\n" } });
        client.wait_for("ready-2");
        for (int run = 0; run < RUNS; ++run) {
            // Alternate with the raw leg so both see the same machine load.
            double raw_cpu_start = thread_cpu_seconds();
            raw_throughput.push_back(raw_throughput_mb_per_s(payload));
            result.raw_cpu_seconds += thread_cpu_seconds() - raw_cpu_start;
            // Process time includes the client thread, whose share is taken off after the run. If
            // the process used 3.0 s and the client 1.2 s, the core is charged 1.8 s. The shell
            // and cat are child processes and are not in either number.
            double process_cpu_start = cpu_seconds();
            double client_cpu_start = thread_cpu_seconds();
            auto start = Clock::now();
            client.call("write_session", { { "id", id }, { "data", "cat '" + payload.string() + "'; echo END-$((2+2))-MARK\n" } });
            if (!client.wait_for(END_MARKER)) {
                std::fprintf(figures, "the bridge closed during the throughput run\n");
                std::exit(1);
            }
            result.throughput_mb_per_s.push_back(PAYLOAD_BYTES / seconds_since(start) / 1e6);
            result.core_cpu_seconds += (cpu_seconds() - process_cpu_start) - (thread_cpu_seconds() - client_cpu_start);
        }

        // Must follow the throughput runs: `exec cat` replaces the shell, so from here on the
        // session echoes input and runs no more commands.
        client.call("write_session", { { "id", id }, { "data", "stty raw -echo; echo echo-$((3+3)); exec cat\n" } });
        client.wait_for("echo-6");
        for (int i = 0; i < ECHOES; ++i) {
            // Neighbouring keys differ, so a late frame with the previous key cannot be taken for
            // the current answer.
            char key = static_cast<char>('a' + i % 26);
            Json request = { { "id", 100000 + i }, { "cmd", "write_session" }, { "args", { { "id", id }, { "data", std::string(1, key) } } } };
            auto start = Clock::now();
            (void)client.client().send_text(request.dump());
            // Matches terminal data that consists of just this one key.
            std::string needle = std::string("\"data\":\"") + key + "\"";
            client.wait_for(needle);
            result.echo_us.push_back(seconds_since(start) * 1e6);
        }
        client.call("close_session", { { "id", id } });
    });
    return result;
}

// The kernel gives the value as blanks, a number and ` kB`; stoul skips the blanks and stops after
// the digits. Answers 0 when there is no such line.
std::size_t rss_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoul(line.substr(6));
    return 0;
}

// Covers all threads of this process but not its children, so the shells' own work stays out of
// the idle figure.
double cpu_seconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void idle_figures()
{
    std::size_t delivered = 0;
    // The callback builds the message for each piece of output and keeps only its size, so the
    // cost of building it is part of the CPU figure.
    SessionRegistry state([&](ConnectionId, std::string const& id, std::string_view text, std::uint64_t end_offset) {
        delivered += terminal_data_message(id, text, end_offset).size();
    });
    auto before_kib = rss_kib();
    std::vector<std::string> ids;
    for (int i = 0; i < IDLE_SESSIONS; ++i) {
        auto id = state.create_session(1, std::string("/bin/sh"), std::nullopt);
        if (!id) {
            std::fprintf(figures, "create_session failed: %s\n", id.error().text.c_str());
            return;
        }
        ids.push_back(*id);
    }
    // Let every shell print its prompt and settle.
    run_main_loop_for(SMOKE ? 200ms : 2s);
    auto with_sessions_kib = rss_kib();
    // Taken after the shells have settled, so that starting them does not count as idle cost.
    double cpu_before = cpu_seconds();
    auto idle_start = Clock::now();
    run_main_loop_for(SMOKE ? 300ms : 5s);
    double idle_seconds = seconds_since(idle_start);
    // The share of one core: 0.01 s of CPU time over 5 s gives 0.2%.
    double cpu_percent = (cpu_seconds() - cpu_before) / idle_seconds * 100;
    std::fprintf(figures, "%d idle sessions: core RSS %.1f MB (%.1f MB before creating them), CPU %.2f%% of one core over %.1f s\n",
        IDLE_SESSIONS, with_sessions_kib / 1024.0, before_kib / 1024.0, cpu_percent, idle_seconds);
    for (auto const& id : ids)
        (void)state.close_session(id);
    // The closed shells need the main loop while they end. Waiting here, for at most 10 s, keeps
    // their end out of the runs that follow and lets `state` outlive them.
    run_main_loop_until([&] { return state.ending_child_count() == 0; }, 10s);
}

}

int main()
{
    if (!std::getenv("SESSION_BENCH_LOG")) {
        // The duplicate must be made before descriptor 1 is redirected, or the figures would go to
        // /dev/null as well.
        figures = ::fdopen(::dup(STDOUT_FILENO), "w");
        int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, STDOUT_FILENO);
        ::close(null_fd);
    }
    // A write to a socket whose other end has closed then fails with an error instead of killing
    // the program.
    std::signal(SIGPIPE, SIG_IGN);
    // With line buffering each figure shows as soon as it is known, also when the output is a pipe
    // or a file.
    std::setvbuf(figures, nullptr, _IOLBF, 0);

    // Idle first, before the throughput runs have grown the heap.
    idle_figures();

    // The process id keeps two benches running at once from sharing a payload or removing each
    // other's.
    auto folder = std::filesystem::temp_directory_path() / ("session-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto payload = folder / "payload.txt";
    write_payload(payload);

    std::vector<double> raw_throughput;
    auto bridge = bridge_figures(payload, raw_throughput);
    auto raw_echo = raw_echo_us();
    std::filesystem::remove_all(folder);

    double raw_mb = median(raw_throughput);
    double bridge_mb = median(bridge.throughput_mb_per_s);
    std::fprintf(figures, "throughput, %.0f MB mixed output (median of %d): raw PTY %.1f MB/s, session -> WebSocket client %.1f MB/s, ratio %.2f (goal >= 0.8)\n",
        PAYLOAD_BYTES / 1e6, RUNS, raw_mb, bridge_mb, bridge_mb / raw_mb);
    std::fprintf(figures, "CPU per 50 MB: raw PTY reader %.2f s; core (reader + main thread, the client thread excluded) %.2f s\n",
        bridge.raw_cpu_seconds / RUNS, bridge.core_cpu_seconds / RUNS);
    double raw_p50 = median(raw_echo), raw_p99 = percentile(raw_echo, 0.99);
    double bridge_p50 = median(bridge.echo_us), bridge_p99 = percentile(bridge.echo_us, 0.99);
    std::fprintf(figures, "echo round trip over %d keys: raw PTY p50 %.0f us p99 %.0f us; session over WebSocket p50 %.0f us p99 %.0f us; ratio p50 %.2f (goal <= 2), p99 %.2f (goal p99 <= 500 us)\n",
        ECHOES, raw_p50, raw_p99, bridge_p50, bridge_p99, bridge_p50 / raw_p50, bridge_p99 / raw_p99);
    return 0;
}
