/*
 * Runs a real sshd on the loopback address, with new keys and its own configuration in a temporary
 * folder. unavailable checks for the programs that start relies on, so it belongs before it. start
 * writes the keys and files, spawns sshd and returns once a connection is accepted, or records a
 * test failure and returns null. m_pid says whether there is a process to end: the destructor
 * signals it only when it is above zero.
 */
#include "testing/ssh_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr char sshd_path[] = "/usr/sbin/sshd";

// Binding to port 0 makes the kernel pick an unused port; getsockname then tells which, and
// closing the socket lets sshd bind to it.
unsigned free_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A completed TCP connection is enough: no SSH exchange takes place.
bool accepts(unsigned port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Gives the raw status from system(), not an exit code, so callers only compare it with 0, which
// means the command ran and succeeded.
int run(std::string const& command)
{
    return std::system(command.c_str());
}

}

// Returns the first reason found why the server cannot run, or nothing. It may also create
// /run/sshd on the way.
std::optional<std::string> SshServer::unavailable()
{
    if (::access(sshd_path, X_OK) != 0)
        return std::string("no ") + sshd_path + " (apt-get install openssh-server)";
    if (run("command -v ssh > /dev/null && command -v ssh-keygen > /dev/null") != 0)
        return "no ssh or ssh-keygen (apt-get install openssh-client)";
    // sshd insists on its privilege separation folder.
    if (::access("/run/sshd", F_OK) != 0 && ::mkdir("/run/sshd", 0755) != 0)
        return "/run/sshd is missing and cannot be made";
    return std::nullopt;
}

std::unique_ptr<SshServer> SshServer::start()
{
    std::unique_ptr<SshServer> server(new SshServer());
    auto const& folder = server->m_folder;
    auto dir = folder.path().string();
    passwd const* account = ::getpwuid(::getuid());
    EXPECT_NE(account, nullptr);
    if (!account)
        return nullptr;
    server->m_user = account->pw_name;
    for (auto const* key : { "host_key", "client_key", "refused_key" }) {
        if (run("ssh-keygen -q -t ed25519 -N '' -C loomdeck-test -f '" + dir + "/" + key + "' > /dev/null") != 0) {
            ADD_FAILURE() << "ssh-keygen failed";
            return nullptr;
        }
    }
    // Only client_key is authorised. refused_key is a sound key that the server does not know, so
    // refusedhost reaches the same sshd and is turned down.
    if (run("cp '" + dir + "/client_key.pub' '" + dir + "/authorized_keys'") != 0) {
        ADD_FAILURE() << "cannot copy the client key";
        return nullptr;
    }
    // Chosen before the files are written, because the server's and the client's configuration
    // both name it.
    server->m_port = free_port();
    auto port = std::to_string(server->m_port);
    // StrictModes no stops sshd from rejecting authorized_keys over the modes of the folders above
    // it. SetEnv gives sessions remote-home as HOME in place of the account's own folder.
    folder.write("sshd_config",
        "Port " + port + "\nListenAddress 127.0.0.1\nHostKey " + dir + "/host_key\nPidFile none\n"
        "AuthorizedKeysFile " + dir + "/authorized_keys\nStrictModes no\nUsePAM no\nPermitRootLogin yes\n"
        "PubkeyAuthentication yes\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
        "PrintMotd no\nPrintLastLog no\nLogLevel ERROR\nMaxStartups 50\nMaxSessions 50\nSetEnv HOME=" + dir + "/remote-home\n");
    folder.make_folder("remote-home");
    std::string client;
    // BatchMode makes ssh fail where it would otherwise prompt and hang the test. IdentitiesOnly
    // keeps an agent's keys from being offered in addition to the one named.
    for (auto const& [alias, key] : { std::pair { "testhost", "client_key" }, std::pair { "refusedhost", "refused_key" } })
        client += std::string("Host ") + alias + "\n  HostName 127.0.0.1\n  Port " + port + "\n  User " + server->m_user
            + "\n  IdentityFile " + dir + "/" + key + "\n  IdentitiesOnly yes\n  UserKnownHostsFile /dev/null\n"
              "  StrictHostKeyChecking no\n  BatchMode yes\n  LogLevel ERROR\n";
    folder.write("ssh_config", client);
    folder.write("ssh", "#!/bin/sh\nexec ssh -F '" + dir + "/ssh_config' \"$@\"\n");
    ::chmod((dir + "/ssh").c_str(), 0755);

    std::string config = dir + "/sshd_config";
    // -D keeps sshd in the foreground, so the spawned pid remains the server's and can be waited
    // for. -e logs to standard error, which is sent to sshd.log below.
    char const* argv[] = { sshd_path, "-D", "-e", "-f", config.c_str(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, sshd_path, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so strerror gets that and not errno.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start sshd: " << std::strerror(spawned);
        return nullptr;
    }
    server->m_pid = pid;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepts(server->m_port)) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // The child has just been reaped and its pid may be reused, so the destructor must not
            // signal it.
            server->m_pid = -1;
            ADD_FAILURE() << "sshd ended at once; see " << dir << "/sshd.log";
            return nullptr;
        }
        // m_pid is still set on this path, so dropping `server` ends the sshd that never answered.
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "sshd does not accept connections";
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return server;
}

SshServer::~SshServer()
{
    // The wait reaps the child and holds back the removal of m_folder until sshd has gone, as
    // members are destroyed after this body.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::string SshServer::write_script(std::string const& name, std::string const& text) const
{
    auto path = m_folder.write(name, text);
    ::chmod(path.c_str(), 0755);
    return path.string();
}
