// RegExp exec and the String methods that answer arrays (match, split), and
// the String and RegExp set-up steps that bind every method.
#include "array_support.h"
#include "core/system/console.h"
#include "core/text/stream_console.h"
#include "lang/runtime/object_operators.h"
#include "lang/library/regexp_objects.h"
#include "lang/library/string_methods.h"
#include "lang/objects/wrapper_objects.h"
#include "../support/cpu_reference.h"
#include "regex_reference.h"

namespace {

class PatternResultsTest : public ArrayTest {
protected:
    void SetUp() override
    {
        ArrayTest::SetUp();
        JS_InitStringObjects();
        JS_InitRegExpObjects();
        saved_ = ErrorConsole;
        ErrorConsole = &console_;
    }
    void TearDown() override
    {
        ErrorConsole = saved_;
        ArrayTest::TearDown();
    }

    static KXObjectBase* regexp(const char* pattern, const char* flags = "")
    {
        RValue args[2] = {string_value(pattern), string_value(flags)};
        RValue result = RValue_MakeUndefined();
        JS_RegExp_construct(&result, nullptr, nullptr, 2, args);
        RValue_Free(&args[0]);
        RValue_Free(&args[1]);
        return result.pObj;
    }
    static double member_real(KXObjectBase* object, const char* name)
    {
        RValue value = RValue_MakeUndefined();
        JS_Get(object, &value, name);
        const double n = value.val;
        RValue_Free(&value);
        return n;
    }
    static void set_last_index(KXObjectBase* re, double n)
    {
        RValue value = real(n);
        JS_Put(re, &value, "lastIndex", true);
    }

    TErrStreamConsole console_;
    tagIConsole* saved_ = nullptr;
};

}  // namespace

TEST_F(PatternResultsTest, ExecAnswersGroupsIndexAndInput)
{
    struct Case {
        const char* pattern;
        const char* subject;
        const char* out;
        double index;
        double last_index;
    };
    const Case cases[] = {
        {"a(b)?c", "xacx", "['ac',u]", 1, 3},            // group 1 at or above the answer: undefined
        {"(a)?(b)", "b", "['b','','b']", 0, 1},          // below the answer but not taking part: empty
        {"a(b)(c)?", "ab", "['ab','b',u]", 0, 2},
        {"a", "\xC3\xA9" "a", "['a']", 2, 3},            // byte offsets after a two-byte character
        {"(\\d+)-(\\d+)", "tel 12-345", "['12-345','12','345']", 4, 10},
    };
    for (const Case& c : cases) {
        KXObjectBase* re = regexp(c.pattern);
        RValue result = call(JS_RegExp_exec, re, {string_value(c.subject)});
        ASSERT_EQ(result.Kind(), VALUE_OBJECT) << c.pattern;
        EXPECT_EQ(dump(result.pObj), c.out) << c.pattern;
        EXPECT_EQ(member_real(result.pObj, "index"), c.index) << c.pattern;
        EXPECT_EQ(member_text(result.pObj, "input"), c.subject) << c.pattern;
        EXPECT_EQ(length_of(result.pObj), store(result.pObj)->slotCount) << c.pattern;
        EXPECT_EQ(store(result.pObj)->slots[0].flags, LITERAL_ELEMENT_ATTRIBUTES) << c.pattern;
        EXPECT_EQ(member_real(re, "lastIndex"), c.last_index) << c.pattern << ": set even without the global flag";
    }

    KXObjectBase* global = regexp("o", "g");
    RValue first = call(JS_RegExp_exec, global, {string_value("foo")});
    EXPECT_EQ(member_real(first.pObj, "index"), 1.0);
    RValue second = call(JS_RegExp_exec, global, {string_value("foo")});
    EXPECT_EQ(member_real(second.pObj, "index"), 2.0);
    EXPECT_EQ(text_of(call(JS_RegExp_exec, global, {string_value("foo")})), "n");
    EXPECT_EQ(member_real(global, "lastIndex"), 0.0);
    set_last_index(global, 9);
    EXPECT_EQ(text_of(call(JS_RegExp_exec, global, {string_value("foo")})), "n");
    EXPECT_EQ(member_real(global, "lastIndex"), 0.0) << "past the end: null and reset";
    EXPECT_STREQ(console_.text != nullptr ? console_.text : "", "");
}

