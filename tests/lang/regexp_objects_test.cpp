// RegExp objects: construction and its errors, toString, test, the search
// step and "lastIndex", and the String methods search and replace.
#include <cstdlib>
#include <string>
#include <vector>

#include "lang/library/pcre2_library.h"
#include "lang/library/regexp_objects.h"
#include "os/files/dynamic_library.h"
#include "lang/library/string_methods.h"
#include "lang/objects/wrapper_objects.h"
#include "object_model_support.h"

namespace {

using error_sink::ExpectFatal;

// Checks RegExp objects and the String methods search and replace by calling the builtin routines
// directly with a receiver and an argument array. The fixture's helpers build a RegExp or String
// wrapper, run a routine on it, release the arguments and turn the result into plain text or a
// number. Replacement functions are tested through replacer, which records what it was given in
// this global list; the list outlives a test, so it is cleared in SetUp and again between two
// calls in one test.
std::vector<std::string> g_replacer_args;

// A replacement function recording its arguments' texts; answers "<n>" with n the count.
void replacer(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    for (int i = 0; i < argc; ++i) {
        RValue text = RValue_MakeUndefined();
        text.kind = VALUE_UNSET;
        // Numbers arrive here too, so everything is recorded as text: a match position of 1
        // becomes "1".
        JS_ToString(&text, &args[i]);
        g_replacer_args.emplace_back(RValue_GetStringText(&text));
        RValue_Free(&text);
    }
    RValue_SetString(result, ("<" + std::to_string(argc) + ">").c_str());
}

class RegExpTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        KXObjectBase* prototype = JS_Prototypes().string;
        // One routine serves both names, so a String wrapper gives its text whichever of the two a
        // conversion to a primitive value tries first.
        RValue method = function_value(JS_String_toString);
        JS_Put(prototype, &method, "toString", false);
        JS_Put(prototype, &method, "valueOf", false);
        g_replacer_args.clear();
    }

    // Null flags construct with one argument, while an empty string passes a second, empty one.
    // The argument strings are released here; the returned object is not.
    static RValue regexp(const char* pattern, const char* flags = nullptr)
    {
        std::vector<RValue> args = {string_value(pattern)};
        if (flags != nullptr) args.push_back(string_value(flags));
        RValue result = RValue_MakeUndefined();
        JS_RegExp_construct(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        for (RValue& a : args) RValue_Free(&a);
        return result;
    }
    // A method on a receiver object; args are released (objects stay to the collector).
    static RValue call(BuiltinRoutine routine, KXObjectBase* self, std::vector<RValue> args = {})
    {
        RValue result = RValue_MakeUndefined();
        routine(&result, JS_AsSelf(self), JS_AsSelf(self), static_cast<int>(args.size()), args.data());
        for (RValue& a : args) RValue_Free(&a);
        return result;
    }
    // Takes over the result and releases it, so callers must not use it afterwards. A value that
    // is not a string shows as its kind in angle brackets, such as "<object>", which makes a wrong
    // result readable in a failed comparison.
    static std::string text_of(RValue result)
    {
        const char* text = result.Kind() == VALUE_STRING ? RValue_GetStringText(&result) : nullptr;
        std::string out = text != nullptr ? text : "<" + std::string(RValue_KindName(&result)) + ">";
        RValue_Free(&result);
        return out;
    }
    static std::string replace(const char* subject, RValue search, RValue replacement)
    {
        return text_of(call(JS_String_replace, wrapper(subject), {search, replacement}));
    }
    static double last_index(KXObjectBase* object)
    {
        RValue value = RValue_MakeUndefined();
        JS_Get(object, &value, "lastIndex");
        return value.val;
    }
};

}  // namespace

