/*
 * Checks the binary output frame in both directions. Valid frames are encoded and decoded again
 * and must come back unchanged, with a size that shows nothing was escaped or added. Malformed
 * ones must each be refused with the error text that fits the first check they fail.
 */
#include "commands/terminal_output_frame.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(TerminalOutputFrame, CarriesTheIdTheOffsetAndTheTextAsTheyAre)
{
    struct Case {
        std::string name;
        std::string id;
        std::string text;
        std::uint64_t end_offset;
    };
    // The offsets need not match the text lengths, as the encoder only carries them: "x" goes with
    // 2^40 + 3, which would lose its high part in 32 bits. The id of 255 bytes is the largest that
    // the length byte can express.
    for (auto const& c : std::vector<Case> {
             { "a line", "0b2f5d8e-6c1a-4d4e-9f61-2b1c3a4d5e6f", "hello\r\n", 7 },
             { "quotes, backslashes and control characters travel unescaped", "s", "\"\\\x1b[31m\t\x07", 1 << 20 },
             { "box drawing and accents", "s", "\xe2\x94\x82" "caf\xc3\xa9", 9 },
             { "an empty chunk", "s", "", 0 },
             { "an offset past 32 bits", "s", "x", (std::uint64_t { 1 } << 40) + 3 },
             { "the longest id", std::string(255, 'i'), "x", 1 },
         }) {
        SCOPED_TRACE(c.name);
        auto frame = encode_terminal_output_frame(c.id, c.text, c.end_offset);
        EXPECT_EQ(static_cast<unsigned char>(frame[0]), TERMINAL_OUTPUT_FRAME_KIND);
        EXPECT_EQ(frame.size(), 2 + c.id.size() + 8 + c.text.size()) << "nothing is added to the text";
        auto decoded = decode_terminal_output_frame(frame);
        ASSERT_TRUE(decoded) << decoded.error().text;
        EXPECT_EQ(decoded->session_id, c.id);
        EXPECT_EQ(decoded->end_offset, c.end_offset);
        EXPECT_EQ(decoded->text, c.text);
    }
    // Most significant byte first, as a page's DataView reads by default.
    auto frame = encode_terminal_output_frame("s", "", 0x0102030405060708);
    // The offset starts at 3 here: one byte for the kind, one for the length and one for the id
    // "s".
    EXPECT_EQ(frame.substr(3, 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
}

TEST(TerminalOutputFrame, RefusesWhatIsNotOne)
{
    // 17 bytes: 2 of header, 3 of id, 8 of offset and 4 of text. Cases below cut it short or add
    // to it.
    auto good = encode_terminal_output_frame("abc", "text", 4);
    struct Case {
        std::string name;
        std::string frame;
        std::string error;
    };
    // Strings with a zero byte are given their length, since a plain literal would end at the
    // zero. The id case claims 9 bytes where 3 follow; the offset case keeps 12 bytes where 13 are
    // needed. The last case appends two bytes of a three-byte character.
    for (auto const& c : std::vector<Case> {
             { "empty", "", "not a terminal output frame" },
             { "a JSON message", R"({"event":"x"})", "not a terminal output frame" },
             { "no id", std::string("\x01\x00", 2) + std::string(8, '\0'), "a terminal output frame without a session id" },
             { "an id longer than the frame", std::string("\x01\x09", 2) + "abc", "a terminal output frame cut short" },
             { "no room for the offset", good.substr(0, 2 + 3 + 7), "a terminal output frame cut short" },
             { "text that is not UTF-8", good + "\xff", "a terminal output frame whose text is not UTF-8" },
             { "a character cut in two", good + "\xe2\x94", "a terminal output frame whose text is not UTF-8" },
         }) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_terminal_output_frame(c.frame);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().text, c.error);
    }
}

}
