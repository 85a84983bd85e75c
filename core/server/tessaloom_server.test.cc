// tessaloom-server as ssh and Loomdeck use it: the built executable in a
// temporary runtime folder, spoken to through its standard input and output
// (--stdio) or its socket (the daemon), with the bridge protocol's own
// frames. This process is a subreaper while a test runs, so the daemons that
// --stdio starts become its children and every one is ended by its pid.

#include "base/glib_ptr.h"
#include "bridge/websocket_codec.h"
#include "server/server_folder.h"
#include "testing/temp_folder.h"

#include <fcntl.h>
#include <deque>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <regex>
#include <sstream>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>

#ifndef TESSALOOM_SERVER_BIN
#    error "the build passes the path of the tessaloom-server it built"
#endif

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A run of the executable with pipes on its standard streams.
class ServerProcess {
public:
    // The pipes are close-on-exec, but dup2 leaves that flag off its copies, so the child keeps
    // just descriptors 0, 1 and 2 of them. If it also kept the write end of its own standard
    // input, close_stdin() would never show it an end of input. This side closes the child's ends
    // after the spawn for the same reason: reads here then end when the last writer is gone.
    explicit ServerProcess(std::vector<std::string> arguments)
    {
        int in[2], out[2], err[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // The program's name goes in before the pointers are taken: inserting moves the strings,
        // and pointers taken earlier would dangle.
        arguments.insert(arguments.begin(), TESSALOOM_SERVER_BIN);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&m_pid, TESSALOOM_SERVER_BIN, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        m_stdin = UniqueFd(in[1]);
        m_stdout = UniqueFd(out[0]);
        m_stderr = UniqueFd(err[0]);
    }
    // A process that wait() has already reaped is left alone, since its pid may by now belong to
    // another one.
    ~ServerProcess()
    {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t pid() const { return m_pid; }
    // ASSERT_GT leaves this function only; the calling test goes on with a failure recorded.
    void write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t n = ::write(m_stdin.get(), bytes.data(), bytes.size());
            ASSERT_GT(n, 0);
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void close_stdin() { m_stdin.reset(); }
    int stdout_fd() const { return m_stdout.get(); }

    // Standard output's first line, within `timeout`.
    std::string read_line(std::chrono::milliseconds timeout = 10s)
    {
        // Reads a single byte at a time so that nothing behind the newline is taken: those bytes
        // belong to whoever reads stdout_fd() next, such as a BridgePeer.
        std::string line;
        char byte;
        auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            pollfd readable { m_stdout.get(), POLLIN, 0 };
            // Waits in slices of 100 ms so that the deadline is looked at again while nothing
            // comes.
            if (::poll(&readable, 1, 100) <= 0)
                continue;
            // At the end of the stream the line is whatever came before it, so a process that
            // ended without output gives an empty string.
            if (::read(m_stdout.get(), &byte, 1) != 1)
                break;
            line += byte;
            if (byte == '\n')
                break;
        }
        return line;
    }

    // The exit status, once it has ended within `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout = 10s)
    {
        auto deadline = Clock::now() + timeout;
        while (!m_status && Clock::now() < deadline) {
            int status = 0;
            // The status is kept as waitpid gives it, not as an exit code: an exit with 1 is
            // stored as 1 << 8, that is 256.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = status;
            else
                std::this_thread::sleep_for(10ms);
        }
        return m_status;
    }

    // Reads to the end of the stream and so blocks while any process still holds the write end; it
    // suits a process that has ended.
    std::string read_stderr()
    {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_stderr.get(), buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    pid_t m_pid = 0;
    // Empty until the process is reaped. Once set, later calls of wait() answer it at once, since
    // a pid can be reaped only once.
    std::optional<int> m_status;
    UniqueFd m_stdin, m_stdout, m_stderr;
};

// The page's side of the bridge protocol over any pair of byte streams.
class BridgePeer {
public:
    // Sending is a callback and receiving a descriptor because the two differ for pipes and are
    // the same for a socket. The descriptor is borrowed: its owner must outlive the peer.
    BridgePeer(std::function<void(std::string_view)> send, int receive_fd)
        : m_send(std::move(send))
        , m_receive_fd(receive_fd)
    {
    }

    // Sends the upgrade as a page would through the local bridge; answers
    // the response's status line.
    std::string upgrade(std::string const& query)
    {
        m_send("GET /bridge" + query + " HTTP/1.1\r\nHost: 127.0.0.1:1421\r\nOrigin: http://127.0.0.1:1421\r\n"
            "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\n\r\n");
        std::string bytes;
        // The response may arrive in pieces, so it is collected until the blank line that ends its
        // headers.
        while (bytes.find("\r\n\r\n") == std::string::npos) {
            auto more = receive();
            if (!more)
                return "<no answer>";
            bytes += *more;
        }
        auto end = bytes.find("\r\n\r\n");
        // A read may also have brought the first frames after the headers. They go to the reader
        // here, since they will not come from the descriptor again; the 4 skips the "\r\n\r\n"
        // itself.
        m_reader.feed(std::string_view(bytes).substr(end + 4));
        return bytes.substr(0, bytes.find("\r\n"));
    }

    void send_command(int id, std::string const& command, nlohmann::json const& args)
    {
        std::string frame;
        // The WebSocket standard demands masked frames from a client; any mask will do, and a
        // fixed one makes each run send the same bytes.
        append_masked_websocket_frame(frame, WebSocketOpcode::Text,
            nlohmann::json { { "id", id }, { "cmd", command }, { "args", args } }.dump(), 0x5a17c0de);
        m_send(frame);
    }

    // Reads messages until `done` holds for one (which it returns), or none
    // comes for a while.
    std::optional<nlohmann::json> next_where(std::function<bool(nlohmann::json const&)> const& done)
    {
        // Messages already buffered are looked at before the descriptor is read: otherwise a reply
        // that arrived together with earlier bytes would sit unseen while receive() waits for
        // more. Messages ahead of the match are dropped, those behind it stay queued for the next
        // call.
        for (;;) {
            take_messages();
            while (!m_messages.empty()) {
                auto message = std::move(m_messages.front());
                m_messages.pop_front();
                if (done(message))
                    return message;
            }
            auto more = receive();
            if (!more)
                return std::nullopt;
            m_reader.feed(*more);
        }
    }

    nlohmann::json reply_to(int id)
    {
        auto reply = next_where([id](nlohmann::json const& message) { return message.value("id", -1) == id; });
        return reply.value_or(nlohmann::json { { "error", "no reply" } });
    }

private:
    // What arrives within a few seconds; nothing at the end of the stream or
    // when nothing came.
    std::optional<std::string> receive()
    {
        // The 10 s hold for one read and start again with the next, so next_where() can last
        // longer while unrelated messages keep coming.
        pollfd readable { m_receive_fd, POLLIN, 0 };
        if (::poll(&readable, 1, 10000) <= 0)
            return std::nullopt;
        char buffer[65536];
        ssize_t n = ::read(m_receive_fd, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }

    // Moves every message the reader can complete by now into m_messages; a frame that is still
    // partial waits in the reader for the next feed().
    void take_messages()
    {
        for (;;) {
            auto message = m_reader.next();
            if (!message || !*message)
                return;
            // Control frames such as ping and close carry no JSON, and parsing them would throw.
            if ((*message)->opcode != WebSocketOpcode::Text && (*message)->opcode != WebSocketOpcode::Binary)
                continue;
            auto parsed = nlohmann::json::parse((*message)->payload);
            // A frame holds one message or several packed as an array.
            if (parsed.is_array())
                for (auto& each : parsed)
                    m_messages.push_back(std::move(each));
            else
                m_messages.push_back(std::move(parsed));
        }
    }

    std::function<void(std::string_view)> m_send;
    int m_receive_fd;
    WebSocketReader m_reader { FrameSender::Server };
    std::deque<nlohmann::json> m_messages;
};

// Types a line into a new /bin/sh session and answers all its output up to
// the line's result. The shell sees `echo lo''om` and prints "loom", which
// the echo of the typed line does not contain.
std::string run_echo_in_a_session(BridgePeer& peer)
{
    // The two commands use the ids 1 and 2, by which their replies are told apart.
    peer.send_command(1, "create_session", { { "shell", "/bin/sh" } });
    auto created = peer.reply_to(1);
    // A failure is answered as text. It does not contain "loom\r\n", so the callers' check fails
    // and can print the reason.
    if (!created.contains("ok"))
        return "create_session: " + created.dump();
    std::string id = created["ok"]["id"];
    // "\r" is what the Enter key sends. On output the terminal turns the shell's "\n" into "\r\n",
    // which is why the result is looked for as "loom\r\n".
    peer.send_command(2, "write_session", { { "id", id }, { "data", "echo lo''om\r" } });
    std::string output;
    // One line may be split over several events, so the search runs over all output gathered so
    // far and not over the newest piece. The reply to the write passes through here too and is
    // ignored.
    peer.next_where([&](nlohmann::json const& message) {
        if (message.value("event", "") == "terminal:data" && message["payload"]["id"] == id)
            output += message["payload"]["data"].get<std::string>();
        return output.find("loom\r\n") != std::string::npos;
    });
    return output;
}

// Answers an invalid descriptor when nobody listens, so that a test can call it again and again
// while the daemon starts.
UniqueFd connect_unix(std::filesystem::path const& path)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address starts as zeros and the copy stops one byte short of its end, so the path is
    // always terminated. A path has to fit in that space, 107 bytes on Linux.
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        fd.reset();
    return fd;
}

// The condition is tried before the clock, so it runs at least once, and never again after it has
// held. That matters for conditions that reap a process, which can succeed only once.
bool wait_for(std::function<bool()> const& condition, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Gives each test its own runtime and configuration folders, so its daemons never meet the user's
// real one. The servers inherit both variables through environ, and a daemon can become our child
// only if the subreaper is set before its launcher ends; so all of this comes before the first
// ServerProcess.
class TessaloomServer : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        environment.set("XDG_RUNTIME_DIR", scratch.make_folder("runtime").string());
        environment.set("XDG_CONFIG_HOME", scratch.make_folder("config").string());
        ::chmod((scratch / "runtime").c_str(), 0700);
    }

    void TearDown() override
    {
        // Every daemon this test made is our child now: end each by its pid.
        for (pid_t daemon : daemon_pids()) {
            ::kill(daemon, SIGTERM);
            // The check itself reaps the daemon. One that ignores SIGTERM for 5 s is killed, and
            // the blocking wait then leaves no zombie to the next test.
            if (!wait_for([&] { return ::waitpid(daemon, nullptr, WNOHANG) == daemon; }, 5s)) {
                ::kill(daemon, SIGKILL);
                ::waitpid(daemon, nullptr, 0);
            }
        }
        // The shells of its terminals, which end on their hang-up.
        wait_for([] { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }, 2s);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    // Has to match the path that server_folder_path() derives from XDG_RUNTIME_DIR, or the tests
    // would look beside the folder in use.
    std::filesystem::path folder() const { return scratch / "runtime" / "loomdeck"; }

    // Our children that run the daemon.
    static std::vector<pid_t> daemon_pids()
    {
        std::vector<pid_t> found;
        for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
            auto name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            // The process may have ended since the listing; the line is then empty and the entry
            // is skipped below.
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // The program's name stands in parentheses and may itself hold spaces or a ')', so the
            // fields are counted from the last one. In "12 (a) b) S 7" what follows it is "S 7":
            // state S, parent 7.
            auto after_name = line.rfind(')');
            if (after_name == std::string::npos)
                continue;
            std::istringstream fields(line.substr(after_name + 2));
            char state;
            pid_t parent = 0;
            fields >> state >> parent;
            if (parent != ::getpid())
                continue;
            std::ifstream command_line(entry.path() / "cmdline");
            std::string arguments((std::istreambuf_iterator<char>(command_line)), {});
            // Arguments in cmdline each end with a zero byte; including it makes "--daemon" match
            // only at an argument's end. The cmdline of a zombie is empty, so a daemon that has
            // ended but is not yet reaped is not counted.
            if (arguments.find(std::string("--daemon") + '\0') != std::string::npos)
                found.push_back(std::stoi(name));
        }
        return found;
    }

    TempFolder scratch;
    ScopedEnvironment environment;
};

// Both clients are started before either is read, so they compete to start the daemon.
TEST_F(TessaloomServer, TwoClientsStartingAtOnceMakeOneDaemonAndBothSayHello)
{
    ServerProcess first({ "--stdio" });
    ServerProcess second({ "--stdio" });
    auto first_hello = first.read_line();
    auto second_hello = second.read_line();

    utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    // The machine's name comes from uname and the glibc version is left open, so the pattern fits
    // whatever computer runs the test.
    std::regex const hello("loomdeck-server 1 " + std::string(names.machine) + " glibc-[0-9]+\\.[0-9]+\n");
    EXPECT_TRUE(std::regex_match(first_hello, hello)) << first_hello << first.read_stderr();
    EXPECT_EQ(second_hello, first_hello);
    EXPECT_EQ(daemon_pids().size(), 1u);

    // lstat does not follow a link, so a symbolic link in either place would show its own mode and
    // fail. The mask 07777 drops the file type and keeps the permission bits with set-id and
    // sticky.
    struct stat info {};
    ASSERT_EQ(::lstat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat((folder() / "server.sock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // Each ends when its input does.
    first.close_stdin();
    second.close_stdin();
    EXPECT_EQ(first.wait(), std::optional(0));
    EXPECT_EQ(second.wait(), std::optional(0));
    EXPECT_EQ(daemon_pids().size(), 1u) << "the daemon outlives its clients";
}

TEST_F(TessaloomServer, CarriesTheBridgeProtocolThroughStandardInputAndOutput)
{
    ServerProcess link({ "--stdio" });
    ASSERT_TRUE(link.read_line().starts_with("loomdeck-server 1 "));
    // The peer uses the link by reference and borrows its descriptor, so the link has to be
    // declared first. It reads on exactly behind the hello line that read_line() took.
    BridgePeer peer([&](std::string_view bytes) { link.write(bytes); }, link.stdout_fd());
    ASSERT_EQ(peer.upgrade("?instance=page-1&ack=1&ack_frames=1&binary=1"), "HTTP/1.1 101 Switching Protocols");
    auto output = run_echo_in_a_session(peer);
    EXPECT_NE(output.find("loom\r\n"), std::string::npos) << output;

    // The session's shell is still running here: the link ends with its input all the same, and
    // TearDown ends the daemon.
    link.close_stdin();
    EXPECT_EQ(link.wait(), std::optional(0));
}

TEST_F(TessaloomServer, RefusesAFolderThatIsNotItsOwnWithWhatToDo)
{
    struct Case {
        char const* behaviour;
        // Puts the unsuitable folder, or what stands in its place, at the given path.
        std::function<void(std::filesystem::path const&)> make;
        std::string error;
        bool needs_root = false;
    };
    auto path = folder().string();
    Case const cases[] = {
        { "a symbolic link", [&](auto const& at) { std::filesystem::create_directory_symlink(scratch.make_folder("elsewhere"), at); },
            "the server folder " + path + " is a symbolic link; it must be a folder of your own (remove it, and it is made again)" },
        { "another user's", [](auto const& at) {
             // The mode is the right one, so the owner alone is the reason for the refusal.
             std::filesystem::create_directory(at);
             ::chmod(at.c_str(), 0700);
             ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         },
            "the server folder " + path + " belongs to uid 65534, not to you; another user may have put files in it (remove it, and it is made again)",
            true },
        { "open to the group", [](auto const& at) {
             // The mode of a new folder depends on the umask, so it is then set outright to 0770
             // and the message can name it exactly.
             std::filesystem::create_directory(at);
             ::chmod(at.c_str(), 0770);
         },
            "the server folder " + path + " has mode 0770; it must be 0700 (chmod 700 it, or remove it)" },
        { "a file", [&](auto const& at) { scratch.write("runtime/loomdeck", "x"); (void)at; },
            "the server folder " + path + " is not a folder (remove it, and it is made again)" },
    };
    for (auto const& test : cases) {
        if (test.needs_root && ::geteuid() != 0)
            continue; // Only root can give a folder away.
        // Clears what the case before left. A symbolic link is removed itself; its target is not
        // followed.
        std::filesystem::remove_all(folder());
        test.make(folder());
        ServerProcess link({ "--stdio" });
        // A refused start must leave standard output empty, for whoever waits there for a hello
        // line. The reason goes to standard error, and the exit code is 1, here in waitpid's form.
        EXPECT_EQ(link.read_line(2s), "") << test.behaviour;
        EXPECT_EQ(link.wait(), std::optional(1 << 8)) << test.behaviour;
        EXPECT_EQ(link.read_stderr(), "tessaloom-server: " + test.error + "\n") << test.behaviour;
        EXPECT_TRUE(daemon_pids().empty()) << test.behaviour;
    }
}

TEST_F(TessaloomServer, TheDaemonEndsOnceItHasHadNoConnectionAndNoTerminalForItsIdleTime)
{
    // Grace 2 s, idle 1 s: a detached terminal keeps it running past its
    // idle time, and once that terminal has gone the idle second ends it.
    ASSERT_TRUE(prepare_server_folder(folder()).has_value());
    ServerProcess daemon({ "--daemon", "--grace-seconds", "2", "--idle-exit-seconds", "1" });
    auto socket_path = folder() / "server.sock";
    // Each probe is a connection of its own that closes at once. The daemon's idle second may
    // start anew after it, so the real connection follows directly.
    ASSERT_TRUE(wait_for([&] { return connect_unix(socket_path).is_valid(); }, 10s)) << daemon.read_stderr();
    {
        auto connection = connect_unix(socket_path);
        int fd = connection.get();
        // MSG_NOSIGNAL turns a send to a closed socket into an error; without it SIGPIPE would end
        // the whole test program.
        BridgePeer peer([fd](std::string_view bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }, fd);
        ASSERT_EQ(peer.upgrade("?instance=page-1"), "HTTP/1.1 101 Switching Protocols");
            EXPECT_NE(run_echo_in_a_session(peer).find("loom\r\n"), std::string::npos);
        std::this_thread::sleep_for(1500ms); // Connected past the idle time.
        EXPECT_FALSE(daemon.wait(0ms)) << "it ended while connected";
    }
    // The block's end has closed the connection, so the terminal's grace runs from about here.
    auto disconnected = Clock::now();
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(daemon.wait(0ms)) << "it ended while a terminal waited for its page";
    auto status = daemon.wait(10s);
    ASSERT_TRUE(status.has_value()) << "it did not end";
    EXPECT_EQ(*status, 0);
    // Grace and idle time together take about 3 s. The bound of 2.5 s lies above the 2 s grace
    // alone, so ending straight after the grace would fail too, and it leaves half a second for
    // inexact timing.
    EXPECT_GE(Clock::now() - disconnected, 2500ms) << "it ended before the terminal's grace";
    EXPECT_FALSE(std::filesystem::exists(socket_path));
    std::ifstream log(folder() / "server.log");
    std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("no connection and no terminal for 1 s: ending"), std::string::npos) << text;
}

TEST(ServerFolderPath, IsInTheRuntimeFolderOnlyWhenThatIsOurs)
{
    TempFolder scratch;
    auto ours = scratch.make_folder("ours");
    // The fallback carries the uid, so that two users of one machine do not meet in the same
    // folder under /tmp.
    auto fallback = "/tmp/loomdeck-server-" + std::to_string(::geteuid());
    EXPECT_EQ(server_folder_path(ours.string(), ::geteuid()), ours / "loomdeck");
    EXPECT_EQ(server_folder_path(std::nullopt, ::geteuid()), fallback);
    EXPECT_EQ(server_folder_path("", ::geteuid()), fallback);
    EXPECT_EQ(server_folder_path("relative/path", ::geteuid()), fallback);
    EXPECT_EQ(server_folder_path((scratch / "missing").string(), ::geteuid()), fallback);
    // The folder exists but belongs to us, not to the uid asked for, so it is passed over and the
    // fallback is named after that other uid.
    EXPECT_EQ(server_folder_path(ours.string(), ::geteuid() + 1), "/tmp/loomdeck-server-" + std::to_string(::geteuid() + 1));
}

}
