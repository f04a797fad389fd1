// Text helpers: "#" line breaks, bounded lengths, copies, trimming,
// percent-encoding, the text table and the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/text/text_utils.h"

namespace {

// Checks the text helpers by feeding them short literals and comparing the result byte for byte.
// The fixture runs the "#" conversion on a scratch buffer and puts the console settings back after
// each test, since one test changes them. The other tests need no fixture, but must release with
// MM_FREE the strings that the helpers hand back.
class HashToNewline : public ::testing::Test {
protected:
    void TearDown() override { Console_ResetSettings(); }
    static std::string convert(const char* text, int* count)
    {
        // The conversion rewrites the text in place, so it needs a writable copy; inputs must stay
        // under 64 bytes with their terminator.
        char buffer[64];
        std::strcpy(buffer, text);
        *count = Text_HashToNewline(buffer);
        return buffer;
    }
};

TEST_F(HashToNewline, FirstGenerationTextTurnsHashIntoBreaks)
{
    struct Case {
        const char* in;
        const char* out;
        int count;
    };
    // The count is in characters of the result, not bytes: the row with a two-byte and a
    // three-byte character around "#" gives 3. A backslash escapes only the "#" right after it, so
    // of two backslashes the first stays.
    const Case cases[] = {
        {"a#b", "a\rb", 3},
        {"a\\#b", "a#b", 3},
        {"\\\\#", "\\#", 2},
        {"\\##", "#\r", 2},
        {"\xC3\xA9#\xE2\x82\xAC", "\xC3\xA9\r\xE2\x82\xAC", 3},
        {"", "", 0},
        {"\xE2\x82", "\xE2\x82", 1},  // cut short by the end: bytes kept, nothing grows
    };
    for (const Case& c : cases) {
        // Starts at -1 so that a count of 0 for the empty text has to come from the call.
        int count = -1;
        EXPECT_EQ(convert(c.in, &count), c.out) << c.in;
        EXPECT_EQ(count, c.count) << c.in;
    }
    EXPECT_EQ(Text_HashToNewline(nullptr), 0);
}

TEST_F(HashToNewline, SecondGenerationTextStays)
{
    Console_Settings().second_generation = true;
    int count = 0;
    EXPECT_EQ(convert("a#b", &count), "a#b");
    EXPECT_EQ(count, 3);
    // The backslash stays too, and counts: a, \, # and one two-byte character make 4.
    EXPECT_EQ(convert("a\\#\xC3\xA9", &count), "a\\#\xC3\xA9");
    EXPECT_EQ(count, 4);
}

TEST(TextUtils, BoundedLengths)
{
    // No terminator here, so only the bound ends the scan.
    const char five[5] = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(Text_BoundedLength(five, 5), 5u);
    EXPECT_EQ(Text_BoundedLength("ab\0cd", 5), 2u);
    EXPECT_EQ(Text_BoundedLength("abc", 0), 0u);
}

TEST(TextUtils, CopyIsAnOwnedCopyAndNullStaysNull)
{
    char source[] = "walker";
    char* copy = Text_Copy(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    // Changing the source afterwards shows that the copy has its own storage.
    source[0] = 't';
    EXPECT_STREQ(copy, "walker");
    MM_FREE(copy);
    copy = Text_Copy("");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "");
    MM_FREE(copy);
    EXPECT_EQ(Text_Copy(nullptr), nullptr);
}

TEST(TextUtils, TrimCopyDropsControlBlankAndHighBytes)
{
    char* name = static_cast<char*>(MM_ALLOC(8));  // freed by the first trim
    String_TrimCopy(&name, " \t\n VK_LEFT \r\n");
    EXPECT_STREQ(name, "VK_LEFT");
    String_TrimCopy(&name, "caf\xC3\xA9");
    EXPECT_STREQ(name, "caf");
    String_TrimCopy(&name, " \t ");
    EXPECT_STREQ(name, "");
    // A null source still frees the old string and leaves null, so nothing remains to release.
    String_TrimCopy(&name, nullptr);
    EXPECT_EQ(name, nullptr);
}

TEST(TextUtils, StringTableIsFreedAndNulled)
{
    g_StringTable[0] = static_cast<char*>(MM_ALLOC(4));
    // Leaves a gap after slot 0, so freeing must not stop at the first empty slot.
    g_StringTable[3] = static_cast<char*>(MM_ALLOC(4));
    String_FreeTable();
    for (char* text : g_StringTable) EXPECT_EQ(text, nullptr);
}

TEST(TextUtils, EnvironmentVariablesAreCopied)
{
    ASSERT_EQ(setenv("VANDU_TEXT_UTILS_TEST", "v\xC3\xA4lue", 1), 0);
    char* value = Platform_GetEnvironmentVariable("VANDU_TEXT_UTILS_TEST");
    EXPECT_STREQ(value, "v\xC3\xA4lue");
    MM_FREE(value);
    unsetenv("VANDU_TEXT_UTILS_TEST");
    EXPECT_EQ(Platform_GetEnvironmentVariable("VANDU_TEXT_UTILS_TEST"), nullptr);
}

}  // namespace

TEST(TextUtils, PercentEncodingKeepsUnreservedBytesAndEscapesTheRest)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a+b/c=", "a%2Bb%2Fc%3D"},
        {"x y&z?%", "x%20y%26z%3F%25"},
        {"\xC3\xA9\x01\x7F", "%C3%A9%01%7F"},
    };
    for (const Case& c : cases) {
        char* encoded = Url_Encode(c.in);
        ASSERT_NE(encoded, nullptr) << c.in;
        EXPECT_STREQ(encoded, c.out) << c.in;
        MM_FREE(encoded);
    }
    // Empty input gives null here, whereas Text_Copy returns an allocated empty string.
    EXPECT_EQ(Url_Encode(""), nullptr);
    EXPECT_EQ(Url_Encode(nullptr), nullptr);
}
