// UTF-8 and UTF-16 conversions, the cursor and encoder, case mapping and the
// text builder of the string methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "../support/line_console.h"
#include "core/memory/memory.h"
#include "core/text/unicode_props.h"
#include "lang/objects/utf16_string.h"

namespace {

// Copies exactly length units, so the vector leaves out the terminator, and it does so before s
// goes out of scope.
std::vector<uint16_t> units(const char* utf8)
{
    C_UTF16String s(utf8);
    return std::vector<uint16_t>(s.text, s.text + s.length);
}

// A C_UTF16String holding given units (built from an empty text, then filled).
struct Units {
    // Starting from an empty text gives the constructor a buffer to replace, which lets a test
    // hold unpaired halves exactly as listed.
    C_UTF16String s{""};
    explicit Units(std::initializer_list<uint16_t> list)
    {
        // The buffer made for the empty text has to go before the pointer is overwritten, or it
        // would leak.
        MM_FREE(s.text);
        s.length = static_cast<int32_t>(list.size());
        // One unit more than the list, left zero, so the text stays terminated after length units.
        s.text = static_cast<uint16_t*>(MM_ALLOC_CLEAR(sizeof(uint16_t) * (list.size() + 1)));
        int32_t i = 0;
        for (uint16_t u : list) s.text[i++] = u;
    }
};

std::string encode(uint32_t code)
{
    char bytes[4];
    // The encoder writes no terminator and returns its byte count, which sizes the string; a count
    // of 0 gives an empty one.
    return std::string(bytes, static_cast<size_t>(JS_EncodeUTF8(code, bytes)));
}

}  // namespace

TEST(Utf16Strings, UTF8TextsBecomeCodeUnitsWithSurrogatePairsAboveTheBasicPlane)
{
    // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, add to 0xD800 and its lower ten,
    // 0x200, to 0xDC00.
    EXPECT_EQ(units("\xF0\x9F\x98\x80"), (std::vector<uint16_t>{0xD83D, 0xDE00}));
    EXPECT_EQ(units("a\xD0\x96\xD3\xBF"), (std::vector<uint16_t>{'a', 0x0416, 0x04FF})) << "Cyrillic: one unit per two bytes";
    // U+E000 is the first code after the surrogate range, so it must stay a single unit.
    EXPECT_EQ(units("\xEE\x80\x80"), (std::vector<uint16_t>{0xE000}));
    EXPECT_EQ(units(""), std::vector<uint16_t>{});
    // A sequence cut short by the end of the text reads nothing past it.
    EXPECT_EQ(units("x\xF0\x9F"), (std::vector<uint16_t>{'x', 0x1F})) << "the lead's bits and one continuation";
}

TEST(Utf16Strings, CodeUnitsConvertBackToUTF8)
{
    struct Case {
        std::initializer_list<uint16_t> in;
        std::string out;
    };
    const Case cases[] = {
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{'a', 0xD83D}, "a\xED\xA0\xBD"},                // a leading half at the end stands alone
        {{0xDE00, 'b'}, "\xED\xB8\x80" "b"},             // a lone trailing half
        {{0xD83D, 'c'}, "c"},                            // a leading half before a non-half is dropped
        {{0xD800, 0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},  // a second leading half replaces the first
        {{0xE000, 0xD83D, 0xDE00, 0xE000}, "\xEE\x80\x80\xF0\x9F\x98\x80\xEE\x80\x80"},
    };
    for (const Case& c : cases) {
        Units u(c.in);
        EXPECT_EQ(u.s.ToUTF8(0, u.s.length), c.out);
    }
    Units pair({'x', 0xD83D, 0xDE00, 'y'});
    // The arguments are a start and a count, both in units; the half cut off at index 1 is encoded
    // alone in three bytes.
    EXPECT_EQ(pair.s.ToUTF8(1, 1), "\xED\xA0\xBD") << "a range that splits a pair";
    EXPECT_EQ(pair.s.ToUTF8(2, 100), "\xED\xB8\x80y") << "counts past the end are clipped";
    // A negative start becomes 0 before the count applies: one unit from there is "x", whereas an
    // end of -3 + 1 would give nothing.
    EXPECT_EQ(pair.s.ToUTF8(-3, 1), "x");
    EXPECT_EQ(pair.s.ToUTF8(9, 1), "");
    RValue value = RValue_MakeUndefined();
    pair.s.ToUTF8Value(&value, 0, 4);
    EXPECT_STREQ(RValue_GetStringText(&value), "x\xF0\x9F\x98\x80y");
    RValue_Free(&value);
}