TEST_F(PatternResultsTest, ExecRefusesOtherReceiversAndReportsSearchErrors)
{
    call(JS_RegExp_exec, new_object(), {string_value("a")});
    EXPECT_EQ(take_error(), "TypeError: NoMessage");

    // The prototype has the class but no compiled pattern.
    EXPECT_EQ(text_of(call(JS_RegExp_exec, JS_Prototypes().regexp, {string_value("a")})), "n");
    EXPECT_STREQ(console_.text, "PCRE_ERROR_NULL error\n");

    // A runaway pattern ends within a second with its line, as no match:
    // the game goes on.
    KXObjectBase* nested = regexp("^(a+)+$");
    const double begin = ThreadCpuSeconds();
    EXPECT_EQ(text_of(call(JS_RegExp_exec, nested, {string_value((std::string(30, 'a') + "c").c_str())})), "n");
    const double seconds = ThreadCpuSeconds() - begin;
    EXPECT_LT(seconds, 100 * RegexWorkReferenceSeconds() + kCpuNoiseSeconds)
        << seconds << " s against " << RegexWorkReferenceSeconds() << " s of ordinary work";
    EXPECT_EQ(take_error(), "");
    const std::string lines = console_.text;
    EXPECT_EQ(lines, "PCRE_ERROR_NULL error\nunkown error\n");
}

// The RegExp prototype has the class but no pattern and no flags: each of its
// methods answers as a search that found nothing (exec writes the null
// argument's line and answers null) and none ends the game.
TEST_F(PatternResultsTest, ThePrototypesMethodsAnswerAsASearchThatFoundNothing)
{
    KXObjectBase* prototype = JS_Prototypes().regexp;
    EXPECT_EQ(text_of(call(JS_RegExp_exec, prototype, {string_value("a")})), "n");
    EXPECT_STREQ(console_.text, "PCRE_ERROR_NULL error\n");
    EXPECT_EQ(text_of(call(JS_RegExp_test, prototype, {string_value("a")})), "false");
    // Its "source" is absent too: the text of an unset value.
    EXPECT_EQ(text_of(call(JS_RegExp_toString, prototype)), "'/[[unknown]]/'");
    EXPECT_EQ(text_of(call(JS_String_match, wrapper("abc"), {object_value(prototype)})), "n");
    EXPECT_EQ(text_of(call(JS_String_replace, wrapper("abc"), {object_value(prototype), string_value("-")})), "'abc'");
    EXPECT_EQ(take_error(), "");
    EXPECT_TRUE(lang_errors().empty()) << lang_errors().front();
}

