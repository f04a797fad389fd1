// JSON.stringify of script objects through the data layer's value-to-JSON
// routine: enumerable own members only, values in json_encode's forms, an
// object met again inside itself written as null.
#include "../lang/standard_library_fixture.h"

#include "data/json.h"
#include "lang/library/json_object.h"

namespace {

class JsonScriptObjectTest : public LibraryTest {
protected:
    KXObjectBase* JSON = nullptr;
    void SetUp() override
    {
        LibraryTest::SetUp();
        JS_SetJsonFromValue(Json_FromValue);
        JSON = global_object("JSON");
    }
    void TearDown() override
    {
        JS_SetJsonFromValue(nullptr);
        LibraryTest::TearDown();
    }
    static void add(KXObjectBase* object, const char* name, RValue value, uint32_t attributes)
    {
        value.flags = attributes;
        JS_DefaultDefineOwnProperty(object, name, &value, false);
        RValue_Free(&value);
    }
    std::string stringify(RValue value) { return take_text(call(JSON, "stringify", {value})); }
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

TEST_F(JsonScriptObjectTest, AnObjectInsideItselfIsWrittenAsNull)
{
    KXObjectBase* object = JS_NewPlainObject(JS_Prototypes().object, "Object");
    add(object, "a", real(1), ATTRIBUTE_MASK);
    add(object, "self", object_value(object), ATTRIBUTE_MASK);
    KXObjectBase* inner = JS_NewPlainObject(JS_Prototypes().object, "Object");
    add(inner, "up", object_value(object), ATTRIBUTE_MASK);
    add(object, "inner", object_value(inner), ATTRIBUTE_MASK);
    const std::string text = stringify(object_value(object));
    EXPECT_NE(text.find("\"self\":null"), std::string::npos) << text;
    EXPECT_NE(text.find("\"inner\":{\"up\":null}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"a\":1.000000"), std::string::npos) << text;
    // The same object twice side by side is no cycle.
    KXObjectBase* pair = JS_NewPlainObject(JS_Prototypes().object, "Object");
    add(pair, "x", object_value(inner), ATTRIBUTE_MASK);
    add(pair, "y", object_value(inner), ATTRIBUTE_MASK);
    const std::string twice = stringify(object_value(pair));
    EXPECT_NE(twice.find("\"x\":{"), std::string::npos) << twice;
    EXPECT_NE(twice.find("\"y\":{"), std::string::npos) << twice;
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