TEST(Utf16Strings, EncodingUsesOneToFourBytesByRange)
{
    // The checks sit on both sides of each length's limit: 0x7F, 0x7FF and 0xFFFF are the last
    // codes of one, two and three bytes.
    EXPECT_EQ(encode(0x7F), "\x7F");
    EXPECT_EQ(encode(0x80), "\xC2\x80");
    EXPECT_EQ(encode(0x7FF), "\xDF\xBF");
    EXPECT_EQ(encode(0x800), "\xE0\xA0\x80");
    EXPECT_EQ(encode(0xFFFF), "\xEF\xBF\xBF");
    EXPECT_EQ(encode(0x10000), "\xF0\x90\x80\x80");
    EXPECT_EQ(encode(0x40000), "\xF1\x80\x80\x80");
    // Four bytes carry 21 bits, so the limit here is 0x1FFFFF, beyond Unicode's last code
    // 0x10FFFF; 0x200000 needs a 22nd bit and yields no bytes.
    EXPECT_EQ(encode(0x1FFFFF), "\xF7\xBF\xBF\xBF");
    EXPECT_EQ(encode(0x200000), "");
    // The cursor reads back what was encoded.
    for (uint32_t code : {0x41u, 0x7FFu, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        const std::string text = encode(code);
        Utf8Cursor cursor(text.c_str());
        EXPECT_EQ(cursor.Next(), code);
        EXPECT_TRUE(cursor.AtEnd());
        // Reading on at the end answers 0, so a caller may loop until 0 as well as ask AtEnd.
        EXPECT_EQ(cursor.Next(), 0u);
    }
}

TEST(Utf16Strings, FindComparesCodeUnitsFromTheStart)
{
    C_UTF16String hay("abcabc");
    C_UTF16String bc("bc");
    C_UTF16String empty("");
    C_UTF16String longer("cabcx");
    EXPECT_EQ(hay.Find(bc, 0), 1);
    // The result counts from the start of the text, not from the offset searched from.
    EXPECT_EQ(hay.Find(bc, 2), 4);
    EXPECT_EQ(hay.Find(bc, 5), -1);
    EXPECT_EQ(hay.Find(bc, 6), -1);
    // From index 2 only "cabc" is left, which matches the needle's first four units, so the search
    // must heed the remaining length and not just compare until a mismatch.
    EXPECT_EQ(hay.Find(longer, 2), -1) << "a needle longer than the rest";
    C_UTF16String four("abcd");
    // An empty needle matches where the search starts, with the start clipped to the length: 10
    // becomes 4.
    EXPECT_EQ(four.Find(empty, 10), 4);
    EXPECT_EQ(four.Find(empty, 2), 2);
    C_UTF16String emoji("a\xF0\x9F\x98\x80z");
    C_UTF16String z("z");
    // The emoji fills units 1 and 2, so z is at 3; counting bytes would give 5 and counting
    // characters 2.
    EXPECT_EQ(emoji.Find(z, 0), 3) << "positions count code units";
}

TEST(Utf16Strings, CaseMappingUsesSimpleMappingsOnly)
{
    EXPECT_EQ(JS_UpperCaseText("abc\xC3\x9F"), "ABC\xC3\x9F") << "U+00DF has no one-character upper case";
    // The full mapping of U+0130 would add a combining dot after the i; the simple one gives one
    // character for one.
    EXPECT_EQ(JS_LowerCaseText("\xC4\xB0I"), "ii") << "U+0130 lowers to i";
    EXPECT_EQ(JS_LowerCaseText("\xD0\x96\xF0\x9F\x98\x80"), "\xD0\xB6\xF0\x9F\x98\x80");
    EXPECT_EQ(JS_UpperCaseText(""), "");
    // A code past Unicode's last one comes back unchanged.
    EXPECT_EQ(JS_ToUpperCode(0x110000), 0x110000u);
}

// utf8proc is opened by the first character past ASCII: without it such a
// character keeps its case and is no white space past the listed ones, ASCII
// answers as ever, and the console says why once.
TEST(Utf16Strings, WithoutUtf8procCharactersPastAsciiKeepTheirCase)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing opened utf8proc yet
    LineConsole lines;
    tagIConsole* const saved = ErrorConsole;
    // Set ahead of the death test because the fresh process runs this test again from its top, and
    // so reports to its own lines.
    ErrorConsole = &lines;
    // The exit code tells which check failed: 2 upper case, 3 lower case, 4 white space, 5 the
    // console's single report.
    EXPECT_EXIT(
        {
            Utf8procLibrary_SetName("libutf8proc-absent.so.2");
            if (JS_UpperCaseText("abc \xC3\xA4rger \xCE\xB1") != "ABC \xC3\xA4RGER \xCE\xB1") std::exit(2);
            if (JS_LowerCaseText("XY\xC3\x84\xD0\x96") != "xy\xC3\x84\xD0\x96") std::exit(3);
            if (JS_IsWhiteSpace(0x3000) || !JS_IsWhiteSpace(8232) || !JS_IsWhiteSpace(160)) std::exit(4);
            const std::string why = "Unicode: cannot load libutf8proc-absent.so.2 (";
            const auto said = std::count_if(lines.lines.begin(), lines.lines.end(),
                                            [&](const std::string& l) { return l.rfind(why, 0) == 0; });
            std::exit(said == 1 && lines.lines.size() == 1 ? 0 : 5);
        },
        testing::ExitedWithCode(0), "");
    // lines is local to this test, so the global must stop pointing at it before it goes.
    ErrorConsole = saved;
}

TEST(Utf16Strings, WhiteSpaceFollowsTheListAndCategories)
{
    struct Case {
        uint32_t code;
        bool space;
    };
    // 0x3000 counts by its category, as the test above shows by losing it without utf8proc; 0x85
    // is a control character and does not count.
    const Case cases[] = {{32, true},    {9, true},       {11, true},    {12, true},  {160, true},   {8232, true},
                          {8233, true},  {0xFEFF, true},  {0x85, false}, {'a', false}, {0x3000, true}};
    for (const Case& c : cases) EXPECT_EQ(JS_IsWhiteSpace(c.code), c.space) << c.code;
}

TEST(Utf16Strings, TheTextBuilderGrowsPastAnyFixedSize)
{
    JS_TextBuilder builder;
    builder.Init();
    const std::string chunk(1000, 'x');
    // 40 chunks of 1000 fill indexes 0 to 39999, so the "!" lands at 40000 and the length is
    // 40001; the null append adds nothing.
    for (int i = 0; i < 40; ++i) builder.Append(chunk.c_str());
    builder.Append("!");
    builder.Append(nullptr);
    EXPECT_EQ(std::strlen(builder.Text()), 40001u);
    EXPECT_EQ(builder.Text()[40000], '!');
    // A second Init empties a builder already in use, so it can be filled anew.
    builder.Init();
    EXPECT_STREQ(builder.Text(), "");
}
