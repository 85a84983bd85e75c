/*
 * Tests the path from a host name to a running server: parsing the name, building the ssh
 * arguments, listing aliases from the ssh config, reading the hello line and judging whether a
 * local copy runs on the remote machine. Most tests walk a table of inputs and expected results,
 * so a new rule usually needs just another row.
 */
#include "hosts/host_install.h"
#include "hosts/host_name.h"
#include "hosts/server_hello.h"
#include "hosts/ssh_command.h"
#include "hosts/ssh_config_hosts.h"
#include "testing/case_name.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// One row for parse_host_name(). A non-empty error makes the test expect a refusal with exactly
// that text, and destination and port are then not looked at.
struct NameCase {
    char const* behaviour;
    std::string name;
    std::string destination; // Empty when an error is expected.
    std::optional<unsigned> port;
    std::string error;
};

// Several rows sit just past a limit: port 65536 is one above the highest allowed, and 256 letters
// are one more than the longest name, whose error quotes only the first 40. The two rows with
// -oProxyCommand=x reach different checks, one on the whole name and one on the part after the @.
NameCase const name_cases[] = {
    { "an alias", "build", "build", std::nullopt, "" },
    { "a user and a host", "me@build.example.org", "me@build.example.org", std::nullopt, "" },
    { "a port", "me@10.0.0.2:2222", "me@10.0.0.2", 2222, "" },
    { "an IPv6 address keeps its colons", "fe80::1", "fe80::1", std::nullopt, "" },
    { "an option smuggled in as a name", "-oProxyCommand=x", "", std::nullopt, "-oProxyCommand=x is not a host name: it starts with -" },
    { "an option behind the user", "me@-oProxyCommand=x", "", std::nullopt, "me@-oProxyCommand=x is not a host name: the host starts with -" },
    { "a command substitution", "build$(reboot)", "", std::nullopt, "build$(reboot) is not a host name: the character $ is not allowed" },
    { "a second command", "build;reboot", "", std::nullopt, "build;reboot is not a host name: the character ; is not allowed" },
    { "a space", "build host", "", std::nullopt, "build host is not a host name: it holds a space or a control character" },
    { "a line break", "build\nhost", "", std::nullopt, "build\nhost is not a host name: it holds a space or a control character" },
    { "a pattern", "build*", "", std::nullopt, "build* is not a host name: the character * is not allowed" },
    { "a port that is no number", "build:ssh", "", std::nullopt, "build:ssh is not a host name: the port must be a number from 1 to 65535" },
    { "a port out of range", "build:65536", "", std::nullopt, "build:65536 is not a host name: the port must be a number from 1 to 65535" },
    { "no host behind the user", "me@", "", std::nullopt, "me@ is not a host name: the host is missing" },
    { "no user before the @", "@build", "", std::nullopt, "@build is not a host name: the user before @ is missing" },
    { "nothing", "", "", std::nullopt, "a host name must not be empty" },
    { "too long", std::string(256, 'a'), "", std::nullopt, std::string(40, 'a') + " is not a host name: longer than 255 characters" },
};

class HostName : public testing::TestWithParam<NameCase> { };

TEST_P(HostName, IsReadOrRefusedWithItsReason)
{
    auto const& test = GetParam();
    auto address = parse_host_name(test.name);
    if (!test.error.empty()) {
        // ASSERT leaves the test here, so error() is not read from a result that holds an address.
        ASSERT_FALSE(address.has_value());
        EXPECT_EQ(address.error().text, test.error);
        return;
    }
    ASSERT_TRUE(address.has_value()) << address.error().text;
    EXPECT_EQ(address->destination, test.destination);
    EXPECT_EQ(address->port, test.port);
}

// The behaviour text names each case, so a failure shows which rule broke and not just an index.
INSTANTIATE_TEST_SUITE_P(Cases, HostName, testing::ValuesIn(name_cases), [](auto const& info) { return case_name(info.param.behaviour); });

