#pragma once

// Who may open the bridge: a caller that knows the token, addressing us by a
// loopback name (DNS rebinding), from no page or a page of our own origin
// (cross-site pages).

#include <optional>
#include <string>
#include <string_view>

// The desktop window shows the page under a scheme of its own, so that the
// page's origin, and the local storage that belongs to it, is the same at
// every start whatever port the bridge got.
inline constexpr char desktop_page_scheme[] = "loomdeck";
inline constexpr char desktop_page_origin[] = "loomdeck://app";

// 32 bytes from the system CSPRNG as 64 hex digits, or `fixed` (the value
// TESSALOOM_TOKEN had) when it is given and not empty.
std::string make_bridge_token(std::optional<std::string> const& fixed = std::nullopt);

// The token proves the client; a client that found the server through a file
// also wants the server to prove it holds the same token, before it trusts
// the answers (a server of another user could have taken a dead instance's
// port). The client sends a fresh nonce in the upgrade request
// (`proof_nonce`, 16 to 128 letters, digits, '-' and '_'); the server
// answers it in the header below with HMAC-SHA256 over the nonce, keyed with
// the token, in hex. Clients that send no nonce get no header.
inline constexpr char bridge_proof_nonce_parameter[] = "proof_nonce";
inline constexpr char bridge_proof_header[] = "X-Loomdeck-Token-Proof";
bool is_valid_bridge_proof_nonce(std::string_view nonce);
std::string bridge_token_proof(std::string_view token, std::string_view nonce);

// Constant-time comparison: the time taken does not depend on where the two
// texts differ.
bool tokens_equal(std::string_view given, std::string_view expected);

bool is_loopback_host(std::string_view host, unsigned port);

// Allowed: no Origin (a client that is not a page), the served page's own
// http origin under a loopback name, or exactly desktop_page_origin.
bool is_bridge_upgrade_allowed(std::optional<std::string> const& token, std::string_view expected_token,
    std::optional<std::string> const& host, std::optional<std::string> const& origin, unsigned port);

// A page instance id as the page makes them (a UUID, or any 1 to 64 letters,
// digits, '-' and '_'); anything else counts as no instance.
bool is_valid_instance_id(std::string_view id);

// The script that hands the token to the desktop window's page. The token
// comes from the environment and may hold any text: it is written as a
// JSON string literal, which no quote, backslash or "</script>" escapes.
// `instance` names the window's page instance (see is_valid_instance_id;
// left out when it is not one).
std::string bridge_token_script(std::string_view token, unsigned port, std::string_view instance = {});
