/*
 * Feeds lists of byte chunks to the streaming decoder and checks that the joined output does not
 * depend on where the reads were cut. A table covers split, malformed and unfinished sequences
 * through one helper, then a nested loop cuts a valid text at each pair of offsets. The last test
 * looks at the bytes held back between two calls on one decoder.
 */
#include "base/utf8_decoder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string const FFFD = "\xEF\xBF\xBD";

// One decoder sees the whole list, so its carry survives from chunk to chunk. finish() must come
// last: a sequence still open there becomes a replacement, so { "ok\xE2\x82" } ends as "ok" plus
// one U+FFFD.
std::string decode_chunks(std::vector<std::string> const& chunks)
{
    Utf8Decoder decoder;
    std::string text;
    for (auto const& chunk : chunks)
        text += decoder.decode(chunk);
    return text + decoder.finish();
}

struct DecodeCase {
    char const* behaviour;
    std::vector<std::string> chunks;
    std::string text;
};

// Literals such as "a\xFF" "b" are in two pieces because a hex escape swallows the hex digits that
// follow it, and b is one.
DecodeCase const decode_cases[] = {
    { "ASCII passes unchanged", { "hello\r\n", "\x1b[31mred\x1b[0m" }, "hello\r\n\x1b[31mred\x1b[0m" },
    { "a two-byte character split between reads arrives whole", { "caf\xC3", "\xA9!" }, "caf\xC3\xA9!" },
    { "a four-byte character split 1+3", { "\xF0", "\x9F\x98\x80" }, "\xF0\x9F\x98\x80" },
    { "a four-byte character split 3+1", { "\xF0\x9F\x98", "\x80" }, "\xF0\x9F\x98\x80" },
    { "a four-byte character fed one byte per read", { "\xF0", "\x9F", "\x98", "\x80" }, "\xF0\x9F\x98\x80" },
    { "box drawing split 2+1", { "\xE2\x94", "\x80\xE2\x94\x82" }, "\xE2\x94\x80\xE2\x94\x82" },
    { "a byte that is never valid is replaced", { "a\xFF" "b" }, "a" + FFFD + "b" },
    { "a lone continuation byte is replaced", { "\x80" "x" }, FFFD + "x" },
    { "an overlong form is replaced byte by byte", { "\xC0\xAF" }, FFFD + FFFD },
    { "a surrogate is replaced byte by byte", { "\xED\xA0\x80" }, FFFD + FFFD + FFFD },
    { "a code point above U+10FFFF is replaced", { "\xF4\x90\x80\x80" }, FFFD + FFFD + FFFD + FFFD },
    { "a carried prefix broken by the next read becomes one replacement", { "\xE2\x82", "A" }, FFFD + "A" },
    { "a truncated sequence inside a read is one replacement", { "\xE2\x82" "A\xC3\xA9" }, FFFD + "A\xC3\xA9" },
    { "an incomplete tail at the end of output is replaced", { "ok\xE2\x82" }, "ok" + FFFD },
    { "an empty read keeps the carry", { "\xC3", "", "\xA9" }, "\xC3\xA9" },
};

class Utf8DecoderCases : public testing::TestWithParam<DecodeCase> { };

TEST_P(Utf8DecoderCases, DecodesChunks)
{
    EXPECT_EQ(decode_chunks(GetParam().chunks), GetParam().text) << GetParam().behaviour;
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8DecoderCases, testing::ValuesIn(decode_cases));

TEST(Utf8Decoder, ValidTextSplitAtEveryOffsetArrivesUnchanged)
{
    std::string const text = "a\xC3\xA9\xE2\x94\x80\xF0\x9F\x98\x80z\xE6\x97\xA5\xC3\xB1";
    for (std::size_t first = 0; first <= text.size(); ++first) {
        // Starting at first lets the middle chunk be empty. The text has 16 bytes, which makes 153
        // pairs.
        for (std::size_t second = first; second <= text.size(); ++second) {
            auto decoded = decode_chunks({ text.substr(0, first), text.substr(first, second - first), text.substr(second) });
            ASSERT_EQ(decoded, text) << "split at " << first << " and " << second;
        }
    }
}

TEST(Utf8Decoder, CarriesAtMostThreeBytes)
{
    Utf8Decoder decoder;
    // The x is complete and comes out at once; three bytes are the longest prefix of a character
    // that can still be unfinished.
    EXPECT_EQ(decoder.decode("x\xF0\x9F\x98"), "x");
    EXPECT_EQ(decoder.carried_bytes(), 3u);
    EXPECT_EQ(decoder.decode("\x80"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(decoder.carried_bytes(), 0u);
}

}
