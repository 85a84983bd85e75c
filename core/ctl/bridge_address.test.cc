/*
 * Runs parse_bridge_url over a table of good and bad URLs. A good row states the host, port and
 * decoded token; a bad one states the complete error text, so rewording a message in the parser
 * means changing the table too.
 */
#include "ctl/bridge_address.h"

#include <gtest/gtest.h>

namespace {

// A row is judged by `error` alone: when it is set, host, port and token are not looked at.
struct UrlCase {
    char const* url;
    char const* host; // Null when an error is expected.
    unsigned port;
    char const* token;
    char const* error;
};

// The second row joins several rules: the ws scheme, a path, a parameter before the token, a
// percent escape and a fragment. Its token "a%2Fb#top" must come out as "a/b".
UrlCase const url_cases[] = {
    { "http://127.0.0.1:1421/?token=abc", "127.0.0.1", 1421, "abc", nullptr },
    { "ws://localhost:9/bridge?x=1&token=a%2Fb#top", "localhost", 9, "a/b", nullptr },
    { "http://[::1]:80/?token=t", "[::1]", 80, "t", nullptr },
    { "https://127.0.0.1:1421/?token=abc", nullptr, 0, nullptr,
        "bad URL https://127.0.0.1:1421/?token=abc: expected http://127.0.0.1:PORT/?token=TOKEN, as `tessaloom --serve` prints it" },
    { "http://example.com:1421/?token=abc", nullptr, 0, nullptr,
        "bad URL http://example.com:1421/?token=abc: the host must be 127.0.0.1, localhost or [::1] (reach another machine through ssh -L)" },
    { "http://127.0.0.1/?token=abc", nullptr, 0, nullptr,
        "bad URL http://127.0.0.1/?token=abc: no port; expected http://127.0.0.1:PORT/?token=TOKEN, as `tessaloom --serve` prints it" },
    { "http://127.0.0.1:70000/?token=abc", nullptr, 0, nullptr, "bad URL http://127.0.0.1:70000/?token=abc: the port must be a number from 1 to 65535" },
    { "http://127.0.0.1:1421/", nullptr, 0, nullptr,
        "bad URL http://127.0.0.1:1421/: no token; expected http://127.0.0.1:PORT/?token=TOKEN, as `tessaloom --serve` prints it" },
};

TEST(BridgeAddress, ReadsTheAddressThatServePrints)
{
    for (auto const& test : url_cases) {
        auto address = parse_bridge_url(test.url);
        if (test.error) {
            // Stops the test here on an unexpected success, because reading error() next needs a
            // failed result.
            ASSERT_FALSE(address.has_value()) << test.url;
            EXPECT_EQ(address.error().text, test.error);
            continue;
        }
        ASSERT_TRUE(address.has_value()) << address.error().text;
        EXPECT_EQ(address->host, test.host);
        EXPECT_EQ(address->port, test.port);
        EXPECT_EQ(address->token, test.token);
    }
}

}
