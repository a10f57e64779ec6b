/*
 * Checks the Latin-1 text helpers: lower-casing, white space, trimming and conversion to UTF-8.
 * The byte classifiers are tried on all 256 values, the string functions on short samples with
 * empty text, high bytes and embedded zeros.
 */
#include "rw/text.h"

#include <gtest/gtest.h>

using namespace rw;

namespace {

TEST(Latin1Lower, EveryByte) {
    for (int u = 0; u < 256; ++u) {
        SCOPED_TRACE(u);
        const bool capital = (u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7);
        // The cast is needed because char may be signed, which would turn 0xE9 into a negative
        // number.
        EXPECT_EQ(static_cast<unsigned char>(lower_char(char(u))), capital ? u + 0x20 : u);
    }
}

TEST(Latin1Lower, Text) {
    // Strings holding a zero byte are given an explicit length, since a plain literal would end
    // there.
    const struct {
        std::string in, out;
    } cases[] = {
        {"Brick_Wall01", "brick_wall01"},
        {"\xC9" "COLE", "\xE9" "cole"},  // É
        {"\xD7\xDF\xDE\xFF", "\xD7\xDF\xFE\xFF"},  // multiplication sign and sharp s stay; Thorn moves
        {"", ""},
        {std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(latin1_lower(c.in), c.out);
}

TEST(WhiteSpace, ExactlyTheLatin1WhiteSpaceBytes) {
    for (int u = 0; u < 256; ++u) {
        SCOPED_TRACE(u);
        const bool ws = (u >= 0x09 && u <= 0x0D) || (u >= 0x1C && u <= 0x20) || u == 0x85 || u == 0xA0;
        EXPECT_EQ(is_white_space(char(u)), ws);
    }
}

TEST(TrimWhiteSpace, BothEndsOnly) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"  wheel_lf\t", "wheel_lf"},
        {"   ", ""},
        {"", ""},
        {"a b", "a b"},
        {"\x1C\xA0name\x85\n", "name"},
        {"\xE9", "\xE9"},
        {std::string("\0x", 2), std::string("\0x", 2)},  // a zero byte is no white space
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out);
}

TEST(Latin1ToUtf8, OneOrTwoBytesPerCharacter) {
    EXPECT_EQ(latin1_to_utf8("abc"), "abc");
    // 0xE9 splits into its top two bits, 0xC0 | 3, and its low six, 0x80 | 0x29.
    EXPECT_EQ(latin1_to_utf8("\xE9"), "\xC3\xA9");
    EXPECT_EQ(latin1_to_utf8("\x80\xFF"), "\xC2\x80\xC3\xBF");
    EXPECT_EQ(latin1_to_utf8(""), "");
}

}  // namespace
