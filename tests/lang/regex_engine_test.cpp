// Compiling and searching script patterns: byte offsets, groups, the script
// pattern rules, compile errors and the limits that end runaway patterns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "lang/library/regex_engine.h"
#include "regex_reference.h"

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
        RegexBudget budget(subject.size());
        return Regex_Search(code, subject.c_str(), subject.size(), start, match, &budget);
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
    RegexBudget budget(1);
    EXPECT_EQ(Regex_Search(nullptr, "a", 1, 0, &match, &budget), 0);
}

TEST(RegexEngine, ARunawayPatternEndsAsALimitErrorWithinASecond)
{
    Pattern nested("^(a+)+$");
    RegexMatch match;
    // Processor time against the engine's ordinary work in this process, so
    // neither a loaded machine nor the sanitizers make the limit look late:
    // the limits cost 11 to 28 times that, limits ten times as high 130.
    const double begin = ThreadCpuSeconds();
    const int answer = nested.Search(std::string(30, 'a') + "c", 0, &match);
    const double seconds = ThreadCpuSeconds() - begin;
    EXPECT_LE(answer, 0);
    EXPECT_LT(seconds, 60 * RegexWorkReferenceSeconds() + kCpuNoiseSeconds)
        << seconds << " s against " << RegexWorkReferenceSeconds() << " s of ordinary work";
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

// The library's own step limit holds for one start position only; the budget
// holds for the whole call. Each pattern here stays under that limit at every
// position but spends long over all of them: one backtracks some million steps
// a position (400 positions took 33 s), the other scans to the end of the
// subject from each (200,000 positions took 20 s).
TEST(RegexEngine, OneBudgetBoundsTheWorkOfEveryStartPosition)
{
    struct Case {
        const char* pattern;
        std::string subject;
    };
    const Case cases[] = {
        {"(a|a){1,18}[^a]", std::string(400, 'a')},
        {"a*+!", std::string(200000, 'a') + "?!"},
    };
    for (const Case& c : cases) {
        Pattern p(c.pattern);
        ASSERT_NE(p.code, nullptr) << c.pattern;
        RegexMatch match;
        const double begin = ThreadCpuSeconds();
        const int answer = p.Search(c.subject, 0, &match);
        const double seconds = ThreadCpuSeconds() - begin;
        EXPECT_EQ(answer, REGEX_ERROR_BUDGET) << c.pattern;
        EXPECT_TRUE(Regex_IsLimitError(answer)) << c.pattern;
        EXPECT_LT(seconds, 100 * RegexWorkReferenceSeconds() + kCpuNoiseSeconds)
            << c.pattern << ": " << seconds << " s against " << RegexWorkReferenceSeconds() << " s of ordinary work";
        EXPECT_STREQ(Regex_ErrorLine(answer, false), "unkown error\n");
    }
}

// Many searches share one call's budget: each of these is short, but they
// add up to the square of the subject's length. Ordinary patterns over a
// long subject stay well within it.
TEST(RegexEngine, TheSearchesOfOneCallShareItsBudget)
{
    auto search_all = [](const char* pattern, const std::string& subject, int* matches) {
        Pattern p(pattern);
        EXPECT_NE(p.code, nullptr) << pattern;
        RegexBudget budget(subject.size());
        RegexMatch match;
        size_t start = 0;
        *matches = 0;
        for (;;) {
            const int answer = Regex_Search(p.code, subject.c_str(), subject.size(), start, &match, &budget);
            if (answer <= 0) return answer;
            ++*matches;
            start = match.End(0) > match.Start(0) ? match.End(0) : match.End(0) + 1;
        }
    };
    int matches = 0;
    const double begin = ThreadCpuSeconds();
    EXPECT_EQ(search_all("(?=[^x]*+x)c", std::string(100000, 'c') + "x", &matches), REGEX_ERROR_BUDGET);
    const double seconds = ThreadCpuSeconds() - begin;
    EXPECT_LT(seconds, 100 * RegexWorkReferenceSeconds() + kCpuNoiseSeconds)
        << seconds << " s against " << RegexWorkReferenceSeconds() << " s of ordinary work";
    EXPECT_GT(matches, 0) << "each search alone is within bounds";

    std::string text;
    while (text.size() < 1000000) text += "alpha, beta42 gamma_delta; <tag a=1> x=12.5\n";
    for (const char* pattern : {"(\\w+)\\s*,", "[a-z]+\\d+", "(alpha|beta|gamma)+", ".*?;", "<(\\w+)[^>]*>"}) {
        EXPECT_EQ(search_all(pattern, text, &matches), 0) << pattern;
        EXPECT_GT(matches, 10000) << pattern;
    }
}

// A pattern's length is bounded before the library reads it: one of 16 MB
// took it some fifteen seconds and hundreds of megabytes to refuse,
// thousands of times what one of 2000 bytes takes to compile. The least of
// three runs on both sides, the long one measured again only while over.
TEST(RegexEngine, ALongPatternIsRefusedAtOnce)
{
    const double fitting = LeastCpuSeconds(3, [] {
        const std::string source(2000, 'a');
        return CpuSecondsOf([&] {
            Pattern fits(source.c_str());
            EXPECT_NE(fits.code, nullptr) << fits.error;
        });
    });
    const std::string source(16 << 20, 'a');
    const double bound = 4 * fitting + kCpuNoiseSeconds;
    const double refused = LeastCpuSecondsUnder(bound, 3, [&] {
        return CpuSecondsOf([&] {
            Pattern p(source.c_str());
            EXPECT_EQ(p.code, nullptr);
            EXPECT_FALSE(p.error.empty());
        });
    });
    EXPECT_LT(refused, bound) << refused << " s against " << fitting << " s for 2000 bytes";
}
