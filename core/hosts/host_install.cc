/*
 * Installs a server program on a remote host in two ssh runs, the second started from the first
 * one's answer. The first asks for the host's machine and C library, and that text is parsed and
 * compared with our own platform. Only a match starts the second run, which feeds the program's
 * bytes to a shell script and reads back the installed path. Both runs report through one shared
 * callback.
 */
#include "hosts/host_install.h"

#include "base/main_loop.h"
#include "hosts/ssh_run.h"

#include <fstream>
#include <gnu/libc-version.h>
#include <memory>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// One line: the machine, and the C library as getconf names it ("glibc 2.36").
constexpr char platform_command[] = "uname -m; getconf GNU_LIBC_VERSION 2>/dev/null || echo unknown";
// Run by sh whatever the user's login shell is; written in place beside its
// name and renamed only once it starts.
constexpr char install_command[]
    = "sh -c 'set -e; d=\"$HOME/.local/bin\"; mkdir -p \"$d\"; t=\"$d/.tessaloom-server.$$\"; trap \"rm -f \\\"$t\\\"\" EXIT; "
      "cat > \"$t\"; chmod 755 \"$t\"; \"$t\" --version > /dev/null; mv -f \"$t\" \"$d/tessaloom-server\"; trap - EXIT; "
      "echo \"$d/tessaloom-server\"'";

// Gives the numbers after the first dash: "glibc-2.36" becomes {2, 36}. A missing dash or a
// malformed part gives an empty list, which runs_on takes as no match. The six-digit limit keeps
// std::stoi within range.
std::vector<int> version_numbers(std::string_view libc)
{
    std::vector<int> numbers;
    auto dash = libc.find('-');
    if (dash == std::string_view::npos)
        return numbers;
    std::istringstream parts { std::string(libc.substr(dash + 1)) };
    std::string part;
    while (std::getline(parts, part, '.')) {
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos || part.size() > 6)
            return {};
        numbers.push_back(std::stoi(part));
    }
    return numbers;
}

Platform read_platform(std::string const& output)
{
    std::istringstream lines { output };
    Platform platform;
    std::getline(lines, platform.machine);
    std::string libc;
    std::getline(lines, libc);
    // The space becomes a dash, so "glibc 2.36" compares in the same form as local_platform's
    // "glibc-2.36".
    if (libc.starts_with("glibc "))
        platform.libc = "glibc-" + libc.substr(6);
    else
        platform.libc = "unknown";
    return platform;
}

std::string describe(Platform const& platform)
{
    return platform.machine + " with " + (platform.libc == "unknown" ? std::string("an unknown C library") : platform.libc);
}

}

Platform local_platform()
{
    utsname names {};
    ::uname(&names);
    return { names.machine, std::string("glibc-") + gnu_get_libc_version() };
}

std::string server_beside_this_program()
{
    std::string path(4096, '\0');
    auto length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0)
        return "tessaloom-server";
    // readlink adds no terminating null; its result is the only sign of where the path ends.
    path.resize(static_cast<std::size_t>(length));
    // Keeps the slash: "/opt/bin/app" gives "/opt/bin/" plus the server's name.
    return path.substr(0, path.rfind('/') + 1) + "tessaloom-server";
}

bool runs_on(Platform const& ours, Platform const& theirs)
{
    if (ours.machine != theirs.machine || !ours.libc.starts_with("glibc-") || !theirs.libc.starts_with("glibc-"))
        return false;
    auto needed = version_numbers(ours.libc);
    auto found = version_numbers(theirs.libc);
    // Vectors compare number by number, so 2.36 counts as newer than 2.4, which a text comparison
    // would get wrong.
    return !needed.empty() && !found.empty() && found >= needed;
}

void install_host_server(std::string const& host, std::string const& local_server, Platform const& ours,
    std::function<void(Result<std::string>)> done)
{
    auto shared_done = std::make_shared<std::function<void(Result<std::string>)>>(std::move(done));
    std::ifstream file(local_server, std::ios::binary);
    std::ostringstream bytes;
    if (file)
        bytes << file.rdbuf();
    // Posted rather than called, so `done` runs after this function has returned even when the
    // failure is known at once.
    if (!file || bytes.str().empty()) {
        post_to_main_loop([shared_done, local_server] {
            (*shared_done)(Error { "this Loomdeck has no server to copy: " + local_server + " cannot be read" });
        });
        return;
    }
    ssh_run(host, platform_command, {}, [host, ours, shared_done, server = bytes.str()](Result<SshOutput> looked) {
        if (!looked)
            return (*shared_done)(looked.release_error());
        // A host without that getconf name still exits 0 through the echo, so it is refused by
        // runs_on and not reported as unreachable.
        if (looked->exit_code != 0)
            return (*shared_done)(Error { "cannot reach " + host + ": " + looked->last_error_line() });
        auto theirs = read_platform(looked->out);
        if (!runs_on(ours, theirs))
            return (*shared_done)(Error { host + " is " + describe(theirs) + "; this Loomdeck's server is for " + describe(ours) });
        ssh_run(host, install_command, server, [host, shared_done](Result<SshOutput> installed) {
            if (!installed)
                return (*shared_done)(installed.release_error());
            // ssh exits with 255 for its own failures; other statuses come from the script on the
            // host.
            if (installed->exit_code == 255)
                return (*shared_done)(Error { "cannot reach " + host + ": " + installed->last_error_line() });
            // The path is the last line the script prints. Trailing line ends go first, then
            // everything up to the last newline left, so output from a login script before it is
            // dropped.
            std::string path = installed->out;
            while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
                path.pop_back();
            if (installed->exit_code != 0 || path.empty())
                return (*shared_done)(Error { "tessaloom-server could not be installed on " + host + ": " + installed->last_error_line() });
            (*shared_done)(path.substr(path.rfind('\n') == std::string::npos ? 0 : path.rfind('\n') + 1));
        });
    });
}
