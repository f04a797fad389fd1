// Seeded random texts through JSON.parse, Date.parse, parseInt and
// parseFloat: every call returns (no crash, no endless loop) with a number
// or a thrown error. LIBRARY_FUZZ_SECONDS runs each target for that long
// instead of the short default; LIBRARY_FUZZ_SEED changes the seed.
#include "standard_library_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "lang/library/date_object.h"
#include "lang/library/global_functions.h"
#include "lang/library/json_object.h"

namespace {

class LibraryFuzzTest : public LibraryTest {
protected:
    std::mt19937 random{seed()};

    static uint32_t seed()
    {
        const char* text = std::getenv("LIBRARY_FUZZ_SEED");
        return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 20261213u;
    }

    // Texts near each grammar: its own characters, digits, white space, and
    // now and then any byte (cut multi-byte sequences included).
    std::string random_text(const std::string& alphabet)
    {
        std::uniform_int_distribution<int> length(0, 40), pick(0, 99), byte(1, 255);
        std::uniform_int_distribution<size_t> from(0, alphabet.size() - 1);
        std::string text;
        const int n = length(random);
        for (int i = 0; i < n; ++i) text += pick(random) < 85 ? alphabet[from(random)] : static_cast<char>(byte(random));
        return text;
    }

    // Calls the routine with one text (and sometimes a second argument)
    // until the time or count runs out; answers the calls made.
    template <typename Check>
    long run(BuiltinRoutine routine, const std::string& alphabet, Check check)
    {
        const char* seconds = std::getenv("LIBRARY_FUZZ_SECONDS");
        const double limit = seconds != nullptr ? std::atof(seconds) : 0.0;
        const long minimum = 3000;
        const auto start = std::chrono::steady_clock::now();
        long calls = 0;
        std::uniform_int_distribution<int> radix(-2, 40);
        for (;; ++calls) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (limit > 0 ? elapsed >= limit : calls >= minimum) break;
            const std::string text = random_text(alphabet);
            RValue args[2] = {text_value(text.c_str()), real(radix(random))};
            RValue result = RValue_MakeUndefined();
            JS_ExceptionReset();
            routine(&result, nullptr, nullptr, (calls & 1) != 0 ? 2 : 1, args);
            check(text, result);
            RValue_Free(&result);
            RValue_Free(&args[0]);
            lang_errors().clear();
            if (calls % 256 == 0) GC_Collect(nullptr);
        }
        if (limit > 0) std::printf("%ld texts in %.0f s\n", calls, limit);
        return calls;
    }
};

TEST_F(LibraryFuzzTest, JsonParseOfRandomTextsAnswersAValueOrASyntaxError)
{
    // Each SyntaxError ends in its report (no handler waits); nothing else may.
    error_sink::AllowFatal syntax_errors(error_sink::Pattern{"^Unable to find a handler for exception SyntaxError: JSON\\.parse - "});
    const long calls = run(JS_JSON_parse, "{}[]\",:0123456789-+.eEtrufalsn \\u/\n", [&](const std::string& text, const RValue&) {
        const RValue& thrown = JS_Exception().thrown;
        if (thrown.Kind() == VALUE_OBJECT && thrown.pObj != nullptr) {
            EXPECT_EQ(member_text(thrown.pObj, "name"), "SyntaxError") << text;
        }
    });
    EXPECT_GT(calls, 0);
}

TEST_F(LibraryFuzzTest, DateParseOfRandomTextsAnswersANumber)
{
    run(JS_Date_parse, "0123456789-T:+ ", [](const std::string& text, const RValue& result) {
        EXPECT_EQ(result.Kind(), VALUE_REAL) << text;
    });
}

TEST_F(LibraryFuzzTest, ParseIntAndParseFloatOfRandomTextsAnswerNumbers)
{
    const std::string alphabet = "0123456789abcdefxzXZ+-.eE \t\v\n";
    for (BuiltinRoutine routine : {JS_Global_parseInt, JS_Global_parseFloat}) {
        run(routine, alphabet, [](const std::string& text, const RValue& result) {
            EXPECT_EQ(result.Kind(), VALUE_REAL) << text;
        });
    }
}

}  // namespace
