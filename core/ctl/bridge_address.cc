/*
 * Takes a bridge URL apart by hand into host, port and token, and refuses a host that is not one
 * of three loopback spellings. Each check returns at once with its own message, so a URL with
 * several mistakes reports only the first one met. The token is looked for last, after host and
 * port have passed.
 */
#include "ctl/bridge_address.h"
#include "base/glib_ptr.h"

#include <glib.h>

namespace {

std::string const URL_FORM = "expected http://127.0.0.1:PORT/?token=TOKEN, as `tessaloom --serve` prints it";

}

Result<BridgeAddress> parse_bridge_url(std::string const& url)
{
    std::string rest;
    for (auto const* scheme : { "http://", "ws://" }) {
        if (url.starts_with(scheme))
            rest = url.substr(std::string(scheme).size());
    }
    if (rest.empty())
        return Error { "bad URL " + url + ": " + URL_FORM };
    auto authority_end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, authority_end);
    auto query_start = rest.find('?');
    std::string query = query_start == std::string::npos ? "" : rest.substr(query_start + 1);
    // The fragment goes first, or "token=a%2Fb#top" would give a token ending in "#top".
    query = query.substr(0, query.find('#'));

    BridgeAddress address;
    // The last colon, since an IPv6 host has its own: "[::1]:80" splits into "[::1]" and "80".
    auto colon = authority.rfind(':');
    if (colon == std::string::npos || colon + 1 == authority.size())
        return Error { "bad URL " + url + ": no port; " + URL_FORM };
    address.host = authority.substr(0, colon);
    if (address.host != "127.0.0.1" && address.host != "localhost" && address.host != "[::1]")
        return Error { "bad URL " + url + ": the host must be 127.0.0.1, localhost or [::1] (reach another machine through ssh -L)" };
    auto port_text = authority.substr(colon + 1);
    // Five digits at most keep stoul from overflowing; 70000 still passes here and fails the range
    // check below.
    if (port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos)
        return Error { "bad URL " + url + ": the port must be a number from 1 to 65535" };
    address.port = static_cast<unsigned>(std::stoul(port_text));
    if (address.port == 0 || address.port > 65535)
        return Error { "bad URL " + url + ": the port must be a number from 1 to 65535" };

    std::size_t start = 0;
    while (start <= query.size()) {
        auto end = query.find('&', start);
        auto parameter = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A repeated token overwrites the one before it, so the last one counts.
        if (parameter.starts_with("token=")) {
            GCharPtr decoded(g_uri_unescape_string(parameter.c_str() + 6, nullptr));
            if (!decoded)
                return Error { "bad URL " + url + ": the token is not properly percent-encoded" };
            address.token = decoded.get();
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (address.token.empty())
        return Error { "bad URL " + url + ": no token; " + URL_FORM };
    return address;
}