// Every method that searches bounds the work of the whole call, over all of
// its searches: the search that reaches the bound writes its line and ends as
// no match, and the call answers with what it found before. The global
// pattern matches at every position after a scan to the subject's end, so each
// search is short but a call that runs them all is quadratic (some seconds
// here); the other scans to the end from every position before it fails.
TEST_F(PatternResultsTest, EveryMethodBoundsTheWorkOfItsWholeCall)
{
    const std::string many = std::string(100000, 'c') + "x";
    const std::string none = std::string(100000, 'a') + "?!";
    KXObjectBase* global = regexp("(?=[^x]*+x)c", "g");
    KXObjectBase* scan = regexp("a*+!");
    struct Case {
        const char* name;
        BuiltinRoutine routine;
        bool on_pattern;  // the pattern is the receiver, the subject the argument
        KXObjectBase* pattern;
        const std::string* subject;
    };
    const Case cases[] = {
        {"replace", JS_String_replace, false, global, &many}, {"match", JS_String_match, false, global, &many},
        {"split", JS_String_split, false, global, &many},     {"test", JS_RegExp_test, true, scan, &none},
        {"exec", JS_RegExp_exec, true, scan, &none},          {"search", JS_String_search, false, scan, &none},
    };
    for (const Case& c : cases) {
        const std::string before = console_.text != nullptr ? console_.text : "";
        const double begin = ThreadCpuSeconds();
        std::vector<RValue> args = {c.on_pattern ? string_value(c.subject->c_str()) : object_value(c.pattern)};
        if (c.routine == JS_String_replace) args.push_back(string_value("-"));
        RValue result = call(c.routine, c.on_pattern ? c.pattern : wrapper(c.subject->c_str()), std::move(args));
        const double seconds = ThreadCpuSeconds() - begin;
        EXPECT_LT(seconds, 100 * RegexWorkReferenceSeconds() + kCpuNoiseSeconds)
            << c.name << ": " << seconds << " s against " << RegexWorkReferenceSeconds() << " s of ordinary work";
        EXPECT_EQ(take_error(), "") << c.name;
        const std::string line = c.routine == JS_String_search ? "unknown error\n" : "unkown error\n";
        EXPECT_EQ(std::string(console_.text).substr(before.size()), line) << c.name << ": one line, the call ends";
        if (c.pattern == scan) {
            const char* none_found = c.routine == JS_RegExp_test ? "false" : c.routine == JS_RegExp_exec ? "n" : "-1";
            EXPECT_EQ(text_of(result), none_found) << c.name;
        } else if (c.routine == JS_String_replace) {
            // Some c's replaced, the rest as it was.
            const std::string out = RValue_GetStringText(&result);
            EXPECT_EQ(out.size(), many.size());
            EXPECT_EQ(out.substr(0, 2), "--");
            EXPECT_EQ(out.substr(out.size() - 2), "cx");
            RValue_Free(&result);
        } else {
            // What the searches before found: some pieces, some matches.
            ASSERT_EQ(result.Kind(), VALUE_OBJECT) << c.name;
            EXPECT_GT(length_of(result.pObj), 1.0) << c.name;
            RValue_Free(&result);
        }
    }
    // An unprepared game goes on with false.
    EXPECT_EQ(text_of(call(JS_RegExp_test, regexp("(a+)+$"), {string_value((std::string(28, 'a') + "!").c_str())})),
              "false");
    EXPECT_EQ(take_error(), "");
    // The same methods on a short subject answer as before.
    EXPECT_EQ(text_of(call(JS_String_replace, wrapper("ccx"), {object_value(global), string_value("-")})), "'--x'");
    EXPECT_EQ(text_of(call(JS_RegExp_test, scan, {string_value("aa!")})), "true");
}

TEST_F(PatternResultsTest, MatchAnswersExecOrEveryWholeMatch)
{
    struct Case {
        const char* subject;
        const char* pattern;
        const char* flags;
        const char* out;
    };
    const Case cases[] = {
        {"a1b22c333", "\\d+", "g", "['1','22','333']"},
        {"abc", "x", "g", "n"},
        {"abc", "", "g", "['','','','']"},  // empty matches move on by one
        {"a1b22", "(\\d)(\\d)?", "", "['1','1',u]"},
        {"abc", "x", "", "n"},
    };
    for (const Case& c : cases) {
        const RValue re = object_value(regexp(c.pattern, c.flags));
        EXPECT_EQ(text_of(call(JS_String_match, wrapper(c.subject), {re})), c.out) << c.pattern << " " << c.flags;
    }
    // A non-RegExp argument is made into one; a non-global result keeps index and input.
    RValue result = call(JS_String_match, wrapper("xaay"), {string_value("a+")});
    EXPECT_EQ(dump(result.pObj), "['aa']");
    EXPECT_EQ(member_real(result.pObj, "index"), 1.0);
    EXPECT_EQ(member_text(result.pObj, "input"), "xaay");
}

