// Copying the server to a host, through the real ssh to a throwaway sshd
// whose sessions have a home folder of the test's own.

#include "base/main_loop.h"
#include "hosts/host_install.h"
#include "testing/ssh_server.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// Each test gets its own ssh server, reached under the name "testhost" because TESSALOOM_SSH names
// that server's ssh program. Where no such server can run, the tests are skipped rather than
// failed.
class HostInstall : public testing::Test {
protected:
    void SetUp() override
    {
        if (auto reason = SshServer::unavailable())
            GTEST_SKIP() << *reason;
        m_server = SshServer::start();
        ASSERT_TRUE(m_server);
        m_environment.set("TESSALOOM_SSH", m_server->ssh_program());
    }

    // Makes the asynchronous install look synchronous: the main loop runs until the callback has
    // stored an answer, or for 30 seconds at most.
    Result<std::string> install(std::string const& local_server, Platform const& ours)
    {
        std::optional<Result<std::string>> answer;
        install_host_server("testhost", local_server, ours, [&answer](Result<std::string> path) { answer = std::move(path); });
        EXPECT_TRUE(run_main_loop_until([&] { return answer.has_value(); }, 30s));
        return answer ? *answer : Result<std::string>(Error { "no answer" });
    }

    static std::string contents(std::string const& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    ScopedEnvironment m_environment;
    std::unique_ptr<SshServer> m_server;
};

TEST_F(HostInstall, CopiesAServerThatStartsAndKeepsTheOldOneWhenTheNewOneDoesNot)
{
    auto installed = m_server->remote_home() + "/.local/bin/tessaloom-server";
    // The script ignores its arguments and exits 0, which is enough to pass the --version check on
    // the host.
    auto good = m_server->write_script("good-server", "#!/bin/sh\necho 'tessaloom-server 0.1.0'\n");
    auto path = install(good, local_platform());
    ASSERT_TRUE(path) << path.error().text;
    EXPECT_EQ(*path, installed);
    EXPECT_EQ(contents(installed), contents(good));
    struct stat status {};
    ASSERT_EQ(::stat(installed.c_str(), &status), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions set by the
    // script's chmod.
    EXPECT_EQ(status.st_mode & 0777, 0755u);

    // Status 127 on --version stops the install script at that step, because of its set -e, so the
    // rename over the good copy is never reached.
    auto broken = m_server->write_script("broken-server", "#!/bin/sh\necho 'libfoo.so.1: cannot open shared object file' >&2\nexit 127\n");
    auto refused = install(broken, local_platform());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "tessaloom-server could not be installed on testhost: libfoo.so.1: cannot open shared object file");
    EXPECT_EQ(contents(installed), contents(good));
    // A single name in the folder shows that the exit trap removed the temporary copy of the
    // refused server.
    EXPECT_EQ(names_in(m_server->remote_home() + "/.local/bin"), std::set<std::string> { "tessaloom-server" });
}

TEST_F(HostInstall, RefusesAHostOfAnotherMachineOrOlderCLibraryBeforeCopying)
{
    auto good = m_server->write_script("good-server", "#!/bin/sh\necho 'tessaloom-server 0.1.0'\n");
    auto theirs = local_platform();
    // The machine name differs from the host's, so runs_on refuses before it looks at version
    // numbers.
    auto refused = install(good, { "sparc64", "glibc-9.99" });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text,
        "testhost is " + theirs.machine + " with " + theirs.libc + "; this Loomdeck's server is for sparc64 with glibc-9.99");
    // The install script's first act is to create ~/.local/bin, so a missing ~/.local proves it
    // was not run.
    EXPECT_FALSE(std::filesystem::exists(m_server->remote_home() + "/.local"));
    // An unreadable local file is reported before any ssh starts, so the message names the file
    // and not the host.
    auto missing = install(m_server->remote_home() + "/no-such-server", local_platform());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "this Loomdeck has no server to copy: " + m_server->remote_home() + "/no-such-server cannot be read");
}

}
