#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/text/utf8.h"

namespace {

// a, e-acute, euro sign: 1, 2 and 3 bytes.
const char kUtf8Mixed[] = "a\xC3\xA9\xE2\x82\xAC";

TEST(Utf8, DecodesAndEncodesOneTwoAndThreeByteCharacters)
{
    EXPECT_EQ(UTF8_Length(kUtf8Mixed), 3);
    const char* cursor = kUtf8Mixed;
    const uint16_t expected[] = {0x61, 0xE9, 0x20AC};
    char encoded[16] = {};
    char* out = encoded;
    for (uint16_t code : expected) {
        EXPECT_EQ(UTF8_DecodeChar(cursor), code);
        UTF8_EncodeChar(out, code);
    }
    EXPECT_EQ(*cursor, 0);
    EXPECT_EQ(out - encoded, 6);
    EXPECT_STREQ(encoded, kUtf8Mixed);
}

// A character outside the basic plane is one character of four bytes, and
// comes back as those bytes; a code past any the decoder gives keeps its
// low 16 bits.
TEST(Utf8, FourByteSequencesAreOneCharacter)
{
    const char text[] = "a\xF0\x9F\x98\x80\xC3\xA9";  // a, U+1F600, e-acute
    EXPECT_EQ(UTF8_Length(text), 3);
    const char* cursor = text + 1;
    EXPECT_EQ(UTF8_DecodeChar(cursor), 0x1F600u);
    EXPECT_EQ(cursor - text, 5);
    char buffer[8] = {};
    char* out = buffer;
    UTF8_EncodeChar(out, 0x1F600);
    EXPECT_EQ(std::string(buffer, out), "\xF0\x9F\x98\x80");
    out = buffer;
    UTF8_EncodeChar(out, 0x1000041);
    EXPECT_EQ(std::string(buffer, out), "A");
    // Cut short by the end: the cursor stops on the terminator.
    const char cut[] = "\xF0\x9F";
    cursor = cut;
    UTF8_DecodeChar(cursor);
    EXPECT_EQ(cursor, cut + 2);
}

TEST(Utf8, TruncatedSequenceStopsAtTheTerminator)
{
    const char text[] = "a\xE2\x82";
    EXPECT_EQ(UTF8_Length(text), 2);
    const char* cursor = text + 1;
    UTF8_DecodeChar(cursor);
    EXPECT_EQ(cursor, text + 3);
    const char two[] = "\xC3";
    cursor = two;
    UTF8_DecodeChar(cursor);
    EXPECT_EQ(cursor, two + 1);
}

TEST(Utf8, CompareNoCaseFoldsOnlyAsciiLetters)
{
    EXPECT_EQ(UTF8_CompareNoCase("Hello", "hELLO"), 0);
    EXPECT_NE(UTF8_CompareNoCase("\xC3\x84", "\xC3\xA4"), 0);  // A and a umlaut
    EXPECT_EQ(UTF8_CompareNoCase("Ab", "aC"), 'b' - 'C');       // unfolded codes
    EXPECT_EQ(UTF8_CompareNoCase("abc", "ab"), 'c');
}

TEST(Utf8, FindAnswersACharacterIndex)
{
    EXPECT_EQ(UTF8_Find("lo", "hello"), 3);
    EXPECT_EQ(UTF8_Find("", "hello"), -1);
    EXPECT_EQ(UTF8_Find(nullptr, "hello"), -1);
    EXPECT_EQ(UTF8_Find("lo", ""), -1);
    EXPECT_EQ(UTF8_Find("x", "hello"), -1);
    EXPECT_EQ(UTF8_Find("\xE2\x82\xAC", kUtf8Mixed), 2);  // character index, not byte
    // Plain needles: a longer form of a plain letter in the text still
    // matches it, before or after plain letters; a long needle is found too.
    EXPECT_EQ(UTF8_Find("A", "\xC1\x81"), 0);
    EXPECT_EQ(UTF8_Find("bA", "ab\xC1\x81"), 1);
    EXPECT_EQ(UTF8_Find("c", "a\xC3\xA9" "c"), 2);
    EXPECT_EQ(UTF8_Find("aaaaaaaaaaaaaaaaaaab", "aaaaaaaaaaaaaaaaaaaaaab"), 3);
    EXPECT_EQ(UTF8_Find("aab", "aaaaaaa"), -1);
}

TEST(Utf8, FindLastOfEither)
{
    const char* path = "a/b\\c";
    EXPECT_EQ(UTF8_FindLastOfEither(path, '/', '\\'), path + 3);
    EXPECT_EQ(UTF8_FindLastOfEither("abc", '/', '\\'), nullptr);
    const char* plain = "abc";
    EXPECT_EQ(UTF8_FindLastOfEither(plain, 0, '/'), plain + 3);  // zero matches the terminator
    const char* first = "/abc";
    EXPECT_EQ(UTF8_FindLastOfEither(first, '/', '/'), first);
    // Walking back over multi-byte characters lands on their lead bytes.
    const char* wide = "/\xE2\x82\xAC\xC3\xA9";
    EXPECT_EQ(UTF8_FindLastOfEither(wide, '/', '\\'), wide);
    // Only characters below 0x80 can match: 0xE9 taken as a signed byte is negative.
    EXPECT_EQ(UTF8_FindLastOfEither(wide, 0xE9, 0xE9), nullptr);
}

}  // namespace
