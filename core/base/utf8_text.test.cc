/*
 * Runs one table of damaged and intact texts through the whole-text repair, the validity check and
 * the streaming decoder, so that the three cannot drift apart. A second test checks lower-casing
 * beyond ASCII.
 */
#include "base/utf8_text.h"
#include "base/utf8_decoder.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

// Being a plain pointer, R cannot be added to another literal; the rows make one side a
// std::string.
constexpr char const* R = "\xEF\xBF\xBD"; // U+FFFD

struct RepairCase {
    char const* behaviour;
    std::string bytes;
    std::string expected;
};

}

TEST(Utf8Text, ReplacesEachMaximalInvalidSubsequenceOnce)
{
    // The s suffix keeps the bytes after a NUL: "a\0b"s has three, while a bare literal would stop
    // after the a.
    RepairCase const cases[] = {
        { "valid text is unchanged", "Zürich € 🙂", "Zürich € 🙂" },
        { "NUL is a valid character", "a\0b"s, "a\0b"s },
        { "a stray byte", "a\xFF" "b", "a"s + R + "b" },
        { "two stray continuation bytes", "\x80\x80", R + std::string(R) },
        { "a cut three-byte sequence at the end", "x\xE2\x82", "x"s + R },
        { "a cut four-byte sequence before ASCII", "\xF0\x9F\x98!", R + "!"s },
        { "an overlong form is one byte at a time", "\xC0\xAF", R + std::string(R) },
        { "an overlong three-byte form", "\xE0\x80\x80", R + std::string(R) + R },
        { "an encoded surrogate", "\xED\xA0\x80", R + std::string(R) + R },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", R + std::string(R) + R + R },
        { "NUL after an invalid byte", "\xFF\0z"s, R + "\0z"s },
        { "a stray byte after a long ASCII run", "abcdefghijklmnopq\xFFr", "abcdefghijklmnopq"s + R + "r" },
        { "a character across an eight-byte boundary", "abcdefg\xE2\x82\xAC", "abcdefg\xE2\x82\xAC" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.behaviour);
        EXPECT_EQ(to_valid_utf8(test.bytes), test.expected);
        // A text is valid exactly when the repair has nothing to change.
        EXPECT_EQ(is_valid_utf8(test.bytes), test.bytes == test.expected);
        // The streaming decoder shares the table: given the whole text at
        // once, it repairs it the same way.
        Utf8Decoder decoder;
        // The cut sequence in "x\xE2\x82" has no next read to complete it, so its replacement
        // needs finish().
        std::string decoded(decoder.decode(test.bytes));
        decoded += decoder.finish();
        EXPECT_EQ(decoded, test.expected);
    }
}

// Lower case can be longer than its source: the last check turns U+0130, two bytes, into i plus
// U+0307, three bytes.
TEST(Utf8Text, LowerCaseCoversAllOfUnicode)
{
    EXPECT_EQ(to_unicode_lower("README.md"), "readme.md");
    EXPECT_EQ(to_unicode_lower("ÄÖÜ ΓΔ Ж"), "äöü γδ ж");
    // The full mapping, where one character becomes two.
    EXPECT_EQ(to_unicode_lower("\xC4\xB0"), "i\xCC\x87");
}