TEST(HostSshArguments, NeverLetTheNameOrTheCommandBecomeOptions)
{
    struct ArgumentCase {
        char const* name;
        std::optional<std::string> program;
        std::vector<std::string> arguments;
    };
    ArgumentCase const cases[] = {
        { "build", std::nullopt,
            { "ssh", "-T", "-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=3", "--", "build", "tessaloom-server --stdio" } },
        { "me@build:2222", std::nullopt,
            { "ssh", "-T", "-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=3", "-p", "2222", "--", "me@build",
                "tessaloom-server --stdio" } },
        { "build", "/opt/ssh-wrapper",
            { "/opt/ssh-wrapper", "-T", "-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=3", "--", "build",
                "tessaloom-server --stdio" } },
        { "build", "", // An empty TESSALOOM_SSH counts as none.
            { "ssh", "-T", "-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=3", "--", "build", "tessaloom-server --stdio" } },
    };
    for (auto const& test : cases) {
        ScopedEnvironment environment;
        // The variable is assigned even in cases without a program, since a value from the
        // developer's own environment would otherwise change the first argument.
        environment.assign("TESSALOOM_SSH", test.program);
        auto address = parse_host_name(test.name);
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(ssh_arguments(*address, default_remote_command), test.arguments) << test.name;
    }
}

TEST(HostSshConfig, ListsEveryAliasOnceWithoutPatterns)
{
    // Each line tries one rule: a comment that mentions aliases, two aliases on one line, a
    // pattern and a negation, = as separator, an upper-case keyword with a quoted alias, a repeat,
    // other keywords, a name that parse_host_name() refuses, and tabs as blanks. The = inside
    // -oProxyCommand=x does not split it, because only the one after the keyword does.
    auto config = R"(# Loomdeck should list build, build-arm, gpu and backup.
Host build build-arm
    HostName 10.0.0.2
    User me
Host *.internal !bastion
  ProxyJump bastion
host=gpu
HOST "backup"
Host build
Match host foo
Include ~/.ssh/config.d/*
Host -oProxyCommand=x
	Host	tabbed
)";
    EXPECT_EQ(ssh_config_hosts(config), (std::vector<std::string> { "build", "build-arm", "gpu", "backup", "tabbed" }));
}

TEST(HostSshConfig, ReadsTheUsersOwnFileAndNothingWhenThereIsNone)
{
    TempFolder home(TempFolder::Home::Inside);
    EXPECT_TRUE(read_user_ssh_config_hosts().empty());
    // The CRLF endings matter: a carriage return left on devbox would count as a control
    // character, and the alias would be refused.
    home.write("home/.ssh/config", "Host devbox\r\n  HostName 10.1.1.1\r\n");
    EXPECT_EQ(read_user_ssh_config_hosts(), std::vector<std::string> { "devbox" });
}

TEST(HostHello, IsReadFromItsLineAndOtherLinesAreNotHellos)
{
    auto hello = read_server_hello("loomdeck-server 1 x86_64 glibc-2.36\r");
    // Two layers are checked: the optional says whether the line is a hello at all, the Result
    // inside whether it could be read.
    ASSERT_TRUE(hello && *hello);
    EXPECT_EQ((*hello)->version, 1);
    EXPECT_EQ((*hello)->machine, "x86_64");
    EXPECT_EQ((*hello)->libc, "glibc-2.36");
    EXPECT_FALSE(read_server_hello("Welcome to build!").has_value());
    auto broken = read_server_hello("loomdeck-server one x86_64");
    ASSERT_TRUE(broken && !*broken);
    EXPECT_EQ(broken->error().text, "the server's hello line cannot be read: loomdeck-server one x86_64");
}

TEST(HostInstallPlatform, ACopyRunsOnTheSameMachineWithAnEqualOrNewerCLibrary)
{
    struct PlatformCase {
        Platform theirs;
        bool runs;
    };
    Platform ours { "x86_64", "glibc-2.36" };
    // Versions compare number by number, not as text or decimals: 2.4 is older than 2.36 because 4
    // is less than 36, and 3.1 is newer because its first number is higher. Another machine type
    // or a library without a readable version is a no.
    PlatformCase const cases[] = {
        { { "x86_64", "glibc-2.36" }, true },
        { { "x86_64", "glibc-2.40" }, true },
        { { "x86_64", "glibc-3.1" }, true },
        { { "x86_64", "glibc-2.31" }, false },
        { { "x86_64", "glibc-2.4" }, false },
        { { "aarch64", "glibc-2.36" }, false },
        { { "x86_64", "unknown" }, false },
    };
    for (auto const& test : cases)
        EXPECT_EQ(runs_on(ours, test.theirs), test.runs) << test.theirs.machine << " " << test.theirs.libc;
    // This ties the test to systems whose C library is glibc.
    EXPECT_TRUE(local_platform().libc.starts_with("glibc-"));
}

}