TEST_F(PatternResultsTest, SplitByTextCountsBytesAndNeverCutsACharacter)
{
    struct Case {
        const char* subject;
        std::vector<RValue> args;
        const char* out;
    };
    std::vector<Case> cases;
    cases.push_back({"a,b,,c", {string_value(",")}, "['a','b','','c']"});
    cases.push_back({"a,b,,c", {string_value(","), real(2)}, "['a','b']"});
    cases.push_back({"a,b,,c", {string_value(","), real(0)}, "[]"});
    cases.push_back({"a,b,,c", {string_value(","), RValue_MakeUndefined()}, "['a','b','','c']"});
    cases.push_back({"a,b", {string_value(", ")}, "['a,b']"});
    cases.push_back({"", {string_value(",")}, "['']"});
    cases.push_back({"", {string_value("")}, "[]"});
    cases.push_back({"abc", {}, "['abc']"});
    cases.push_back({"abc", {RValue_MakeUndefined(), real(0)}, "['abc']"});  // before the limit is looked at
    cases.push_back({"abc", {string_value("")}, "['a','b','c']"});
    cases.push_back({"x\xC3\xA9y\xF0\x9F\x98\x80", {string_value("")}, "['x','\xC3\xA9','y','\xF0\x9F\x98\x80']"});
    cases.push_back({"a\xC3\xA9" "b\xC3\xA9" "c", {string_value("\xC3\xA9")}, "['a','b','c']"});
    cases.push_back({"<>a<>", {string_value("<>")}, "['','a','']"});
    // Bytes that match inside characters are no separator.
    cases.push_back({"\xC3\xA9\xC3\xA9", {string_value("\xA9\xC3")}, "['\xC3\xA9\xC3\xA9']"});
    cases.push_back({"a\xC3\xA9\xC3\xA9" "b", {string_value("\xC3\xA9")}, "['a','','b']"});
    for (Case& c : cases) {
        const std::string name = c.subject;
        EXPECT_EQ(text_of(call(JS_String_split, wrapper(c.subject), std::move(c.args))), c.out) << name;
    }
}

// A separator of a million characters in a text of two million: each
// position was compared anew, a million million byte comparisons. The
// measure: separators of the same lengths that differ from the text at their
// first character, which every comparison passes over at once.
TEST_F(PatternResultsTest, SplitByALongTextTakesLinearTime)
{
    const std::string subject(2000000, 'a');
    auto split = [&](const std::string& missing, const std::string& present, double pieces) {
        const double start = ThreadCpuSeconds();
        RValue whole = call(JS_String_split, wrapper(subject.c_str()), {string_value(missing.c_str())});
        RValue parts = call(JS_String_split, wrapper(subject.c_str()), {string_value(present.c_str())});
        const double seconds = ThreadCpuSeconds() - start;
        EXPECT_EQ(length_of(whole.pObj), 1.0);
        EXPECT_EQ(length_of(parts.pObj), pieces);
        RValue_Free(&whole);
        RValue_Free(&parts);
        return seconds;
    };
    const std::string a_million(1000000, 'a');
    const double unlike = LeastCpuSeconds(3, [&] { return split("b" + a_million, "b" + a_million.substr(1), 1); });
    const double alike = split(a_million + "b", a_million, 3);
    EXPECT_LT(alike, 16 * unlike + kCpuNoiseSeconds) << alike << " s against " << unlike << " s for unlike separators";
}

