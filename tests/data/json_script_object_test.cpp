// JSON.stringify of script objects through the data layer's value-to-JSON
// routine: enumerable own members and every element of an array, values in
// json_encode's forms, a value met again inside itself a TypeError, one
// nested too deep a RangeError.
#include "../lang/standard_library_fixture.h"

#include <json-c/json.h>

#include <functional>
#include <optional>

#include "../support/cpu_reference.h"
#include "../support/error_sink.h"
#include "../support/sanitizer_scale.h"
#include "data/json.h"
#include "lang/library/json_object.h"
#include "lang/objects/array_objects.h"

namespace {

class JsonScriptObjectTest : public LibraryTest {
protected:
    KXObjectBase* JSON = nullptr;
    void SetUp() override
    {
        LibraryTest::SetUp();
        JS_SetJsonWriteValue(Json_WriteValue);
        JSON = global_object("JSON");
    }
    void TearDown() override
    {
        JS_SetJsonWriteValue(nullptr);
        LibraryTest::TearDown();
    }
    static void add(KXObjectBase* object, const char* name, RValue value, uint32_t attributes)
    {
        value.flags = attributes;
        JS_DefaultDefineOwnProperty(object, name, &value, false);
        RValue_Free(&value);
    }
    std::string stringify(RValue value) { return take_text(call(JSON, "stringify", {value})); }
    static KXObjectBase* object_with_number()
    {
        KXObjectBase* object = JS_NewPlainObject(JS_Prototypes().object, "Object");
        add(object, "n", real(1), ATTRIBUTE_MASK);
        return object;
    }
};

TEST_F(JsonScriptObjectTest, StringifyWritesEnumerableOwnMembersOnly)
{
    KXObjectBase* base = JS_NewPlainObject(JS_Prototypes().object, "Object");
    add(base, "inherited", real(1), ATTRIBUTE_MASK);
    KXObjectBase* object = JS_NewPlainObject(base, "Object");
    add(object, "shown", text_value("s"), ATTRIBUTE_MASK);
    add(object, "hidden", real(2), FLAG_CONFIGURABLE | FLAG_WRITABLE);
    EXPECT_EQ(stringify(object_value(object)), "{\"shown\":\"s\"}");
}

// Only a literal's elements are enumerable; the text holds every element
// however it came in, under its index, after the array's own members.
TEST_F(JsonScriptObjectTest, StringifyWritesEveryElementOfAnArray)
{
    struct Row {
        const char* what;
        std::function<RValue()> make;
        const char* text;
    };
    const Row rows[] = {
        {"a literal, then push",
         [] {
             RValue array = RValue_MakeUndefined();
             RValue items[2] = {real(1), real(2)};
             F_JS_NewArray(&array, nullptr, nullptr, 2, items);
             RValue length = call(array.pObj, "push", {real(3)});
             RValue_Free(&length);
             return array;
         },
         "{\"0\":1.000000,\"1\":2.000000,\"2\":3.000000}"},
        {"the constructor", [this] { return construct("Array", {real(4), text_value("x")}); },
         "{\"0\":4.000000,\"1\":\"x\"}"},
        {"parsed text", [this] { return call(JSON, "parse", {text_value("[5,[6]]")}); },
         "{\"0\":5.000000,\"1\":{\"0\":6.000000}}"},
        {"an index past the end (the hole between is left out)",
         [this] {
             RValue array = construct("Array", {});
             RValue value = real(7);
             JS_ArrayStoreElement(JS_ArrayElementStore(array.pObj), 2, &value);
             return array;
         },
         "{\"2\":7.000000}"},
    };
    for (const Row& row : rows) EXPECT_EQ(stringify(row.make()), row.text) << row.what;
}

TEST_F(JsonScriptObjectTest, StringifyWritesValuesAsJsonEncodeDoes)
{
    struct Row {
        RValue (*make)();
        const char* text;
    };
    const Row rows[] = {
        {[] { return real(1.5); }, "1.500000"},
        {[] { return text_value("a\"b"); }, "\"a\\\"b\""},
        {[] {
             RValue v = RValue_MakeReal(1.0);
             v.kind = VALUE_BOOL;
             return v;
         },
         "true"},
        {[] { return undefined(); }, "null"},
    };
    for (const Row& row : rows) EXPECT_EQ(stringify(row.make()), row.text);
    EXPECT_EQ(take_text(call(JSON, "stringify")), "null");
}

TEST_F(JsonScriptObjectTest, AValueInsideItselfIsATypeErrorAndTooDeepARangeError)
{
    // Met again inside itself, directly or through another object: a
    // TypeError and no text, as engines answer.
    KXObjectBase* object = JS_NewPlainObject(JS_Prototypes().object, "Object");
    add(object, "a", real(1), ATTRIBUTE_MASK);
    add(object, "self", object_value(object), ATTRIBUTE_MASK);
    KXObjectBase* inner = JS_NewPlainObject(JS_Prototypes().object, "Object");
    KXObjectBase* outer = JS_NewPlainObject(JS_Prototypes().object, "Object");
    add(inner, "up", object_value(outer), ATTRIBUTE_MASK);
    add(outer, "inner", object_value(inner), ATTRIBUTE_MASK);
    for (KXObjectBase* cyclic : {object, outer}) {
        error_sink::ExpectFatal expect("TypeError: Converting circular structure to JSON");
        RValue result = call(JSON, "stringify", {object_value(cyclic)});
        EXPECT_EQ(thrown(), "TypeError: Converting circular structure to JSON") << text(result);
        EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
        RValue_Free(&result);
    }

    // The same object twice side by side is no cycle.
    KXObjectBase* pair = JS_NewPlainObject(JS_Prototypes().object, "Object");
    add(pair, "x", object_value(object_with_number()), ATTRIBUTE_MASK);
    add(pair, "y", object_value(get(pair, "x").pObj), ATTRIBUTE_MASK);
    EXPECT_EQ(stringify(object_value(pair)), "{\"x\":{\"n\":1.000000},\"y\":{\"n\":1.000000}}");
    EXPECT_EQ(thrown(), "");

    // A chain past 10,000 objects deep: a RangeError the script can catch;
    // 10,000 deep is written whole (under the checkers, whose frames are
    // larger, the machine stack runs low first: 5,000 there).
    const int whole = kSanitizerSlowdown == 1 ? 10000 : 5000;
    for (int depth : {whole, 10001, 1000000}) {
        KXObjectBase* chain = object_with_number();
        for (int i = 1; i < depth; ++i) {
            KXObjectBase* link = JS_NewPlainObject(JS_Prototypes().object, "Object");
            add(link, "next", object_value(chain), ATTRIBUTE_MASK);
            chain = link;
        }
        std::optional<error_sink::ExpectFatal> too_deep;
        if (depth != whole) too_deep.emplace("RangeError: Maximum call stack size exceeded");
        RValue result = call(JSON, "stringify", {object_value(chain)});
        if (depth == whole) {
            EXPECT_EQ(thrown(), "");
            const std::string text = this->text(result);
            EXPECT_EQ(text.size(), size_t(depth - 1) * (std::strlen("{\"next\":") + 1) + std::strlen("{\"n\":1.000000}"));
        } else {
            EXPECT_EQ(thrown(), "RangeError: Maximum call stack size exceeded");
            EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
        }
        RValue_Free(&result);
    }
}

// An object shared many times over (each level holding the one below under
// two names) would write 2^40 values: the text stops at the bound, with the
// RangeError engines give a string too long. What it costs is what writing
// the bound's worth of text costs: the measure is a whole text of 210 MB (23
// levels), of which the bound holds 1.3. The measure's text is too large to
// stay in the process between runs, so its pages are new each time as the
// cut text's are (a smaller, reused measure left the cut to pay page faults
// alone, which a virtual machine can make 150 times dearer than the
// measure). The allowance is 20 measures; walking past the bound would cost
// about 125,000.
TEST_F(JsonScriptObjectTest, ATextPastTheBoundIsARangeError)
{
    auto shared_by = [&](int levels) {
        KXObjectBase* shared = object_with_number();
        for (int level = 0; level < levels; ++level) {
            KXObjectBase* twice = JS_NewPlainObject(JS_Prototypes().object, "Object");
            add(twice, "x", object_value(shared), ATTRIBUTE_MASK);
            add(twice, "y", object_value(shared), ATTRIBUTE_MASK);
            shared = twice;
        }
        return shared;
    };
    KXObjectBase* whole = shared_by(23);
    const double reference = LeastCpuSeconds(2, [&] {
        const double start = ThreadCpuSeconds();
        RValue text = call(JSON, "stringify", {object_value(whole)});
        const double seconds = ThreadCpuSeconds() - start;
        EXPECT_EQ(this->text(text).size(), 209715189u);
        RValue_Free(&text);
        return seconds;
    });
    KXObjectBase* shared = shared_by(40);
    error_sink::ExpectFatal expect("RangeError: Invalid string length");
    const double start = ThreadCpuSeconds();
    RValue result = call(JSON, "stringify", {object_value(shared)});
    const double cut = ThreadCpuSeconds() - start;
    EXPECT_LT(cut, 20 * reference + kCpuNoiseSeconds) << cut << " s against " << reference << " s for 23 levels";
    EXPECT_EQ(thrown(), "RangeError: Invalid string length");
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
    RValue_Free(&result);
}

// A save the game parsed is written back, however many structures it holds
// (a bound of 1 KB a structure refused a 5.3 MB text of small objects).
TEST_F(JsonScriptObjectTest, AParsedTextOfManyStructuresIsWrittenBack)
{
    std::string source = "{";
    for (int i = 0; i < 130000; ++i) {
        if (i > 0) source += ",";
        source += "\"p" + std::to_string(i) + "\":{\"x\":" + std::to_string(i) + ".500000,\"tags\":{\"a\":\"b\"}}";
    }
    source += "}";
    ASSERT_GT(source.size(), 5000000u);
    RValue parsed = call(JSON, "parse", {text_value(source.c_str())});
    EXPECT_EQ(stringify(parsed), source) << thrown();
}

// The text is json-c's plain layout to the byte: json-c prints what it
// reads from it back the same.
TEST_F(JsonScriptObjectTest, TheTextIsJsonCsPlainLayout)
{
    std::string every;
    for (int c = 1; c < 256; ++c) every += char(c);
    KXObjectBase* inner = JS_NewPlainObject(JS_Prototypes().object, "Object");
    KXObjectBase* object = JS_NewPlainObject(JS_Prototypes().object, "Object");
    add(object, every.c_str(), text_value(every.c_str()), ATTRIBUTE_MASK);
    add(object, "a/\"b\\", real(-0.5), ATTRIBUTE_MASK);
    add(object, "empty", object_value(inner), ATTRIBUTE_MASK);
    add(object, "again", object_value(inner), ATTRIBUTE_MASK);
    const std::string text = stringify(object_value(object));
    json_object* tree = json_tokener_parse(text.c_str());
    ASSERT_NE(tree, nullptr) << text;
    EXPECT_EQ(json_object_to_json_string_ext(tree, JSON_C_TO_STRING_PLAIN), text);
    EXPECT_EQ(json_object_object_length(tree), 4);
    json_object_put(tree);
}

TEST_F(JsonScriptObjectTest, ParsedObjectsWriteBack)
{
    RValue parsed = call(JSON, "parse", {text_value("{\"n\":2,\"t\":\"x\",\"o\":{\"b\":true}}")});
    const std::string text = stringify(parsed);
    EXPECT_NE(text.find("\"n\":2.000000"), std::string::npos) << text;
    EXPECT_NE(text.find("\"t\":\"x\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"o\":{\"b\":1.000000}"), std::string::npos) << text;
}

}  // namespace
