/*
 * Exercises the checks that guard the bridge: the decision on an upgrade request, the making of
 * tokens, the proof a server gives for a client's nonce, and the script that carries the token to
 * the page. The first is a table of requests, with one condition broken in each refused row, so a
 * failure points at the check concerned. The script tests parse the output back instead of
 * trusting its look.
 */
#include "bridge/bridge_access.h"
#include "base/json.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// nullopt means the value was not sent, which differs from a text. A missing origin is accepted,
// while the text "null" is refused.
struct AccessCase {
    char const* behaviour;
    std::optional<std::string> token, host, origin;
    bool allowed;
};

// Host and origin must both name this port, so the rows with 4322 and 9999 are refused.
constexpr unsigned port = 4321;

AccessCase const access_cases[] = {
    { "the token with a loopback host and no origin", "secret", "127.0.0.1:4321", std::nullopt, true },
    { "localhost with its own origin", "secret", "localhost:4321", "http://localhost:4321", true },
    { "the IPv6 loopback", "secret", "[::1]:4321", "http://[::1]:4321", true },
    { "an origin of another loopback name of ours", "secret", "127.0.0.1:4321", "http://localhost:4321", true },
    { "no token", std::nullopt, "127.0.0.1:4321", std::nullopt, false },
    { "a wrong token", "secreT", "127.0.0.1:4321", std::nullopt, false },
    { "a token with the right prefix", "secret2", "127.0.0.1:4321", std::nullopt, false },
    { "an empty token", "", "127.0.0.1:4321", std::nullopt, false },
    { "no host", "secret", std::nullopt, std::nullopt, false },
    { "a rebound host name", "secret", "evil.example:4321", std::nullopt, false },
    { "another port", "secret", "127.0.0.1:4322", std::nullopt, false },
    { "a host without port", "secret", "127.0.0.1", std::nullopt, false },
    { "a foreign origin", "secret", "127.0.0.1:4321", "http://evil.example", false },
    { "a secure origin", "secret", "127.0.0.1:4321", "https://127.0.0.1:4321", false },
    { "an origin of another port", "secret", "127.0.0.1:4321", "http://127.0.0.1:9999", false },
    { "the null origin of a sandboxed page", "secret", "127.0.0.1:4321", "null", false },
    { "the desktop window's page", "secret", "127.0.0.1:4321", "loomdeck://app", true },
    { "the desktop page's scheme with another host", "secret", "127.0.0.1:4321", "loomdeck://evil", false },
    { "the desktop page's origin with a port", "secret", "127.0.0.1:4321", "loomdeck://app:4321", false },
    { "the desktop page's origin without the token", std::nullopt, "127.0.0.1:4321", "loomdeck://app", false },
    { "the desktop page's origin on a rebound host", "secret", "evil.example:4321", "loomdeck://app", false },
};

class AccessTest : public testing::TestWithParam<AccessCase> { };

TEST_P(AccessTest, AllowsOnlyTokenHolderOnLoopback)
{
    auto const& test_case = GetParam();
    // "secreT" differs from the expected token in its last byte alone. "secret2" agrees on all six
    // bytes compared, so only the length check refuses it.
    EXPECT_EQ(is_bridge_upgrade_allowed(test_case.token, "secret", test_case.host, test_case.origin, port), test_case.allowed);
}

INSTANTIATE_TEST_SUITE_P(Cases, AccessTest, testing::ValuesIn(access_cases));

TEST(BridgeToken, IsRandomHexUnlessFixed)
{
    auto first = make_bridge_token();
    auto second = make_bridge_token();
    // 32 random bytes at two hex digits each.
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first, second);

    // An empty fixed value counts as none, so a random token is made.
    EXPECT_EQ(make_bridge_token("").size(), 64u);
    EXPECT_EQ(make_bridge_token("fixed-for-tests"), "fixed-for-tests");
}

TEST(BridgeTokenProof, IsAnHmacOfTheNonceThatOnlyTheTokenGives)
{
    auto proof = bridge_token_proof("token", "0123456789abcdef");
    // HMAC-SHA256(key "token", "loomdeck bridge token proof\n0123456789abcdef"), as openssl computes it.
    EXPECT_EQ(proof, "caabd20eb8ea3541007475f12e384ce9d746eba939e16725f024eeeb25bc1db8");
    // One changed character in the key, then one in the nonce, must each change the proof.
    EXPECT_NE(bridge_token_proof("token2", "0123456789abcdef"), proof);
    EXPECT_NE(bridge_token_proof("token", "0123456789abcdeg"), proof);

    // Lengths 15, 16, 128 and 129 test both limits. The entries ending in a newline and in a space
    // are 16 long, so it is the character that fails them, not the size.
    for (auto [nonce, valid] : std::vector<std::pair<std::string, bool>> { { "0123456789abcdef", true }, { "A-_z" + std::string(12, '9'), true },
             { "0123456789abcde", false }, { std::string(128, 'a'), true }, { std::string(129, 'a'), false },
             { "0123456789abcde\n", false }, { "0123456789abcde ", false }, { "", false } })
        EXPECT_EQ(is_valid_bridge_proof_nonce(nonce), valid) << nonce;
}

TEST(BridgeTokenScript, CarriesAnyTokenAsOneStringLiteral)
{
    std::string const prefix = "window.__LOOMDECK_BRIDGE__ = { token: ";
    // The tokens try to leave the literal by a quote, a backslash, a closing tag or a line break.
    // The last is built with its length of 8, as its NUL would otherwise cut it to "nul".
    for (std::string token : std::vector<std::string> { "0123abcd", "a\"b", "back\\slash\"};alert(1);//", "</script><script>x()</script>",
             "line\nbreak\u2028", std::string("nul\0byte", 8) }) {
        auto script = bridge_token_script(token, 1421);
        std::string const suffix = ", port: 1421 };";
        // Both ends must match before the sizes are subtracted below, or the substr length could
        // wrap around. The suffix has no instance because the default one is empty and so not
        // valid.
        ASSERT_TRUE(script.starts_with(prefix) && script.ends_with(suffix)) << script;
        auto literal = script.substr(prefix.size(), script.size() - prefix.size() - suffix.size());
        // Parsing the literal back proves that the escapes lose nothing of the token.
        EXPECT_EQ(Json::parse(literal).get<std::string>(), token) << script;
        // An HTML parser ends a script element at its closing tag even inside a quoted string, so
        // JSON quoting alone would not be enough.
        EXPECT_EQ(script.find("</"), std::string::npos) << script;
        EXPECT_EQ(script.find('\n'), std::string::npos) << script;
    }
}

TEST(BridgeTokenScript, NamesTheInstanceOnlyWhenItIsValid)
{
    EXPECT_EQ(bridge_token_script("t", 9, "0f8e-uuid_1"), "window.__LOOMDECK_BRIDGE__ = { token: \"t\", port: 9, instance: \"0f8e-uuid_1\" };");
    // An invalid id is dropped along with its key, not escaped, and the rest of the script stays
    // the same.
    EXPECT_EQ(bridge_token_script("t", 9, "a\"};x()//"), "window.__LOOMDECK_BRIDGE__ = { token: \"t\", port: 9 };");
}

}
