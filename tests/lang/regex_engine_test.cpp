// Compiling and searching script patterns: byte offsets, groups, the script
// pattern rules, compile errors and the limits that end runaway patterns.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <cstring>
#include <string>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "lang/library/regex_engine.h"

namespace {

// A compiled pattern released on scope exit.
struct Pattern {
    std::string error;  // before code: the compile writes it
    RegexCode* code = nullptr;
    explicit Pattern(const char* source, bool ignoreCase = false, bool multiline = false)
        : code(Regex_Compile(source, ignoreCase, multiline, &error))
    {
    }
    ~Pattern() { Regex_Free(code); }
    int Search(const std::string& subject, size_t start, RegexMatch* match) const
    {
        return Regex_Search(code, subject.c_str(), subject.size(), start, match);
    }
};

}  // namespace

TEST(RegexEngine, SearchesAnswerByteOffsetsAndTheHighestGroupTaken)
{
    RegexMatch match;
    Pattern abc("a(b)c");
    ASSERT_NE(abc.code, nullptr);
    EXPECT_EQ(Regex_GroupCount(abc.code), 1);
    ASSERT_EQ(abc.Search("xabc", 0, &match), 2);
    EXPECT_EQ(match.Start(0), 1u);
    EXPECT_EQ(match.End(0), 4u);
    EXPECT_EQ(match.Start(1), 2u);
    EXPECT_EQ(abc.Search("xabc", 2, &match), 0) << "the search starts at the offset";
    EXPECT_EQ(abc.Search("abc", 4, &match), 0) << "a start past the end is no match";

    Pattern x("x");
    ASSERT_EQ(x.Search("\xC3\xA9x", 0, &match), 1);
    EXPECT_EQ(match.Start(0), 2u) << "a two-byte character counts two";

    Pattern either("(a)|(b)");
    ASSERT_EQ(either.Search("b", 0, &match), 3);
    EXPECT_EQ(match.Start(1), REGEX_UNSET);
    EXPECT_EQ(match.Start(2), 0u);
}

TEST(RegexEngine, ManyGroupsAreReported)
{
    std::string source;
    for (int i = 0; i < 40; ++i) source += "(.)";
    Pattern many(source.c_str());
    ASSERT_NE(many.code, nullptr);
    EXPECT_EQ(Regex_GroupCount(many.code), 40);
    RegexMatch match;
    ASSERT_EQ(many.Search(std::string(45, 'z'), 0, &match), 41);
    EXPECT_EQ(match.Start(40), 39u);
}

TEST(RegexEngine, FlagsAndScriptPatternRules)
{
    struct Case {
        const char* pattern;
        bool ignoreCase, multiline;
        const char* subject;
        int answer;
    };
    const Case cases[] = {
        {"ABC", true, false, "xabc", 1},
        {"ABC", false, false, "xabc", 0},
        {"^b", false, true, "a\nb", 1},
        {"^b", false, false, "a\nb", 0},
        {"\\u0041", false, false, "A", 1},  // \u escapes
        {"[]a", false, false, "a", 0},      // an empty class matches nothing
        {"[^]", false, false, "\n", 1},     // and its negation anything
        {"(a)?\\1b", false, false, "b", 1}, // a reference to an unset group matches empty
    };
    for (const Case& c : cases) {
        Pattern p(c.pattern, c.ignoreCase, c.multiline);
        ASSERT_NE(p.code, nullptr) << c.pattern << ": " << p.error;
        RegexMatch match;
        EXPECT_EQ(p.Search(c.subject, 0, &match) > 0 ? 1 : 0, c.answer) << c.pattern;
    }
}

TEST(RegexEngine, CompileErrorsCarryTheLibraryText)
{
    for (const char* bad : {"(", "a{2,1}", "[b-a]", "*"}) {
        Pattern p(bad);
        EXPECT_EQ(p.code, nullptr) << bad;
        EXPECT_FALSE(p.error.empty()) << bad;
    }
    EXPECT_EQ(Regex_GroupCount(nullptr), 0);
    RegexMatch match;
    EXPECT_EQ(Regex_Search(nullptr, "a", 1, 0, &match), 0);
}

TEST(RegexEngine, ARunawayPatternEndsAsALimitErrorWithinASecond)
{
    Pattern nested("^(a+)+$");
    RegexMatch match;
    // Processor time, so a loaded machine does not make the limit look late.
    const std::clock_t begin = std::clock();
    const int answer = nested.Search(std::string(30, 'a') + "c", 0, &match);
    const double seconds = double(std::clock() - begin) / CLOCKS_PER_SEC;
    EXPECT_LE(answer, 0);
    EXPECT_LT(seconds, 1.0);
    if (answer < 0) {
        EXPECT_STREQ(Regex_ErrorLine(answer, false), "unkown error\n");
    }
}

TEST(RegexEngine, ErrorCodesMapToTheirConsoleLines)
{
    EXPECT_STREQ(Regex_ErrorLine(PCRE2_ERROR_NOMEMORY, false), "PCRE_ERROR_NOMEMORY error\n");
    EXPECT_STREQ(Regex_ErrorLine(PCRE2_ERROR_INTERNAL, false), "PCRE_ERROR_UNKNOWN_NODE error\n");
    EXPECT_STREQ(Regex_ErrorLine(PCRE2_ERROR_BADMAGIC, false), "PCRE_ERROR_BADMAGIC error\n");
    EXPECT_STREQ(Regex_ErrorLine(PCRE2_ERROR_BADOPTION, false), "PCRE_ERROR_BADOPTION error\n");
    EXPECT_STREQ(Regex_ErrorLine(PCRE2_ERROR_NULL, true), "PCRE_ERROR_NULL error\n");
    EXPECT_STREQ(Regex_ErrorLine(PCRE2_ERROR_MATCHLIMIT, false), "unkown error\n");
    EXPECT_STREQ(Regex_ErrorLine(PCRE2_ERROR_MATCHLIMIT, true), "unknown error\n");
}