TEST_F(RegExpTest, ConstructionSetsItsPropertiesAndToStringShowsThem)
{
    RValue re = regexp("ab", "mi");
    ASSERT_EQ(re.Kind(), VALUE_OBJECT);
    EXPECT_EQ(member_text(re.pObj, "source"), "ab");
    // The flags went in as "mi" and come out as "im": the text follows a fixed order, not the
    // order given.
    EXPECT_EQ(text_of(call(JS_RegExp_toString, re.pObj)), "/ab/im");
    EXPECT_EQ(last_index(re.pObj), 0.0);

    // Built from another RegExp: its source and flags.
    RValue copy = RValue_MakeUndefined();
    JS_RegExp_construct(&copy, nullptr, nullptr, 1, &re);
    EXPECT_EQ(text_of(call(JS_RegExp_toString, copy.pObj)), "/ab/im");

    RValue none = RValue_MakeUndefined();
    JS_RegExp_construct(&none, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(text_of(call(JS_RegExp_toString, none.pObj)), "//");

    {
        ExpectFatal thrown(kUnhandledThrow);
        JS_RegExp_toString(&none, JS_AsSelf(new_object()), nullptr, 0, nullptr);
    }
    EXPECT_EQ(thrown_error(), "TypeError: NoMessage");
}

TEST_F(RegExpTest, ConstructionErrorsThrow)
{
    // A repeated flag, an unknown one, and an unknown one after two valid ones: a single bad
    // letter spoils the whole string.
    for (const char* flags : {"gg", "x", "gix"}) {
        JS_ExceptionReset();
        {
            ExpectFatal thrown(kUnhandledThrow);
            regexp("a", flags);
        }
        EXPECT_EQ(thrown_error(), "SyntaxError: malformed flags in RegExp") << flags;
    }
    JS_ExceptionReset();
    RValue re = regexp("a");
    // The flag "g" is valid in itself. The error comes from giving flags at all when the source is
    // already a RegExp.
    std::vector<RValue> args = {re, string_value("g")};
    RValue result = RValue_MakeUndefined();
    {
        ExpectFatal thrown(kUnhandledThrow);
        JS_RegExp_construct(&result, nullptr, nullptr, 2, args.data());
    }
    EXPECT_EQ(thrown_error(), "TypeError: flags is not undefined at RegExp construction");
    RValue_Free(&args[1]);

    JS_ExceptionReset();
    ExpectFatal thrown(kUnhandledThrow);
    regexp("(");
    EXPECT_EQ(thrown_error().rfind("SyntaxError: ", 0), 0u) << "the library's compile error text";
}

// PCRE2 is opened by the first pattern compiled: without it (or an entry of
// it) construction throws the SyntaxError of a pattern that does not compile,
// its text the reason, naming the library; with it, compiling maps it.
TEST_F(RegExpTest, WithoutThePatternLibraryConstructionThrowsWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing opened PCRE2 yet
    // The statement runs in a child process, so the changed library name does not reach the rest
    // of the test. Exit code 2 means the library was already loaded, 3 that the error text was
    // wrong, and 0 that it matched.
    EXPECT_EXIT(
        {
            if (OS_FindLoadedLibrary("libpcre2-8.so.0") != nullptr) std::exit(2);
            Pcre2Library_SetName("libpcre2-absent.so.0");
            {
                ExpectFatal thrown(kUnhandledThrow);
                regexp("a+");
            }
            std::exit(thrown_error().rfind("SyntaxError: cannot load libpcre2-absent.so.0 (", 0) == 0 ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    // The match covers bytes 2 to 5 of "xxabc", so the search answers its end, 5, and counts two
    // groups, the whole match and "b". Code 3 here means the library was not found loaded
    // afterwards.
    EXPECT_EXIT(
        {
            RValue re = regexp("a(b)c");
            RegexMatch match;
            int32_t groups = 0;
            RegexBudget budget(5);
            if (JS_RegExpSearch(re.pObj, "xxabc", 5, &match, &groups, 0, &budget) != 5 || groups != 2) std::exit(2);
            std::exit(OS_FindLoadedLibrary("libpcre2-8.so.0") != nullptr ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(RegExpTest, SearchSetsLastIndexAndTestLeavesIt)
{
    RValue re = regexp("a(b)c");
    RegexMatch match;
    int32_t groups = 0;
    RegexBudget budget(3);
    EXPECT_EQ(JS_RegExpSearch(re.pObj, "abc", 3, &match, &groups, 0, &budget), 3);
    EXPECT_EQ(groups, 2);
    EXPECT_EQ(last_index(re.pObj), 3.0) << "the end of the whole match, not of group 1";
    // From offset 1 just "bc" is left, so nothing matches. A failed search answers -1 and puts
    // lastIndex back to 0.
    EXPECT_EQ(JS_RegExpSearch(re.pObj, "abc", 3, &match, &groups, 1, &budget), -1);
    EXPECT_EQ(last_index(re.pObj), 0.0);

    RValue global = regexp("b", "g");
    RValue five = RValue_MakeReal(5);
    JS_Put(global.pObj, &five, "lastIndex", false);
    // The subject has "b" at 1 and 4, both before the lastIndex of 5, so the global pattern finds
    // nothing. The same lastIndex on a pattern without "g" is ignored below.
    RValue result = call(JS_RegExp_test, global.pObj, {string_value("abcabc")});
    EXPECT_EQ(result.Kind(), VALUE_BOOL);
    EXPECT_EQ(result.val, 0.0) << "starts at lastIndex";
    EXPECT_EQ(last_index(global.pObj), 5.0) << "and leaves it";
    RValue plain = regexp("b");
    JS_Put(plain.pObj, &five, "lastIndex", false);
    EXPECT_EQ(call(JS_RegExp_test, plain.pObj, {string_value("abcabc")}).val, 1.0) << "not global: from 0";
}

TEST_F(RegExpTest, StringSearchAnswersByteOffsets)
{
    // The first character takes bytes 0 and 1, so "x" is at 2, where a count of characters would
    // give 1.
    EXPECT_EQ(call(JS_String_search, wrapper("\xC3\xA9x"), {regexp("x")}).val, 2.0);
    EXPECT_EQ(call(JS_String_search, wrapper("abc"), {string_value("c")}).val, 2.0) << "a text becomes a pattern";
    EXPECT_EQ(call(JS_String_search, wrapper("abc"), {regexp("z")}).val, -1.0);
    EXPECT_EQ(call(JS_String_search, wrapper("abc"), {}).val, 0.0) << "no argument: the empty pattern";
}

TEST_F(RegExpTest, PatternReplaceExpandsGroupsAndDollarForms)
{
    struct Case {
        const char* subject;
        const char* pattern;
        const char* flags;
        const char* replacement;
        const char* out;
    };
    // With two groups "$11" reads as group 1 followed by a literal "1", giving "b1"; with eleven
    // groups it is group 11, "k". A group the pattern lacks, "$3", expands to nothing, but an
    // unknown form such as "$x" stays as written. The empty global pattern matches at 0, 1, 2 and
    // 3 of "abc", so the replace must step on by itself after an empty match to reach the end.
    const Case cases[] = {
        {"xabcx", "a(b)(c)", "", "[$2$1]", "x[cb]x"},
        {"xabcx", "a(b)(c)", "", "[$3]", "x[]x"},
        {"xabcx", "a(b)(c)", "", "[$&|$`|$'|$$|$x]", "x[abc|x|x|$|$x]x"},
        {"xabcx", "a(b)(c)", "", "$11", "xb1x"},  // fewer than 10 groups: one digit
        {"abcdefghijk", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "", "$11-$10-$1", "k-j-a"},
        {"abc", "", "g", "-", "-a-b-c-"},
        {"aaa", "a", "", "b", "baa"},
        {"aaa", "a", "g", "b", "bbb"},
        {"abc", "z", "g", "-", "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replace(c.subject, regexp(c.pattern, c.flags), string_value(c.replacement)), c.out) << c.pattern;

    const std::string many(200, 'a');
    EXPECT_EQ(replace(many.c_str(), regexp("a", "g"), string_value("b")), std::string(200, 'b'))
        << "a global replace replaces every match";
}

TEST_F(RegExpTest, ReplacementFunctionsReceiveGroupsPositionAndSubject)
{
    // Five arguments: the match, its two groups, the byte position and the whole subject. The text
    // search below has no groups and so passes three.
    EXPECT_EQ(replace("xabcx", regexp("a(b)(c)"), function_value(replacer)), "x<5>x");
    EXPECT_EQ(g_replacer_args, (std::vector<std::string>{"abc", "b", "c", "1", "xabcx"}));
    g_replacer_args.clear();
    EXPECT_EQ(replace("xbx", string_value("b"), function_value(replacer)), "x<3>x");
    EXPECT_EQ(g_replacer_args, (std::vector<std::string>{"b", "1", "xbx"}));
}

TEST_F(RegExpTest, TextReplaceChangesTheFirstOccurrence)
{
    struct Case {
        const char* subject;
        const char* search;
        const char* replacement;
        const char* out;
    };
    // "$'" inserts what follows the match, so "abc" becomes "acc", and "$`" what precedes it,
    // giving "aac". A lone "$" stays. An empty search text matches at the start of "abc", yet an
    // empty subject stays empty.
    const Case cases[] = {
        {"abc", "b", "($&)", "a(b)c"}, {"abc", "b", "$'", "acc"},  {"abc", "b", "$x", "a$xc"},
        {"abc", "b", "$`", "aac"},     {"abc", "b", "$$", "a$c"},  {"abc", "b", "$", "a$c"},
        {"abcb", "b", "-", "a-cb"},    {"abc", "", "-", "-abc"},   {"", "", "-", ""},
        {"abc", "z", "-", "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replace(c.subject, string_value(c.search), string_value(c.replacement)), c.out)
            << c.subject << " " << c.search << " " << c.replacement;
}
