// The String function and the String prototype's text and code-unit
// methods, called on String wrapper objects as the interpreter passes them.
#include <string>
#include <vector>

#include "lang/library/string_methods.h"
#include "lang/objects/wrapper_objects.h"
#include "object_model_support.h"
#include "../support/cpu_reference.h"

namespace {

using error_sink::ExpectFatal;

// Calls the String built-ins directly, without compiling a script, and checks the text, number or
// error each one leaves. A receiver text is wrapped in a String object, handed to the routine with
// its arguments, and the result goes through a reader that names the kind when it is not the one
// expected. Set-up must come first, since the routines turn their receiver into text through
// methods found on the shared String prototype. Expected positions count UTF-16 units, while the
// texts themselves are written as UTF-8 bytes.
class StringMethodsTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // The receiver converts through the prototype's own methods.
        KXObjectBase* prototype = JS_Prototypes().string;
        RValue method = function_value(JS_String_toString);
        JS_Put(prototype, &method, "toString", false);
        JS_Put(prototype, &method, "valueOf", false);
    }

    // The routine on a wrapper of the receiver text; args are released.
    static RValue call(BuiltinRoutine routine, const char* receiver, std::vector<RValue> args = {})
    {
        // The same wrapper is passed in both object parameters. Arguments are freed once the
        // routine returns, so a test hands its strings over and must not free or reuse them.
        KXObjectBase* self = wrapper(receiver);
        RValue result = RValue_MakeUndefined();
        routine(&result, JS_AsSelf(self), JS_AsSelf(self), static_cast<int>(args.size()), args.data());
        for (RValue& a : args) RValue_Free(&a);
        return result;
    }
    static std::string text_of(RValue result)
    {
        // A result that is no string, or has no characters pointer, reads as its kind name in
        // angle brackets. An expected "" therefore fails when a routine leaves the result
        // undefined. The text is copied before the release below.
        std::string text = result.Kind() == VALUE_STRING && RValue_GetStringText(&result) != nullptr
                               ? RValue_GetStringText(&result)
                               : "<" + std::string(RValue_KindName(&result)) + ">";
        RValue_Free(&result);
        return text;
    }
    static double real_of(RValue result)
    {
        // This check does not stop the test, so a wrong kind is reported here and usually again by
        // the caller's comparison.
        EXPECT_EQ(result.Kind(), VALUE_REAL);
        return result.val;
    }
    static RValue n(double value) { return RValue_MakeReal(value); }
    static RValue s(const char* text) { return string_value(text); }
};

// Less 0x10000 the code point is 0xF600: its upper ten bits, 0x3D, give the unit 0xD83D and its
// lower ten, 0x200, give 0xDE00.
const char* const kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, two code units

}  // namespace

