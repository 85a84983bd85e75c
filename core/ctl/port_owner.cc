/*
 * Finds the user who listens on a TCP port by reading the kernel's IPv4 and IPv6 socket tables as
 * text, one table at a time, and lets a listener of another user in either table win over one of
 * the caller.
 */
#include "ctl/port_owner.h"

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

constexpr char const* LISTEN_STATE = "0A";

}

std::optional<uid_t> listener_uid_in_table(std::string_view table, unsigned port, uid_t preferred)
{
    std::optional<uid_t> found;
    std::istringstream lines { std::string(table) };
    std::string line;
    std::getline(lines, line); // The column names.
    while (std::getline(lines, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        auto colon = local.rfind(':');
        if (state != LISTEN_STATE || colon == std::string::npos)
            continue;
        unsigned long local_port = 0;
        try {
            // The port follows the colon in hexadecimal: "0100007F:1F90" gives 8080.
            local_port = std::stoul(local.substr(colon + 1), nullptr, 16);
        } catch (...) {
            continue;
        }
        if (local_port != port)
            continue;
        found = static_cast<uid_t>(uid);
        if (*found != preferred)
            return found;
    }
    return found;
}

std::optional<uid_t> loopback_listener_uid(unsigned port)
{
    std::optional<uid_t> found;
    for (char const* path : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        auto uid = listener_uid_in_table(text.str(), port, ::geteuid());
        // Returns at once, or the other table could cover the stranger with the caller's own uid.
        if (uid && *uid != ::geteuid())
            return uid;
        if (uid)
            found = uid;
    }
    return found;
}