TEST_F(PatternResultsTest, SplitByPatternPutsCapturedSeparatorsBetweenThePieces)
{
    struct Case {
        const char* subject;
        const char* pattern;
        double limit;  // < 0: none
        const char* out;
    };
    const Case cases[] = {
        {"a,b;c", "[,;]", -1, "['a','b','c']"},
        {"a,b;c", "([,;])", -1, "['a',',','b',';','c']"},
        {"a,b;c", "([,;])", 2, "['a',',']"},
        {"a,b", "(x)?,", -1, "['a','b']"},          // no group at or above the answer
        {"a,b", "(x)?(,)", -1, "['a','',',','b']"},  // a group below it that took no part: empty
        {"a,b", "x*", -1, "['a',',','b']"},
        {"abc", "z", -1, "['abc']"},
        {"", "z", -1, "['']"},
        {"", "z*", -1, "[]"},
        {"a1b", "\\d", 0, "[]"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args = {object_value(regexp(c.pattern))};
        if (c.limit >= 0) args.push_back(real(c.limit));
        EXPECT_EQ(text_of(call(JS_String_split, wrapper(c.subject), std::move(args))), c.out) << c.subject << " / " << c.pattern;
    }
}

TEST_F(PatternResultsTest, StringAndRegExpSetUpsBindTheirMethods)
{
    struct Member {
        KXObjectBase* owner;
        const char* name;
        double length;
        uint32_t attributes;
    };
    KXObjectBase* string_prototype = JS_Prototypes().string;
    KXObjectBase* regexp_prototype = JS_Prototypes().regexp;
    EXPECT_STREQ(string_prototype->className, "[[String]]");
    EXPECT_STREQ(regexp_prototype->className, "RegExp");
    KXObjectBase* string_constructor = GlobalObject_Get()->FindSlot("String")->pObj;
    KXObjectBase* regexp_constructor = GlobalObject_Get()->FindSlot("RegExp")->pObj;
    const uint32_t method = FLAG_CONFIGURABLE | FLAG_WRITABLE;
    const Member members[] = {
        {string_prototype, "toString", 0, method},   {string_prototype, "valueOf", 0, method},
        {string_prototype, "charAt", 1, method},     {string_prototype, "match", 1, method},
        {string_prototype, "replace", 2, method},    {string_prototype, "split", 2, method},
        {string_prototype, "toLocaleUpperCase", 0, method}, {string_prototype, "trim", 0, method},
        {string_constructor, "fromCharCode", 1, 0},  {regexp_prototype, "toString", 0, method},
        {regexp_prototype, "exec", 1, method},       {regexp_prototype, "test", 1, method},
    };
    for (const Member& m : members) {
        RValue own = unset_value();
        JS_GetOwnProperty(m.owner, &own, m.name);
        ASSERT_EQ(own.Kind(), VALUE_OBJECT) << m.name;
        EXPECT_EQ(own.flags & ATTRIBUTE_MASK, m.attributes) << m.name;
        EXPECT_EQ(member_real(own.pObj, "length"), m.length) << m.name;
    }
    EXPECT_EQ(member_real(string_constructor, "length"), 1.0);
    EXPECT_EQ(member_real(regexp_constructor, "length"), 2.0);
    EXPECT_EQ(string_constructor->GetSlot(MEMBER_PROTOTYPE)->flags & ATTRIBUTE_MASK, 0u);
    EXPECT_EQ(regexp_constructor->GetSlot(MEMBER_PROTOTYPE)->flags & ATTRIBUTE_MASK, method);
    EXPECT_EQ(member_real(string_prototype, "length"), 0.0);

    // New RegExps take the prototype; new Strings answer their methods.
    KXObjectBase* re = regexp("a");
    EXPECT_EQ(re->prototype, regexp_prototype);
    RValue args[2] = {object_value(string_constructor), string_value("hey")};
    RValue made = RValue_MakeUndefined();
    F_JS_New(&made, nullptr, nullptr, 2, args);
    RValue_Free(&args[1]);
    ASSERT_EQ(made.Kind(), VALUE_OBJECT);
    EXPECT_EQ(made.pObj->prototype, string_prototype);
    EXPECT_EQ(text_of(call(JS_String_toUpperCase, made.pObj)), "'HEY'");

    RValue lower = RValue_MakeUndefined();
    JS_Get(string_prototype, &lower, "toLocaleLowerCase");
    RValue ignored = RValue_MakeUndefined();
    JS_CallFunction(made.pObj, &ignored, lower.pObj, 0, nullptr);
    EXPECT_EQ(take_error(), "ReferenceError: unimplemented function");
}
