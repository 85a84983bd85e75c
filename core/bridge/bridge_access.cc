#include "bridge/bridge_access.h"

#include "base/glib_ptr.h"
#include "base/json.h"

#include <cstdlib>
#include <glib.h>
#include <sys/random.h>

std::string make_bridge_token(std::optional<std::string> const& fixed)
{
    if (fixed && !fixed->empty())
        return *fixed;
    unsigned char bytes[32];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n > 0)
            filled += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            std::abort(); // No CSPRNG means no safe token; refuse to run.
    }
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string token;
    for (auto byte : bytes) {
        token.push_back(hex_digits[byte >> 4]);
        token.push_back(hex_digits[byte & 0xf]);
    }
    return token;
}

bool tokens_equal(std::string_view given, std::string_view expected)
{
    // The length of the expected token is no secret (64 hex digits); its
    // content is, so every byte is compared whatever the earlier ones were.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto given_byte = i < given.size() ? given[i] : 0;
        difference |= static_cast<unsigned char>(given_byte ^ expected[i]);
    }
    return difference == 0;
}

bool is_loopback_host(std::string_view host, unsigned port)
{
    auto suffix = ":" + std::to_string(port);
    for (std::string_view name : { "127.0.0.1", "localhost", "[::1]" })
        if (host == std::string(name) + suffix)
            return true;
    return false;
}

bool is_bridge_upgrade_allowed(std::optional<std::string> const& token, std::string_view expected_token,
    std::optional<std::string> const& host, std::optional<std::string> const& origin, unsigned port)
{
    if (!token || !tokens_equal(*token, expected_token))
        return false;
    if (!host || !is_loopback_host(*host, port))
        return false;
    if (!origin || *origin == desktop_page_origin)
        return true;
    std::string_view text = *origin;
    return text.starts_with("http://") && is_loopback_host(text.substr(7), port);
}

std::string bridge_token_script(std::string_view token, unsigned port, std::string_view instance)
{
    // Json escapes quotes, backslashes and control characters; a "/" after
    // "<" is escaped too, so the text could even sit inside an HTML script.
    std::string literal = Json(std::string(token)).dump(-1, ' ', true, Json::error_handler_t::replace);
    std::string script = "window.__LOOMDECK_BRIDGE__ = { token: ";
    for (char c : literal) {
        if (c == '/' && !script.empty() && script.back() == '<')
            script += "\\/";
        else
            script += c;
    }
    script += ", port: " + std::to_string(port);
    // Instance ids are letters, digits, '-' and '_' only: nothing to escape.
    if (is_valid_instance_id(instance))
        script += ", instance: \"" + std::string(instance) + "\"";
    return script + " };";
}

bool is_valid_instance_id(std::string_view id)
{
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id)
        if (!g_ascii_isalnum(c) && c != '-' && c != '_')
            return false;
    return true;
}

bool is_valid_bridge_proof_nonce(std::string_view nonce)
{
    if (nonce.size() < 16 || nonce.size() > 128)
        return false;
    for (char c : nonce)
        if (!g_ascii_isalnum(c) && c != '-' && c != '_')
            return false;
    return true;
}

std::string bridge_token_proof(std::string_view token, std::string_view nonce)
{
    // A label of its own, so the proof is never a value the token is used
    // for anywhere else.
    std::string message = "loomdeck bridge token proof\n" + std::string(nonce);
    GCharPtr proof(g_compute_hmac_for_data(G_CHECKSUM_SHA256, reinterpret_cast<guchar const*>(token.data()), token.size(),
        reinterpret_cast<guchar const*>(message.data()), message.size()));
    return proof.get();
}
