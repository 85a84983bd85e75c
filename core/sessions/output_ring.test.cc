/*
 * Checks what the ring keeps by feeding it chunks with running offsets and reading it back through
 * for_each_piece. A table covers the ways old output is cut, two tests cover gaps and piece
 * boundaries, and a long pseudo-random stream compares the ring with a plain string that holds
 * everything ever appended.
 */
#include "sessions/output_ring.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

struct Kept {
    std::string text;
    std::vector<std::uint64_t> piece_ends;
};

// The default piece size exceeds every capacity used here, so the text comes back in one piece
// unless a test asks for smaller ones.
Kept kept(OutputRing const& ring, std::size_t max_piece = 1 << 20)
{
    Kept result;
    ring.for_each_piece(max_piece, [&](std::string_view text, std::uint64_t end) {
        result.text.append(text);
        result.piece_ends.push_back(end);
    });
    return result;
}

// Appends `chunks` in order with running offsets, as a session's reader would.
void feed(OutputRing& ring, std::vector<std::string> const& chunks, std::uint64_t start = 0)
{
    for (auto const& chunk : chunks) {
        start += chunk.size();
        ring.append(chunk, start);
    }
}

struct RingCase {
    char const* behaviour;
    std::size_t capacity;
    std::vector<std::string> chunks;
    std::string expected;
};

// The third row: 6 bytes are kept and 4 arrive, so 3 must go to fit 7. Byte 3 continues a
// character, so 4 go, and 2 + 4 = 6 bytes remain. The fourth row: 8 bytes into 5 cuts at 3, inside
// the first euro sign, and moves on to 5, which leaves one sign.
RingCase const ring_cases[] = {
    { "under its capacity the ring keeps everything", 64, { "ab", "c\r\n", "d" }, "abc\r\nd" },
    { "past it the oldest output goes, from the next line on", 16, { "line-1\r\n", "line-2\r\n", "line-3\r\n" },
        "line-2\r\nline-3\r\n" },
    { "without a line near the cut it starts at a character, never inside one", 7,
        { "\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9" }, "\xC3\xA9\xC3\xA9\xC3\xA9" },
    { "one chunk larger than the ring keeps its newest characters", 5, { "ab\xE2\x82\xAC\xE2\x82\xAC" },
        "\xE2\x82\xAC" },
};

class OutputRingCases : public testing::TestWithParam<RingCase> { };

TEST_P(OutputRingCases, KeepsTheNewestWholeCharacters)
{
    auto const& test = GetParam();
    OutputRing ring(test.capacity);
    feed(ring, test.chunks);
    std::uint64_t total = 0;
    for (auto const& chunk : test.chunks)
        total += chunk.size();
    EXPECT_EQ(kept(ring).text, test.expected) << test.behaviour;
    EXPECT_EQ(ring.end_offset(), total) << test.behaviour;
    EXPECT_EQ(ring.start_offset(), total - test.expected.size()) << test.behaviour;
    EXPECT_LE(ring.size(), test.capacity) << test.behaviour;
}

INSTANTIATE_TEST_SUITE_P(Table, OutputRingCases, testing::ValuesIn(ring_cases));

TEST(OutputRing, OutputThatDoesNotFollowOnReplacesWhatIsKept)
{
    OutputRing ring(64);
    feed(ring, { "old\r\n" });
    // Three bytes ending at 100 start at 97, but the ring ended at 5: a gap.
    ring.append("new", 100);
    EXPECT_EQ(kept(ring).text, "new");
    EXPECT_EQ(ring.start_offset(), 97u);
}

TEST(OutputRing, PiecesEndOnCharactersAndCarryTheirEndOffsets)
{
    OutputRing ring(64);
    // Starting at 10 is itself a gap for a new ring, which simply takes the new offsets.
    feed(ring, { "ab\xE2\x82\xAC\xE2\x82\xAC" }, 10);
    auto result = kept(ring, 4);
    EXPECT_EQ(result.text, "ab\xE2\x82\xAC\xE2\x82\xAC");
    // "ab" alone (the first euro sign would not fit whole), then one sign each.
    EXPECT_EQ(result.piece_ends, (std::vector<std::uint64_t> { 12, 15, 18 }));
}

// A long random stream of ASCII, multi-byte characters and line ends, in
// chunks of random sizes: the ring always holds exactly the stream's last
// bytes from a character boundary on, whatever wrapped where.
TEST(OutputRing, AWrappingStreamKeepsExactlyItsNewestBytes)
{
    // The fixed seed makes every run feed the same stream, so a failing round can be repeated.
    std::mt19937 random(17);
    std::string const alphabet[] = { "x", "y", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80" };
    std::string stream;
    OutputRing ring(4000);
    for (int round = 0; round < 2000; ++round) {
        std::string chunk;
        auto characters = random() % 60;
        for (unsigned i = 0; i < characters; ++i)
            chunk += alphabet[random() % std::size(alphabet)];
        stream += chunk;
        ring.append(chunk, stream.size());
        if (round % 37 != 0)
            continue;
        auto result = kept(ring, 1 + random() % 300);
        ASSERT_EQ(ring.end_offset(), stream.size());
        ASSERT_LE(ring.size(), 4000u);
        // A cut may take up to 3 continuation bytes and then up to 1024 more to reach a line
        // start, so a ring that has dropped output still holds at least 2972 bytes. Before that it
        // holds the whole stream, hence the minimum.
        ASSERT_GE(ring.size(), std::min<std::size_t>(stream.size(), 4000u - OutputRing::LINE_START_SEARCH_BYTES - 4));
        ASSERT_EQ(result.text, stream.substr(ring.start_offset())) << "round " << round;
        ASSERT_NE(static_cast<unsigned char>(result.text[0]) & 0xC0, 0x80);
        ASSERT_EQ(result.piece_ends.back(), stream.size());
    }
}

}
