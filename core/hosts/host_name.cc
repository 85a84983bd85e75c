/*
 * Checks a host name typed by the user and splits it into an ssh destination and an optional port.
 * Length and characters are tested on the whole text first, then the port is cut off, and the user
 * and host are checked on what remains. The first rule broken decides the error.
 */
#include "hosts/host_name.h"

#include <algorithm>

namespace {

constexpr std::size_t longest_name = 255;
constexpr std::string_view special_characters = "'\"`$;&|<>(){}*?![]#\\";

Error not_a_host(std::string_view name, std::string_view why)
{
    return Error { std::string(name) + " is not a host name: " + std::string(why) };
}

}

Result<HostAddress> parse_host_name(std::string_view name)
{
    if (name.empty())
        return Error { "a host name must not be empty" };
    if (name.size() > longest_name)
        return not_a_host(name.substr(0, 40), "longer than 255 characters");
    // As unsigned char, bytes from 0x80 up are not below the space, so UTF-8 names pass this test.
    for (unsigned char c : name) {
        if (c <= ' ' || c == 0x7f)
            return not_a_host(name, "it holds a space or a control character");
        if (special_characters.find(static_cast<char>(c)) != std::string_view::npos)
            return not_a_host(name, std::string("the character ") + static_cast<char>(c) + " is not allowed");
    }
    if (name.starts_with('-'))
        return not_a_host(name, "it starts with -");

    HostAddress address { std::string(name), std::nullopt };
    // One colon separates a port; more than one is an IPv6 address.
    if (std::count(name.begin(), name.end(), ':') == 1) {
        auto colon = name.find(':');
        auto port = name.substr(colon + 1);
        // The length and digit tests come first, so std::stoul only sees one to five digits and
        // cannot throw.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos
            || std::stoul(std::string(port)) == 0 || std::stoul(std::string(port)) > 65535)
            return not_a_host(name, "the port must be a number from 1 to 65535");
        address.destination = std::string(name.substr(0, colon));
        address.port = static_cast<unsigned>(std::stoul(std::string(port)));
    }
    // The last @ ends the user part, so a@b@c has the host c.
    auto at = address.destination.rfind('@');
    auto host = at == std::string::npos ? std::string_view(address.destination) : std::string_view(address.destination).substr(at + 1);
    if (host.empty())
        return not_a_host(name, "the host is missing");
    if (at == 0)
        return not_a_host(name, "the user before @ is missing");
    if (host.starts_with('-'))
        return not_a_host(name, "the host starts with -");
    return address;
}