TEST_F(StringMethodsTest, StringCalledAsAFunctionConvertsItsArgument)
{
    RValue result = RValue_MakeUndefined();
    JS_String_call(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(text_of(result), "");
    RValue twelve = n(12);
    // text_of has released the previous string through its own copy, so the result starts afresh
    // before each call.
    result = RValue_MakeUndefined();
    JS_String_call(&result, nullptr, nullptr, 1, &twelve);
    EXPECT_EQ(text_of(result), "12");
    // An unset argument gives the same empty text as no argument at all.
    RValue unset = unset_value();
    result = RValue_MakeUndefined();
    JS_String_call(&result, nullptr, nullptr, 1, &unset);
    EXPECT_EQ(text_of(result), "");
}

TEST_F(StringMethodsTest, ToStringNeedsAStringObject)
{
    EXPECT_EQ(text_of(call(JS_String_toString, "abc")), "abc");
    KXObjectBase* plain = new_object();
    // The number is a marker: a routine that wrote its result before throwing would change the
    // kind checked below.
    RValue result = RValue_MakeReal(5);
    {
        ExpectFatal thrown(kUnhandledThrow);
        JS_String_toString(&result, JS_AsSelf(plain), JS_AsSelf(plain), 0, nullptr);
    }
    EXPECT_EQ(thrown_error(), "TypeError: NoMessage");
    EXPECT_EQ(result.Kind(), VALUE_REAL) << "the result is left as it was";
}

TEST_F(StringMethodsTest, ConcatCompareAndCaseMapping)
{
    std::vector<RValue> items = {n(1), bool_value(true)};
    EXPECT_EQ(text_of(call(JS_String_concat, "abc", items)), "abc1true");
    struct Compare {
        const char* a;
        const char* b;
        double order;
    };
    // The order follows character codes, not a language's alphabet: Z (0x5A) comes before a
    // (0x61), and U+00E9 after z (0x7A).
    for (const Compare& c : {Compare{"a", "b", -1}, Compare{"b", "a", 1}, Compare{"ab", "ab", 0},
                             Compare{"Z", "a", -1}, Compare{"\xC3\xA9", "z", 1}, Compare{"", "a", -1}})
        EXPECT_EQ(real_of(call(JS_String_localeCompare, c.a, {s(c.b)})), c.order) << c.a << " vs " << c.b;
    // The sharp s stays as it is and does not become SS. The literal is split because the hex
    // escape would otherwise take the following e as another digit.
    EXPECT_EQ(text_of(call(JS_String_toUpperCase, "stra\xC3\x9F" "e")), "STRA\xC3\x9F" "E");
    // U+0130 becomes a plain i, with no combining dot after it.
    EXPECT_EQ(text_of(call(JS_String_toLowerCase, "\xC4\xB0STANBUL")), "istanbul");
}

TEST_F(StringMethodsTest, TrimRemovesExactlyItsListedCharacters)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Only the ends are trimmed, so the space within "a b" stays, and a text of nothing but spaces
    // becomes empty.
    const Case cases[] = {
        {" \t\n\r\f a b \xC2\xA0", "a b"},
        {"\x0B" "a ", "\x0B" "a"},                      // vertical tab stays
        {"\xE3\x80\x80" "a", "\xE3\x80\x80" "a"},       // U+3000 stays
        {"\xE2\x80\xA8" "a\xE2\x80\xA9", "a"},          // U+2028 and U+2029 go
        {"   ", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(call(JS_String_trim, c.in)), c.out) << c.in;
}

TEST_F(StringMethodsTest, CharAtAndCharCodeAtCountCodeUnits)
{
    // The units are a at 0, 0xD83D at 1 and 0xDE00 at 2, so 3 is the first position past the end.
    const std::string text = std::string("a") + kEmoji;
    EXPECT_EQ(text_of(call(JS_String_charAt, text.c_str(), {n(0)})), "a");
    EXPECT_EQ(text_of(call(JS_String_charAt, text.c_str(), {n(-1)})), "");
    EXPECT_EQ(text_of(call(JS_String_charAt, text.c_str(), {n(3)})), "");
    // Half a pair comes back as the three-byte form of its unit, here 0xD83D.
    EXPECT_EQ(text_of(call(JS_String_charAt, text.c_str(), {n(1)})), "\xED\xA0\xBD") << "half a pair";
    EXPECT_EQ(text_of(call(JS_String_charAt, text.c_str(), {})), "a") << "a missing position reads 0";
    EXPECT_EQ(real_of(call(JS_String_charCodeAt, text.c_str(), {n(1)})), 0xD83D);
    EXPECT_EQ(real_of(call(JS_String_charCodeAt, text.c_str(), {n(2)})), 0xDE00);
    // Positions outside the text give 0, where standard JavaScript gives NaN.
    EXPECT_EQ(real_of(call(JS_String_charCodeAt, text.c_str(), {n(3)})), 0);
    EXPECT_EQ(real_of(call(JS_String_charCodeAt, text.c_str(), {n(-1)})), 0);
    EXPECT_EQ(real_of(call(JS_String_charCodeAt, text.c_str(), {n(1e12)})), 0) << "past 32 bits counts as negative";
}

TEST_F(StringMethodsTest, IndexOfAndLastIndexOfSearchByCodeUnits)
{
    // The emoji takes units 0 and 1, so b stands at 3 and 6 and the length is 8. An empty needle
    // sought from 100 is thus found at 8.
    const std::string text = std::string(kEmoji) + "abcabc";
    struct Case {
        BuiltinRoutine routine;
        const char* needle;
        std::vector<double> position;  // empty: no second argument
        double found;
    };
    const Case cases[] = {
        {JS_String_indexOf, "b", {}, 3},
        {JS_String_indexOf, "b", {4}, 6},
        {JS_String_indexOf, "b", {-5}, 3},
        {JS_String_indexOf, "x", {}, -1},
        {JS_String_indexOf, "", {100}, 8},
        {JS_String_lastIndexOf, "b", {}, 6},
        {JS_String_lastIndexOf, "b", {5}, 3},
        {JS_String_lastIndexOf, "abc", {}, 5},
        {JS_String_lastIndexOf, "abd", {}, -1},   // all three units compared
        {JS_String_lastIndexOf, kEmoji, {-3}, 0}, // a negative position searches only 0
        {JS_String_lastIndexOf, "a", {-3}, -1},
        {JS_String_lastIndexOf, "", {3}, 3},
        {JS_String_lastIndexOf, "abcabcabcabc", {}, -1},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args = {s(c.needle)};
        // With no position listed the argument is left out altogether, not passed as undefined.
        for (double p : c.position) args.push_back(n(p));
        EXPECT_EQ(real_of(call(c.routine, text.c_str(), args)), c.found) << c.needle;
    }
}

// A needle of half a million units in a text of a million: each position
// was compared anew, a quarter of a million million unit comparisons. The
// measure: the same searches for needles of the same lengths that differ
// from the text at their first unit, which every comparison passes over at
// once.
TEST_F(StringMethodsTest, LongNeedlesAreFoundInLinearTime)
{
    const std::string text(1000000, 'a');
    // Answers the seconds; `at` is where the present needle is found from 7
    // and back from 99999, `last` where it is found last.
    auto searched = [&](const std::string& missing, const std::string& present, double at, double last) {
        // Only the sign of `at` matters: below zero, both searches with a start position must
        // fail.
        return CpuSecondsOf([&] {
            EXPECT_EQ(real_of(call(JS_String_indexOf, text.c_str(), {s(missing.c_str())})), -1);
            EXPECT_EQ(real_of(call(JS_String_lastIndexOf, text.c_str(), {s(missing.c_str())})), -1);
            EXPECT_EQ(real_of(call(JS_String_indexOf, text.c_str(), {s(present.c_str()), n(7)})), at < 0 ? -1 : 7);
            EXPECT_EQ(real_of(call(JS_String_lastIndexOf, text.c_str(), {s(present.c_str()), n(99999)})), at < 0 ? -1 : 99999);
            EXPECT_EQ(real_of(call(JS_String_lastIndexOf, text.c_str(), {s(present.c_str())})), last);
        });
    };
    const std::string half(500000, 'a');
    // The least of three runs keeps a chance delay from inflating the baseline and loosening the
    // limit.
    const double unlike = LeastCpuSeconds(3, [&] { return searched("b" + half, "b" + half.substr(1), -1, -1); });
    // The missing needle matches 500000 units before its final b fails. The present one last fits
    // at 1000000 - 500000 = 500000.
    const double alike = searched(half + "b", half, 7, 500000);
    // The limit is a ratio to the baseline, so the machine's speed largely cancels out.
    EXPECT_LT(alike, 16 * unlike + kCpuNoiseSeconds) << alike << " s against " << unlike << " s for unlike needles";
}

TEST_F(StringMethodsTest, SliceAndSubstringTakeUnitRanges)
{
    struct Case {
        BuiltinRoutine routine;
        std::vector<double> args;
        const char* out;
    };
    // With six units, slice counts negatives from the end: -2 becomes 4, and (1, -1) covers 1 to
    // 5. Substring takes negatives as 0 and swaps reversed bounds, so (2, 1) gives "b" where slice
    // gives nothing.
    const Case cases[] = {
        {JS_String_slice, {-2}, "ef"},
        {JS_String_slice, {2, 1}, ""},
        {JS_String_slice, {1, -1}, "bcde"},
        {JS_String_slice, {-100, 2}, "ab"},
        {JS_String_slice, {4, 100}, "ef"},
        {JS_String_slice, {}, "abcdef"},
        {JS_String_substring, {2, 1}, "b"},
        {JS_String_substring, {1, 2}, "b"},
        {JS_String_substring, {-3, 2}, "ab"},
        {JS_String_substring, {3}, "def"},
        {JS_String_substring, {4, 100}, "ef"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(n(a));
        EXPECT_EQ(text_of(call(c.routine, "abcdef", args)), c.out);
    }
    EXPECT_EQ(text_of(call(JS_String_slice, (std::string("x") + kEmoji).c_str(), {n(1)})), kEmoji);
    // An undefined end means the end of the text. Converted as a number it would be 0 and the
    // slice would be empty.
    std::vector<RValue> undefined_end = {n(1), RValue_MakeUndefined()};
    EXPECT_EQ(text_of(call(JS_String_slice, "abc", undefined_end)), "bc");
}

TEST_F(StringMethodsTest, FromCharCodeJoinsPairsAndStopsAtUnitZero)
{
    struct Case {
        std::vector<double> units;
        std::string out;
    };
    // A high half is held until the next unit: a low half completes it, a plain unit such as 0x41
    // makes it vanish, and at the end it is written alone in three bytes. A low half with nothing
    // before it is written alone too. 0x10041 keeps its low 16 bits, 0x41.
    const Case cases[] = {
        {{0x41, 0xD83D, 0xDE00}, std::string("A") + kEmoji},
        {{0xD83D, 0x41}, "A"},
        {{0x7F}, "\x7F"},
        {{0xD83D}, "\xED\xA0\xBD"},
        {{0xDE00, 0x42}, "\xED\xB8\x80" "B"},
        {{0x41, 0, 0x42}, "A"},
        {{0x10041}, "A"},  // to 16 bits
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double u : c.units) args.push_back(n(u));
        RValue result = RValue_MakeUndefined();
        JS_String_fromCharCode(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        EXPECT_EQ(text_of(result), c.out);
    }
}

TEST_F(StringMethodsTest, AReceiverThatDoesNotConvertThrowsAndLeavesTheResult)
{
    // An object without toString or valueOf anywhere on its chain.
    RValue holder = RValue_MakeUndefined();
    KXObjectBase* bare = JS_NewStandardObject(&holder, nullptr, "Object");
    for (BuiltinRoutine routine : {JS_String_trim, JS_String_charAt, JS_String_slice, JS_String_indexOf}) {
        // Clears the previous routine's error, so that thrown_error cannot pass on a stale one.
        JS_ExceptionReset();
        RValue result = RValue_MakeReal(7);
        ExpectFatal thrown(kUnhandledThrow);
        // No arguments are given, which leaves the receiver as the only value whose conversion can
        // throw.
        routine(&result, JS_AsSelf(bare), JS_AsSelf(bare), 0, nullptr);
        EXPECT_EQ(result.Kind(), VALUE_REAL);
        EXPECT_EQ(thrown_error(), "TypeError: NoMessage");
    }
}
