// String engine routines: 1-based character positions over UTF-8, searches,
// edits, formatting and the size limits of built results.
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/builtins/string_builtins.h"
#include "../support/cpu_reference.h"
#include "math_test_support.h"
#include "os/system/text_case.h"

namespace {

using StringRoutines = MathTest;

const char* const kMixed = "a\xC3\xA9\xE2\x82\xAC";  // a, e acute, euro sign

// Runs a text-making routine on a fresh result and answers the text.
std::string made(const std::function<void(RValue*)>& routine)
{
    Held result;
    routine(&result.v);
    EXPECT_EQ(result.v.Kind(), VALUE_STRING);
    return result.text();
}

TEST_F(StringRoutines, MeasuresAndReadsCharacters)
{
    EXPECT_EQ(String_Length(kMixed), 3);
    EXPECT_EQ(String_ByteLength(kMixed), 6);
    EXPECT_EQ(String_Length(nullptr), 0);
    EXPECT_EQ(made([](RValue* r) { String_CharAt(r, kMixed, 2); }), "\xC3\xA9");
    EXPECT_EQ(String_OrdAt(kMixed, 3), 8364);
    EXPECT_EQ(String_OrdAt(kMixed, 4), -1);
    EXPECT_EQ(String_OrdAt(kMixed, -5), 'a');
    EXPECT_EQ(made([](RValue* r) { String_CharAt(r, "abc", 0); }), "a");
    EXPECT_EQ(made([](RValue* r) { String_CharAt(r, "abc", 4); }), "");
    EXPECT_EQ(String_Ord(""), 0);
    EXPECT_EQ(String_Ord(nullptr), 0);
    EXPECT_EQ(String_Ord("\xE2\x82\xAC"), 8364);
}

// A one-letter ASCII answer is one record shared by every answer of that
// letter, which no number of releases frees; a longer or wider answer is a
// text of its own.
TEST_F(StringRoutines, OneAsciiLetterAnswersShareARecordThatOutlivesThem)
{
    RValue first = RValue_MakeUndefined(), second = RValue_MakeUndefined(), other = RValue_MakeUndefined();
    String_CharAt(&first, "abc", 2);
    String_Copy(&second, "xbx", 2, 1);
    String_CharAt(&other, "abc", 3);
    ASSERT_EQ(first.Kind(), VALUE_STRING);
    EXPECT_EQ(first.pString, second.pString);
    EXPECT_NE(first.pString, other.pString);
    EXPECT_STREQ(RValue_GetStringText(&first), "b");
    EXPECT_EQ(first.pString->length, 1);
    RValueString* const shared = first.pString;
    const int32_t held = shared->refCount;
    for (int i = 0; i < 3; ++i) {
        RValue_Free(&first);
        RValue_SetUndefined(first);
        String_CharAt(&first, "abc", 2);
    }
    EXPECT_EQ(shared->refCount, held);
    // Over a value holding the letter itself, and over a text of its own.
    String_CharAt(&first, "b", 1);
    EXPECT_EQ(shared->refCount, held);
    String_CharAt(&other, "bcd", 1);
    EXPECT_EQ(other.pString, shared);
    RValue wide = RValue_MakeUndefined(), pair = RValue_MakeUndefined();
    String_CharAt(&wide, kMixed, 2);
    String_Copy(&pair, "abc", 1, 2);
    EXPECT_NE(wide.pString->refCount, held);
    EXPECT_EQ(pair.pString->refCount, 1);
    for (RValue* v : {&first, &second, &other, &wide, &pair}) RValue_Free(v);
    EXPECT_STREQ(shared->text, "b");
}

// Every built-in answering one ASCII letter answers its shared record; a
// reset gives up the table while values holding a letter keep it, and the
// next answer is a record made again.
TEST_F(StringRoutines, OneLetterAnswersOfEveryMakerShareTheLettersTable)
{
    String_LettersReset();
    RValue at = RValue_MakeUndefined();
    String_CharAt(&at, "xqx", 2);
    RValueString* const q = at.pString;
    struct Case {
        const char* what;
        std::function<void(RValue*)> make;
    };
    const Case cases[] = {
        {"chr", [](RValue* r) { String_Chr(r, 'q'); }},
        {"chr of the low bits", [](RValue* r) { String_Chr(r, 'q' - 256); }},
        {"copy", [](RValue* r) { String_Copy(r, "q", 1, 5); }},
        {"known copy", [](RValue* r) { String_CopyKnown(r, "aq", 2, 2, 1); }},
        {"ascii copy", [](RValue* r) { String_CopyAscii(r, "qa", 2, 1, 1); }},
        {"lower", [](RValue* r) { String_Lower(r, "Q"); }},
        {"upper", [](RValue* r) { String_Upper(r, "q"); }},
    };
    for (const Case& c : cases) {
        const bool upper = std::string(c.what) == "upper";
        RValue got = RValue_MakeUndefined();
        c.make(&got);
        ASSERT_EQ(got.Kind(), VALUE_STRING) << c.what;
        EXPECT_STREQ(RValue_GetStringText(&got), upper ? "Q" : "q") << c.what;
        if (!upper) EXPECT_EQ(got.pString, q) << c.what;
        RValue_Free(&got);
    }
    RValue none = RValue_MakeUndefined();
    String_Chr(&none, 0);
    EXPECT_STREQ(RValue_GetStringText(&none), "");
    RValue_Free(&none);

    String_LettersReset();
    EXPECT_EQ(q->refCount, 1);
    EXPECT_STREQ(RValue_GetStringText(&at), "q");
    RValue fresh = RValue_MakeUndefined();
    String_Chr(&fresh, 'q');
    EXPECT_STREQ(RValue_GetStringText(&fresh), "q");
    EXPECT_GT(fresh.pString->refCount, 2);
    RValue_Free(&at);  // frees the old record, the table's new one stays
    EXPECT_STREQ(RValue_GetStringText(&fresh), "q");
    RValue_Free(&fresh);
}

// A copy of a text whose byte length is known answers what the walk over
// its letters answers, for every index and count around the text: ASCII
// texts longer than a word, a wide letter before, inside or after the part,
// a 0 byte inside the length, and the empty text.
TEST_F(StringRoutines, CopyOfAKnownLengthAnswersAsTheWalk)
{
    const std::string texts[] = {
        "the quick brown fox", "abcdefghijklmnopq", std::string("ab") + kMixed + "cdefghij", std::string("abcdefghij") + kMixed,
        std::string("abcdefgh\0ijk", 12), "", "x",
    };
    for (const std::string& text : texts) {
        const int32_t length = int32_t(text.size());
        for (int32_t index = -1; index <= length + 2; ++index) {
            for (int32_t count = -1; count <= length + 2; ++count) {
                const std::string want = made([&](RValue* r) { String_Copy(r, text.c_str(), index, count); });
                const std::string got = made([&](RValue* r) { String_CopyKnown(r, text.c_str(), length, index, count); });
                ASSERT_EQ(got, want) << text << " " << index << "," << count;
                if (!String_IsPlainAscii(text.c_str(), length)) continue;
                const std::string ascii = made([&](RValue* r) { String_CopyAscii(r, text.c_str(), length, index, count); });
                ASSERT_EQ(ascii, want) << text << " " << index << "," << count;
            }
        }
    }
}

// A record keeps what its first look found, and a text grown in place is
// looked at again: a wide letter appended makes it not plain.
TEST_F(StringRoutines, ARecordKeepsWhetherItIsPlainAsciiUntilItGrows)
{
    const struct {
        const char* first;
        const char* appended;
        bool before, after;
    } cases[] = {
        {"abc", "d", true, true},
        {"abc", "\xC3\xA9", true, false},
        {"a\xC3\xA9", "b", false, false},
        {"", "x", true, true},
    };
    for (const auto& c : cases) {
        RValueString* record = RValueString::Join(c.first, int32_t(std::strlen(c.first)), "", 0);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(String_RecordIsPlainAscii(record), c.before) << c.first;
        EXPECT_EQ(record->keptAscii, c.before ? 1 : 2) << c.first;
        ASSERT_TRUE(record->AppendInPlace(c.appended, int32_t(std::strlen(c.appended)))) << c.first;
        EXPECT_EQ(String_RecordIsPlainAscii(record), c.after) << c.first << c.appended;
        record->Release();
    }
}

TEST_F(StringRoutines, PlainAsciiStopsAtAWideLetterOrAZeroAnywhereInAWord)
{
    char text[20];
    std::memset(text, 'a', sizeof text);
    EXPECT_TRUE(String_IsPlainAscii(text, 20));
    EXPECT_TRUE(String_IsPlainAscii(text, 0));
    for (int at = 0; at < 20; ++at) {
        for (const char odd : {char(0), char(0x80), char(0xFF), char(0xC3)}) {
            text[at] = odd;
            EXPECT_FALSE(String_IsPlainAscii(text, 20)) << at << " " << int(odd);
            EXPECT_EQ(String_IsPlainAscii(text, at), true) << at;
            text[at] = 'a';
        }
    }
    // 0x01 and 0x7F bound the plain bytes.
    text[3] = 0x01;
    text[12] = 0x7F;
    EXPECT_TRUE(String_IsPlainAscii(text, 20));
}

TEST_F(StringRoutines, CopyDeleteInsertTable)
{
    const struct {
        const char* what;
        std::function<void(RValue*)> routine;
        const char* want;
    } cases[] = {
        {"copy 2,3", [](RValue* r) { String_Copy(r, "hello", 2, 3); }, "ell"},
        {"copy 0,2", [](RValue* r) { String_Copy(r, "hello", 0, 2); }, "he"},
        {"copy 4,10", [](RValue* r) { String_Copy(r, "hello", 4, 10); }, "lo"},
        {"copy past end", [](RValue* r) { String_Copy(r, "hello", 9, 2); }, ""},
        {"copy negative count", [](RValue* r) { String_Copy(r, "hello", 2, -1); }, ""},
        {"copy utf8", [](RValue* r) { String_Copy(r, kMixed, 2, 2); }, "\xC3\xA9\xE2\x82\xAC"},
        {"copy null", [](RValue* r) { String_Copy(r, nullptr, 1, 2); }, ""},
        {"delete 2,2", [](RValue* r) { String_Delete(r, "hello", 2, 2); }, "hlo"},
        {"delete 0,2", [](RValue* r) { String_Delete(r, "hello", 0, 2); }, "hello"},
        {"delete 4,99", [](RValue* r) { String_Delete(r, "hello", 4, 99); }, "hel"},
        {"delete past end", [](RValue* r) { String_Delete(r, "hello", 6, 1); }, "hello"},
        {"delete none", [](RValue* r) { String_Delete(r, "hello", 1, 0); }, "hello"},
        {"delete utf8", [](RValue* r) { String_Delete(r, kMixed, 2, 1); }, "a\xE2\x82\xAC"},
        {"insert 3", [](RValue* r) { String_Insert(r, "XY", "hello", 3); }, "heXYllo"},
        {"insert 0", [](RValue* r) { String_Insert(r, "XY", "hello", 0); }, "XYhello"},
        {"insert 1", [](RValue* r) { String_Insert(r, "XY", "hello", 1); }, "XYhello"},
        {"insert 99", [](RValue* r) { String_Insert(r, "XY", "hello", 99); }, "helloXY"},
        {"insert min", [](RValue* r) { String_Insert(r, "XY", "hello", INT32_MIN); }, "XYhello"},
        {"insert utf8", [](RValue* r) { String_Insert(r, "-", kMixed, 3); }, "a\xC3\xA9-\xE2\x82\xAC"},
        // Walked texts come out re-encoded: an over-long A is an A.
        {"copy reencodes", [](RValue* r) { String_Copy(r, "\xE0\x81\x81z", 1, 2); }, "Az"},
        // Plain letters before, after or up to such a character.
        {"copy into reencoded", [](RValue* r) { String_Copy(r, "ab\xE0\x81\x81", 1, 3); }, "abA"},
        {"copy up to reencoded", [](RValue* r) { String_Copy(r, "ab\xE0\x81\x81", 1, 2); }, "ab"},
        {"copy after reencoded", [](RValue* r) { String_Copy(r, "\xE0\x81\x81yz", 2, 5); }, "yz"},
    };
    for (const auto& c : cases) EXPECT_EQ(made(c.routine), c.want) << c.what;
}

// A character outside the basic plane (four bytes, as typed into
// keyboard_string or read from a file) is one character to every routine:
// it is counted, copied, deleted, found and case-mapped whole, and never
// takes the character after it along.
TEST_F(StringRoutines, CharactersOutsideTheBasicPlaneAreWhole)
{
    const char* const smile = "\xF0\x9F\x98\x80";  // U+1F600
    const std::string text = std::string("a") + smile + "\xC3\xA9";
    const char* t = text.c_str();
    EXPECT_EQ(String_Length(t), 3);
    EXPECT_EQ(String_OrdAt(t, 2), 0x1F600);
    EXPECT_EQ(String_Ord(smile), 0x1F600);
    EXPECT_EQ(String_Pos("\xC3\xA9", t), 3);
    EXPECT_EQ(String_Count(smile, t), 1);
    EXPECT_EQ(made([&](RValue* r) { String_Copy(r, t, 2, 1); }), smile);
    EXPECT_EQ(made([&](RValue* r) { String_CharAt(r, t, 3); }), "\xC3\xA9");
    EXPECT_EQ(made([&](RValue* r) { String_Delete(r, t, 2, 1); }), "a\xC3\xA9");
    EXPECT_EQ(made([&](RValue* r) { String_Delete(r, t, 3, 1); }), std::string("a") + smile);
    EXPECT_EQ(made([&](RValue* r) { String_Insert(r, "x", t, 3); }), std::string("a") + smile + "x\xC3\xA9");
    EXPECT_EQ(made([&](RValue* r) { String_ReplaceAll(r, t, smile, "-"); }), "a-\xC3\xA9");
    const std::string ascii = std::string("a") + smile + "b";
    EXPECT_EQ(made([&](RValue* r) { String_Upper(r, ascii.c_str()); }), std::string("A") + smile + "B");
    EXPECT_EQ(made([&](RValue* r) { String_HashToNewline(r, t); }), text);
}

TEST_F(StringRoutines, SearchAndCount)
{
    EXPECT_EQ(String_Pos("l", "hello"), 3);
    EXPECT_EQ(String_Pos("z", "hello"), 0);
    EXPECT_EQ(String_Pos("", "hello"), 0);
    EXPECT_EQ(String_Pos("l", ""), 0);
    EXPECT_EQ(String_Pos("\xE2\x82\xAC", kMixed), 3);

    const struct {
        const char* needle;
        const char* text;
        int want;
    } counts[] = {
        {"aa", "aaaa", 3},         {"a", "banana", 3},   {"an", "banana", 2}, {"x", "banana", 0},
        {"", "abc", 3},            {"", "\xC3\xA9", 2},  {"a", "", 0},        {"\xC3\xA9", "\xC3\xA9\xC3\xA9", 2},
        {"aba", "ababababa", 4},
    };
    for (const auto& c : counts) EXPECT_EQ(String_Count(c.needle, c.text), c.want) << c.needle << " in " << c.text;
    EXPECT_EQ(String_Count(nullptr, "ab"), 2);
    EXPECT_EQ(String_Count("a", nullptr), 0);
}

// The searches compare by character as the decoder reads the text; a needle
// character that decodes as 0 ends the comparison, which then wants a 0 or
// the end of the text there.
TEST_F(StringRoutines, SearchesCompareDecodedCharacters)
{
    const struct {
        const char* needle;
        const char* text;
        int pos;
        int count;
    } cases[] = {
        {"ab\xC0\x80zz", "xxab", 3, 1},             // the text ends where the needle's 0 is
        {"ab\xC0\x80", "ab\xC0\x80" "ab", 1, 2},     // a 0 in the text matches it, and so does the end
        {"ab\xC0\x80", "abab", 3, 1},               // only the last ab is followed by the end
        {"\xC0\x80", "a\xC0\x80" "b\xC0\x80", 2, 2}, // nothing before the 0: each 0 of the text
        {"\xC3\x83", "\xC3\xC3", 1, 1},           // two spellings of one character
        {"\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 1, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(String_Pos(c.needle, c.text), c.pos) << c.needle << " in " << c.text;
        EXPECT_EQ(String_Count(c.needle, c.text), c.count) << c.needle << " in " << c.text;
    }
    EXPECT_EQ(made([](RValue* r) { String_ReplaceAll(r, "abab", "ab\xC0\x80", "X"); }), "abX");
}

// A needle of a hundred thousand characters against a text of two hundred
// thousand: every search took minutes when each position was compared anew.
// The measure: the same calls with needles of the same lengths that differ
// from the text at their first character, which every search passes over
// at once.
TEST_F(StringRoutines, LongNeedlesInLongTextsAreFoundInLinearTime)
{
    const std::string text(200000, 'a');
    const std::string needle = std::string(100000, 'a') + "b";
    const std::string found = std::string(100000, 'a');
    const std::string other = "b" + std::string(100000, 'a');
    const std::string other_found = "b" + std::string(99999, 'a');
    const double unlike = LeastCpuSeconds(3, [&] {
        return CpuSecondsOf([&] {
            EXPECT_EQ(String_Pos(other.c_str(), text.c_str()), 0);
            EXPECT_EQ(String_Pos(other_found.c_str(), text.c_str()), 0);
            EXPECT_EQ(String_Count(other_found.c_str(), text.c_str()), 0);
            EXPECT_EQ(made([&](RValue* r) { String_ReplaceAll(r, text.c_str(), other.c_str(), "x"); }), text);
            EXPECT_EQ(made([&](RValue* r) { String_ReplaceAll(r, text.c_str(), other_found.c_str(), "x"); }), text);
        });
    });
    const double start = ThreadCpuSeconds();
    EXPECT_EQ(String_Pos(needle.c_str(), text.c_str()), 0);
    EXPECT_EQ(String_Pos(found.c_str(), text.c_str()), 1);
    EXPECT_EQ(String_Count(found.c_str(), text.c_str()), 100001);
    EXPECT_EQ(made([&](RValue* r) { String_ReplaceAll(r, text.c_str(), needle.c_str(), "x"); }), text);
    EXPECT_EQ(made([&](RValue* r) { String_ReplaceAll(r, text.c_str(), found.c_str(), "x"); }), "xx");
    const double alike = ThreadCpuSeconds() - start;
    EXPECT_LT(alike, 16 * unlike + kCpuNoiseSeconds) << alike << " s against " << unlike << " s for unlike needles";
}

// Every routine that builds a text from its arguments refuses one past the
// text bound, as string_repeat does, with its own name.
TEST_F(StringRoutines, BuiltTextsStayWithinTheBound)
{
    const std::string half(size_t(SIZE_MAX_TEXT_BYTES / 2 + 1), 'b');
    EXPECT_EQ(made([&](RValue* r) { String_Insert(r, half.c_str(), half.c_str(), 1); }), "");
    EXPECT_EQ(made([&](RValue* r) { String_ReplaceAll(r, "aa", "a", half.c_str()); }), "");
    EXPECT_EQ(report_texts(), (std::vector<std::string>{"string_insert :: result is too long",
                                                        "string_replace_all :: result is too long"}));
    for (const auto& r : math_reports()) EXPECT_FALSE(r.fatal) << r.text;
}

TEST_F(StringRoutines, ReplaceFirstAndAll)
{
    EXPECT_EQ(made([](RValue* r) { String_ReplaceAll(r, "banana", "an", "AN"); }), "bANANa");
    EXPECT_EQ(made([](RValue* r) { String_Replace(r, "banana", "an", "AN"); }), "bANana");
    EXPECT_EQ(made([](RValue* r) { String_ReplaceAll(r, "aaa", "a", "aa"); }), "aaaaaa");
    EXPECT_EQ(made([](RValue* r) { String_ReplaceAll(r, "aaaa", "aa", "b"); }), "bb");
    EXPECT_EQ(made([](RValue* r) { String_ReplaceAll(r, "banana", "", "x"); }), "banana");
    EXPECT_EQ(made([](RValue* r) { String_ReplaceAll(r, "banana", nullptr, "x"); }), "banana");
    EXPECT_EQ(made([](RValue* r) { String_ReplaceAll(r, "", "a", "x"); }), "");
    EXPECT_EQ(made([](RValue* r) { String_ReplaceAll(r, "banana", "x", "y"); }), "banana");
    EXPECT_EQ(made([](RValue* r) { String_ReplaceAll(r, "banana", "a", nullptr); }), "bnn");
    EXPECT_EQ(made([](RValue* r) { String_ReplaceAll(r, kMixed, "\xC3\xA9", "e"); }), "ae\xE2\x82\xAC");
}

TEST_F(StringRoutines, BytesReadAndWritten)
{
    EXPECT_EQ(String_ByteAt("abc", 10), 'c');
    EXPECT_EQ(String_ByteAt("abc", 0), 'a');
    EXPECT_EQ(String_ByteAt("\xC3\xA9", 1), -61);
    EXPECT_EQ(String_ByteAt("", 1), 0);
    EXPECT_EQ(String_ByteAt(nullptr, -3), 0);

    EXPECT_EQ(made([](RValue* r) { String_SetByteAt(r, "abc", 2, 0x141); }), "aAc");
    EXPECT_TRUE(math_reports().empty());
    EXPECT_EQ(made([](RValue* r) { String_SetByteAt(r, "abc", 4, 65); }), "abc");
    EXPECT_EQ(made([](RValue* r) { String_SetByteAt(r, "abc", 0, 65); }), "abc");
    ASSERT_EQ(math_reports().size(), 2u);
    EXPECT_EQ(math_reports()[0].text, "string_set_byte_at : index beyond end of string");
    EXPECT_FALSE(math_reports()[0].fatal);
}

TEST_F(StringRoutines, CharactersFromCodes)
{
    const struct {
        int32_t code;
        const char* chr;
        const char* ansi;
    } cases[] = {
        {65, "A", "A"},
        {0, "", ""},
        {-128, "", "\x80"},
        {-1, "\x7F", "\xFF"},
        {128, "\xC2\x80", "\x80"},
        {200, "\xC3\x88", "\xC8"},
        {2047, "\xDF\xBF", "\xFF"},
        {8364, "\xE2\x82\xAC", "\xAC"},
        {0x1F600, "\xF0\x9F\x98\x80", "\x00"},  // outside the basic plane: four bytes
        {0x110000 + 65, "\xE0\x81\x81", "A"},   // past any character: three bytes from the low 16 bits
        {256, "\xC4\x80", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(made([&](RValue* r) { String_Chr(r, c.code); }), c.chr) << "chr " << c.code;
        EXPECT_EQ(made([&](RValue* r) { String_AnsiChar(r, c.code); }), c.ansi) << "ansi_char " << c.code;
    }
}

TEST_F(StringRoutines, FormatIsPrintfFixedPointOfAnySize)
{
    EXPECT_EQ(made([](RValue* r) { String_Format(r, 1234.5678, 4, 2); }), "1234.57");
    EXPECT_EQ(made([](RValue* r) { String_Format(r, 2, 5, 0); }), "    2");
    EXPECT_EQ(made([](RValue* r) { String_Format(r, 3.14159, 3, 2); }), " 3.14");
    EXPECT_EQ(made([](RValue* r) { String_Format(r, -0.5, 0, 0); }), "-0");
    EXPECT_EQ(made([](RValue* r) { String_Format(r, 2.5, -6, 1); }), "2.5  ");  // negative field: left-aligned

    // Longer than the 255 characters a fixed buffer would hold.
    char want[512];
    std::snprintf(want, sizeof want, "%.2f", 1e300);
    EXPECT_EQ(made([](RValue* r) { String_Format(r, 1e300, 0, 2); }), want);
    const std::string wide = made([](RValue* r) { String_Format(r, 7, 1000, 0); });
    EXPECT_EQ(wide, std::string(999, ' ') + "7");
    EXPECT_TRUE(math_reports().empty());

    EXPECT_EQ(made([](RValue* r) { String_Format(r, 1, 1 << 30, 0); }), "");
    EXPECT_EQ(made([](RValue* r) { String_Format(r, 1, 0, INT32_MAX); }), "");
    EXPECT_EQ(made([](RValue* r) { String_Format(r, 1, INT32_MIN, -5); }), "");
    ASSERT_EQ(math_reports().size(), 3u);
    EXPECT_EQ(math_reports()[0].text, "string_format :: result is too long");
}

// Past the 1,074 places where a double's exact expansion ends, the digits
// are zeros: the text is printf's, to the character, and costs what
// writing it costs (working out each zero took 46 ns a digit: 11.9 s for
// 2.6e8 of them).
TEST_F(StringRoutines, FormatWritesTheZerosPastADoublesLastDigit)
{
    const double values[] = {1.0 / 3, 0x1p-1074, -0x1p-1074, 1e300, -0.0, 0.1, 2.5, NAN, INFINITY, -INFINITY};
    for (double value : values)
        for (int decimals : {1073, 1074, 1075, 2000})
            for (int total : {0, 3000, -3000}) {
                std::vector<char> want(8000);
                std::snprintf(want.data(), want.size(), "%*.*f", total + decimals, decimals, value);
                EXPECT_EQ(made([&](RValue* r) { String_Format(r, value, total, decimals); }), want.data())
                    << value << " " << total << " " << decimals;
            }

    // Against the same length of text merely stored as a result; the least
    // of three runs each.
    constexpr int kDigits = 20000000;
    const std::string same = "0." + std::string(kDigits, '3');
    const double stored = LeastCpuSeconds(3, [&] {
        return CpuSecondsOf([&] { made([&](RValue* r) { RValue_SetString(r, same.c_str()); }); });
    });
    const double format = LeastCpuSeconds(3, [&] {
        return CpuSecondsOf([&] {
            const std::string third = made([](RValue* r) { String_Format(r, 1.0 / 3, 0, kDigits); });
            EXPECT_EQ(third.size(), same.size());
            EXPECT_EQ(third.substr(third.size() - 3), "000");
        });
    });
    EXPECT_LT(format, 3 * stored + kCpuNoiseSeconds) << "format " << format << " s, the text stored " << stored << " s";
}

TEST_F(StringRoutines, RepeatRefusesAbsurdSizes)
{
    EXPECT_EQ(made([](RValue* r) { String_Repeat(r, "ab", 3); }), "ababab");
    EXPECT_EQ(made([](RValue* r) { String_Repeat(r, "ab", 0); }), "");
    EXPECT_EQ(made([](RValue* r) { String_Repeat(r, "ab", -2); }), "");
    EXPECT_EQ(made([](RValue* r) { String_Repeat(r, "", 1000000); }), "");
    EXPECT_TRUE(math_reports().empty());
    EXPECT_EQ(made([](RValue* r) { String_Repeat(r, "abcdefgh", INT32_MAX); }), "");
    ASSERT_EQ(math_reports().size(), 1u);
    EXPECT_EQ(math_reports()[0].text, "string_repeat :: result is too long");
    EXPECT_FALSE(math_reports()[0].fatal);
}

TEST_F(StringRoutines, LettersAndDigitsFilters)
{
    EXPECT_EQ(made([](RValue* r) { String_Letters(r, "a1-B2"); }), "aB");
    EXPECT_EQ(made([](RValue* r) { String_Digits(r, "a1-B2"); }), "12");
    EXPECT_EQ(made([](RValue* r) { String_LettersDigits(r, "a1-B2"); }), "a1B2");
    EXPECT_EQ(made([](RValue* r) { String_LettersDigits(r, "\xC3\xA9z9\xE2\x82\xAC"); }), "z9");
}

TEST_F(StringRoutines, HashToNewline)
{
    EXPECT_EQ(made([](RValue* r) { String_HashToNewline(r, "a#b"); }), "a\r\nb");
    EXPECT_EQ(made([](RValue* r) { String_HashToNewline(r, "a\\#b"); }), "a\\#b");
    EXPECT_EQ(made([](RValue* r) { String_HashToNewline(r, "##"); }), "\r\n\r\n");
    EXPECT_EQ(made([](RValue* r) { String_HashToNewline(r, "\xC3\xA9#"); }), "\xC3\xA9\r\n");
}

// A text the case mapping leaves as it is answers its own record; one it
// changes, one with a wide letter and one with a 0 inside are texts of
// their own with the mapped letters.
TEST_F(StringRoutines, CaseMappingThatChangesNothingAnswersTheSameRecord)
{
    struct Case {
        std::string text;
        bool upper;
        std::string want;
        bool same;
    };
    const Case cases[] = {
        {"HELLO, 1", true, "HELLO, 1", true},
        {"hello, 1", false, "hello, 1", true},
        {"", true, "", true},
        {"Hello", true, "HELLO", false},
        {std::string("A") + kMixed, true, made([](RValue* r) { String_Upper(r, (std::string("A") + kMixed).c_str()); }), false},
        {std::string("AB\0cd", 5), true, "AB", false},
    };
    for (const Case& c : cases) {
        RValue whole = RValue_MakeUndefined();
        whole.kind = VALUE_STRING;
        whole.pString = new RValueString(c.text.data(), int32_t(c.text.size()));
        RValue result = RValue_MakeUndefined();
        if (c.upper) String_Upper(&result, whole.pString->text, &whole);
        else String_Lower(&result, whole.pString->text, &whole);
        EXPECT_EQ(RValue_GetStringText(&result), c.want) << c.text;
        EXPECT_EQ(result.pString == whole.pString, c.same) << c.text;
        EXPECT_EQ(whole.pString->refCount, c.same ? 2 : 1) << c.text;
        RValue_Free(&result);
        EXPECT_EQ(whole.pString->refCount, 1);
        RValue_Free(&whole);
    }
}

TEST_F(StringRoutines, CaseMappingLeavesTheProcessLocaleAlone)
{
    const std::string before = setlocale(LC_ALL, nullptr);
    EXPECT_EQ(made([](RValue* r) { String_Upper(r, "Hello, World 1"); }), "HELLO, WORLD 1");
    EXPECT_EQ(made([](RValue* r) { String_Lower(r, "Hello, World 1"); }), "hello, world 1");
    EXPECT_EQ(made([](RValue* r) { String_Lower(r, ""); }), "");
    EXPECT_EQ(setlocale(LC_ALL, nullptr), before);
    char point[8];
    std::snprintf(point, sizeof point, "%.1f", 1.5);
    EXPECT_STREQ(point, "1.5");
}

TEST_F(StringRoutines, CaseMappingUnderAUnicodeLocale)
{
    locale_t probe = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (probe == static_cast<locale_t>(0)) GTEST_SKIP() << "no C.UTF-8 locale here";
    freelocale(probe);
    uint16_t codes[] = {'a', 0xE9, 0x3B1, 'Z', '1'};  // a, e acute, alpha, Z, 1
    ASSERT_TRUE(OS_MapCase(codes, 5, true, "C.UTF-8"));
    EXPECT_EQ(codes[0], 'A');
    EXPECT_EQ(codes[1], 0xC9);
    EXPECT_EQ(codes[2], 0x391);
    EXPECT_EQ(codes[3], 'Z');
    EXPECT_EQ(codes[4], '1');
    ASSERT_TRUE(OS_MapCase(codes, 5, false, "C.UTF-8"));
    EXPECT_EQ(codes[1], 0xE9);
    EXPECT_EQ(codes[3], 'z');
    // An unknown name falls back to "C": ASCII still maps.
    uint16_t ascii[] = {'q'};
    EXPECT_TRUE(OS_MapCase(ascii, 1, true, "no_SUCH.locale"));
    EXPECT_EQ(ascii[0], 'Q');
}

}  // namespace
