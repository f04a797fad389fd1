// JSON: text into maps and lists (nested structures under their marks,
// nulls dropped or 0, non-objects under "default"), maps into text (member
// names of real keys, number forms, cycles), and the built-ins' answers.
#include <json-c/json.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "data/ds/ds_engine.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_value.h"
#include "data/json.h"
#include "lang/library/json_object.h"
#include "lang/library/json_writer.h"
#include "data_test_support.h"
#include "../support/cpu_reference.h"

namespace {

class JsonTest : public DataTest {
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        DS_Reset();
        Json_RegisterBuiltins();
    }
    void TearDown() override
    {
        DS_Reset();
        DataTest::TearDown();
    }
};

const RValue* Lookup(DsIndex map, const char* key)
{
    CDS_Map* m = DS_Map_Get(map);
    if (m == nullptr) return nullptr;
    RValue k = Text(key);
    MapEntry* e = m->Find(&k);
    RValue_Free(&k);
    return e != nullptr ? &e->value : nullptr;
}

std::string TextOf(const RValue* v)
{
    const char* t = v != nullptr ? RValue_GetStringText(v) : nullptr;
    return t != nullptr ? t : "<none>";
}

DsIndex Decode(const char* text)
{
    RValue v = Text(text);
    const DsIndex map = Json_Decode(&v);
    RValue_Free(&v);
    return map;
}

TEST_F(JsonTest, ObjectsDecodeIntoNestedStructuresUnderTheirMarks)
{
    const DsIndex map = Decode(R"({"a": 1, "b": [1, 2, {"c": null}], "t": true, "f": false, "s": "x", "n": null})");
    ASSERT_GE(map, 0);
    EXPECT_EQ(DS_Map_Get(map)->Size(), 5);  // "n" dropped
    EXPECT_EQ(Lookup(map, "a")->val, 1.0);
    EXPECT_EQ(Lookup(map, "t")->val, 1.0);
    EXPECT_EQ(Lookup(map, "f")->val, 0.0);
    EXPECT_EQ(TextOf(Lookup(map, "s")), "x");
    const RValue* b = Lookup(map, "b");
    ASSERT_TRUE(b != nullptr && Ds_IsListMarked(*b));
    CDS_List* list = DS_List_Get(DsIndex(b->val));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Size(), 3);
    EXPECT_EQ(list->GetElement(0)->val, 1.0);
    EXPECT_EQ(list->GetElement(1)->val, 2.0);
    ASSERT_TRUE(Ds_IsMapMarked(*list->GetElement(2)));
    EXPECT_EQ(DS_Map_Get(DsIndex(list->GetElement(2)->val))->Size(), 0);
}

TEST_F(JsonTest, NullInAnArrayIsZeroAndBigIntegersKeepTheirValue)
{
    const DsIndex map = Decode(R"([null, 1099511627776, -9223372036854775808, 18446744073709551615])");
    const RValue* d = Lookup(map, "default");
    ASSERT_TRUE(d != nullptr && Ds_IsListMarked(*d));
    CDS_List* list = DS_List_Get(DsIndex(d->val));
    ASSERT_EQ(list->Size(), 4);
    EXPECT_EQ(list->GetElement(0)->Kind(), VALUE_REAL);
    EXPECT_EQ(list->GetElement(0)->val, 0.0);
    EXPECT_EQ(list->GetElement(1)->val, 1099511627776.0);
    EXPECT_EQ(list->GetElement(2)->val, -9223372036854775808.0);
    EXPECT_EQ(list->GetElement(3)->val, 18446744073709551615.0) << "past 2^63, not held at it";
}

// Text that is not an object is pasted into one as it is, between quotes
// (an array: as the member's value), and read as JSON: its escapes are
// JSON's, and a text that does not read (an unbalanced quote), pasted once
// more, still does not: -1.
TEST_F(JsonTest, TextsThatAreNoObjectLandUnderDefault)
{
    struct Case {
        const char* text;
        const char* expected;  // the string under "default"; null: -1
        int size = 1;          // members of the map
    };
    const Case cases[] = {
        {"hello", "hello"},
        {R"(back\nslash \u00e9 \/)", "back\nslash \xc3\xa9 /"},
        {"line\nbreak", "line\nbreak"},
        {"", ""},
        {"{bad}", "{bad}"},
        {"  [1, 2  ", "  [1, 2  "},
        {R"(a", "x": "y)", "a", 2},
        {R"("abc)", nullptr},
        {R"(say "hi")", nullptr},
        {R"(C:\path)", nullptr},
        {R"({"a": "b})", nullptr},
        {R"({"a": 1} trailing })", nullptr},
        {"[1, 2], [3]", nullptr},
    };
    for (const Case& c : cases) {
        const DsIndex map = Decode(c.text);
        if (c.expected == nullptr) {
            EXPECT_EQ(map, -1) << c.text;
            continue;
        }
        ASSERT_GE(map, 0) << c.text;
        EXPECT_EQ(DS_Map_Get(map)->Size(), c.size) << c.text;
        EXPECT_EQ(TextOf(Lookup(map, "default")), c.expected) << c.text;
    }
    EXPECT_EQ(CallReal("json_decode", {Text("\"abc")}), -1);
}

TEST_F(JsonTest, NumbersDecodeAsTheirTextWithTwoDecimals)
{
    EXPECT_EQ(TextOf(Lookup(int32_t(CallReal("json_decode", {Real(5)})), "default")), "5.00");
    EXPECT_EQ(TextOf(Lookup(int32_t(CallReal("json_decode", {Real(-1.256)})), "default")), "-1.26");
}

TEST_F(JsonTest, ATopLevelArrayIsAListUnderDefault)
{
    const DsIndex map = Decode(" [1, 2] ");
    const RValue* d = Lookup(map, "default");
    ASSERT_TRUE(d != nullptr && Ds_IsListMarked(*d));
    EXPECT_EQ(DS_List_Get(DsIndex(d->val))->Size(), 2);
}

TEST_F(JsonTest, EncodeWritesMemberNamesAndNumberForms)
{
    const DsIndex map = DS_Map_Create();
    CDS_Map* m = DS_Map_Get(map);
    RValue k3 = Real(3.7), kx = Text("x"), ki = Text("i"), v1 = Real(1.5), v2 = Text("q\""), v3;
    v3.kind = VALUE_INT64;
    v3.flags = 0;
    v3.v64 = (int64_t(1) << 32) + 5;
    m->Add(&k3, &v1);
    m->Add(&kx, &v2);
    m->Add(&ki, &v3);
    RValue_Free(&kx);
    RValue_Free(&ki);
    RValue_Free(&v2);
    const std::string text = CallText("json_encode", {Real(map)});
    json_object* tree = json_tokener_parse(text.c_str());
    ASSERT_NE(tree, nullptr) << text;
    json_object* member = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(tree, "3", &member)) << text;
    EXPECT_EQ(json_object_get_double(member), 1.5);
    EXPECT_NE(text.find("\"3\": 1.500000"), std::string::npos) << text;
    ASSERT_TRUE(json_object_object_get_ex(tree, "x", &member));
    EXPECT_STREQ(json_object_get_string(member), "q\"");
    EXPECT_NE(text.find("\"i\": 5"), std::string::npos) << text;
    json_object_put(tree);
}

// A real key names its member by the digits of its integer part, however
// large; NaN and the infinities have no integer part and no member.
TEST_F(JsonTest, RealKeysNameMembersByTheirWholeDigits)
{
    struct Case {
        double key;
        const char* name;  // null: no member
    };
    const Case cases[] = {
        {-0.0, "0"},
        {-3.7, "-3"},
        {9.2e18, "9200000000000000000"},
        {1e19, "10000000000000000000"},
        {-1.5e19, "-15000000000000000000"},
        {std::ldexp(1.0, 70), "1180591620717411303424"},
        {std::nan(""), nullptr},
        {HUGE_VAL, nullptr},
        {-HUGE_VAL, nullptr},
    };
    for (const Case& c : cases) {
        const DsIndex map = DS_Map_Create();
        RValue key = Real(c.key), value = Real(1);
        DS_Map_Get(map)->Add(&key, &value);
        const std::string text = Json_Encode(map);
        if (c.name != nullptr) EXPECT_EQ(text, "{ \"" + std::string(c.name) + "\": 1.000000 }") << c.key;
        else EXPECT_EQ(text, "{ }") << c.key;
    }
}

TEST_F(JsonTest, EncodeOfAnInvalidHandleIsEmptyWithoutAReport)
{
    const DsIndex map = DS_Map_Create();
    DS_Map_DestroyIndex(map);
    for (double handle : {-1.0, double(map), 999.0}) EXPECT_EQ(CallText("json_encode", {Real(handle)}), "");
    EXPECT_TRUE(data_errors().empty());
}

TEST_F(JsonTest, MapsRoundTripThroughText)
{
    const DsIndex source = Decode(R"({"name": "duel", "score": 12.25, "list": [1, "two", {"deep": [true]}], "sub": {"k": -3}})");
    ASSERT_GE(source, 0);
    const std::string text = Json_Encode(source);
    const DsIndex copy = Decode(text.c_str());
    ASSERT_GE(copy, 0);
    EXPECT_NE(copy, source);
    EXPECT_EQ(Json_Encode(copy), text);
    EXPECT_EQ(TextOf(Lookup(copy, "name")), "duel");
    EXPECT_EQ(Lookup(copy, "score")->val, 12.25);
    const RValue* sub = Lookup(copy, "sub");
    ASSERT_TRUE(sub != nullptr && Ds_IsMapMarked(*sub));
    EXPECT_NE(DsIndex(sub->val), DsIndex(Lookup(source, "sub")->val));
}

// What json_encode writes of maps nested in maps reads back while its maps
// and the values they hold lie within the 32 levels the parser reads: 31
// maps around a number; one more is refused (-1), as JSON.parse refuses it.
TEST_F(JsonTest, NestedMapsReadBackToThirtyOneLevels)
{
    for (const int depth : {31, 32}) {
        SCOPED_TRACE(depth);
        DsIndex top = DS_Map_Create();
        DsIndex map = top;
        for (int level = 1; level < depth; ++level) {
            const DsIndex inner = DS_Map_Create();
            RValue held = RValue_MakeReal(double(inner));
            held.kind |= MapMark;
            RValue key = Text("a");
            DS_Map_Get(map)->Add(&key, &held);
            RValue_Free(&key);
            map = inner;
        }
        RValue one = RValue_MakeReal(1);
        RValue key = Text("n");
        DS_Map_Get(map)->Add(&key, &one);
        RValue_Free(&key);
        const std::string text = Json_Encode(top);
        ASSERT_FALSE(text.empty());
        const DsIndex back = Decode(text.c_str());
        if (depth == 31) {
            ASSERT_GE(back, 0);
            EXPECT_EQ(Json_Encode(back), text);
        } else {
            EXPECT_EQ(back, -1);
        }
    }
}

TEST_F(JsonTest, AStructureInsideItselfIsWrittenAsNull)
{
    const DsIndex map = DS_Map_Create();
    const DsIndex list = DS_List_Create();
    DS_Map_AddList(map, "l", list);
    DS_List_AddMap(list, map);
    const std::string text = Json_Encode(map);
    EXPECT_EQ(text, R"({ "l": [ null ] })");
    // Break the cycle before the tables are torn down.
    DS_List_Get(list)->Delete(0);
}

// Structures shared many times over (each level holding the one below
// twice) would write 2^40 values: the text stops at the bound, and
// json_encode answers the empty text with its runtime error. What it costs
// is what writing the bound's worth of text costs: the measure is a whole
// text of 110 MB (11 levels), of which the bound holds 2.4. The measure's
// text is too large to stay in the process between runs, so its pages are
// new each time as the cut text's are: on a machine whose page faults are
// dear (a virtual one's can cost 10 microseconds) a smaller, reused measure
// made the cut cost 150 of them. The allowance is 20 measures; walking past
// the bound would cost about 250.
TEST_F(JsonTest, ATextPastTheBoundIsTheEmptyText)
{
    const DsIndex whole = SharedMapChain(11);
    const double reference = LeastCpuSeconds(2, [&] {
        return CpuSecondsOf([&] { EXPECT_EQ(CallText("json_encode", {Real(whole)}).size(), 110449996u); });
    });
    const DsIndex map = SharedMapChain(20);
    const double cut = CpuSecondsOf([&] { EXPECT_EQ(CallText("json_encode", {Real(map)}), ""); });
    EXPECT_LT(cut, 20 * reference + kCpuNoiseSeconds) << cut << " s against " << reference << " s for 11 levels";
    ASSERT_EQ(data_errors().size(), 1u);
    EXPECT_EQ(data_errors()[0], "json_encode :: result is too long");
}

// Every text within the bound is written, however many structures it
// holds (a bound of 1 KB a structure refused 245,000 lists, 6.9 MB of text),
// and it reads back as it was.
TEST_F(JsonTest, ATextOfManyStructuresWithinTheBoundIsWritten)
{
    const DsIndex map = DS_Map_Create();
    for (int i = 0; i < 245000; ++i) {
        const DsIndex list = DS_List_Create();
        RValue element = Real(i);
        DS_List_Get(list)->Add(&element);
        DS_Map_AddList(map, ("k" + std::to_string(i)).c_str(), list);
    }
    const std::string text = CallText("json_encode", {Real(map)});
    EXPECT_TRUE(data_errors().empty());
    ASSERT_GT(text.size(), 6000000u);
    const DsIndex back = Decode(text.c_str());
    ASSERT_GE(back, 0);
    EXPECT_EQ(DS_Map_Get(back)->Size(), 245000);
    EXPECT_EQ(Json_Encode(back), text);
}

// A text is judged by what its parse would hold before json-c builds a
// tree: short values cost some 40 times their text, so a text of 25 MB of
// zeros, an object or an array, is refused as no JSON is (-1, not wrapped
// into a string), with a line; a save of 130,000 maps, 7 MB as json_encode
// writes it, is read.
TEST_F(JsonTest, ATextWhoseParseWouldPassTheBudgetIsRefused)
{
    constexpr int kValues = 12500000;
    std::string zeros = "[0";
    zeros.reserve(size_t(kValues) * 2 + 16);
    for (int i = 1; i < kValues; ++i) zeros += ",0";
    zeros += "]";
    EXPECT_GT(Json_ParseCost(zeros.data(), zeros.size()), JSON_MAX_PARSE_BYTES);
    for (const std::string& text : {"{\"a\":" + zeros + "}", zeros}) {
        EXPECT_EQ(Decode(text.c_str()), -1);
        const std::string line = "json_decode: a JSON text of " + std::to_string(text.size() + (text[0] == '[' ? 16 : 0)) +
                                 " bytes is refused: its parse would hold ";
        EXPECT_TRUE(std::any_of(error_console.lines.begin(), error_console.lines.end(),
                                [&](const std::string& l) { return l.rfind(line, 0) == 0; }))
            << line;
    }
    EXPECT_EQ(DS_Map_Get(0), nullptr) << "no map made";

    const DsIndex save = DS_Map_Create();
    const DsIndex items = DS_List_Create();
    for (int i = 0; i < 130000; ++i) {
        const DsIndex map = DS_Map_Create();
        DS_Map_AddReal(map, "x", i);
        DS_Map_AddReal(map, "y", -i);
        DS_Map_AddString(map, "name", "enemy");
        DS_List_AddMap(items, map);
    }
    DS_Map_AddList(save, "items", items);
    const std::string text = Json_Encode(save);
    ASSERT_GT(text.size(), 7000000u);
    EXPECT_LT(Json_ParseCost(text.data(), text.size()), JSON_MAX_PARSE_BYTES / 4);
    const DsIndex back = Decode(text.c_str());
    ASSERT_GE(back, 0);
    EXPECT_EQ(Json_Encode(back), text);
}

// The text is json-c's spaced layout to the byte: what json-c reads from it
// it prints back the same (numbers keep the text they were read from).
// Every byte a text may hold, in names and values, nested and empty
// structures, and the number forms.
TEST_F(JsonTest, TheTextIsJsonCsLayout)
{
    std::string every;
    for (int c = 1; c < 256; ++c) every += char(c);
    const DsIndex map = DS_Map_Create();
    DS_Map_AddString(map, every.c_str(), every.c_str());
    DS_Map_AddString(map, "quote\"slash/back\\", "tab\tline\ncr\rff\fbs\b\x7f\xc3\xa9");
    DS_Map_AddReal(map, "int", -2147483647);
    DS_Map_AddInt64(map, "int64", (int64_t(7) << 32) - 3);
    for (const double d : {0.1, -1e300, 1e-7, -0.0, 123456789.123, 0.0078125})
        DS_Map_AddReal(map, ("real " + std::to_string(d)).c_str(), d);
    const DsIndex empty_map = DS_Map_Create(), empty_list = DS_List_Create(), list = DS_List_Create();
    DS_Map_AddList(map, "empty list", empty_list);
    DS_List_AddMap(list, empty_map);
    DS_List_AddMap(list, empty_map);
    DS_List_AddInt64(list, 5);
    DS_Map_AddList(map, "list", list);
    const std::string text = Json_Encode(map);
    json_object* tree = json_tokener_parse(text.c_str());
    ASSERT_NE(tree, nullptr) << text;
    EXPECT_EQ(json_object_to_json_string_ext(tree, JSON_C_TO_STRING_SPACED), text);
    EXPECT_EQ(json_object_object_length(tree), 12);
    json_object_put(tree);
}

// A number as json_encode put it in a tree: its "%lf" text, or json-c's own
// for NaN and the infinities.
json_object* NumberNode(double d)
{
    if (!std::isfinite(d)) return json_object_new_double(d);
    char text[400];
    std::snprintf(text, sizeof text, "%lf", d);
    return json_object_new_double_s(d, text);
}

// Writes what the tree holds, as the data walk writes a value.
void WriteTree(JsonWriter* out, json_object* node)
{
    switch (json_object_get_type(node)) {
    case json_type_null: return out->Null();
    case json_type_boolean: return out->Bool(json_object_get_boolean(node) != 0);
    case json_type_int: return out->Int(json_object_get_int64(node));
    case json_type_double: return out->Number(json_object_get_double(node));
    case json_type_string:
        return out->String(json_object_get_string(node), size_t(json_object_get_string_len(node)));
    case json_type_array:
        out->BeginArray();
        for (size_t i = 0; i < json_object_array_length(node); ++i) {
            out->Element();
            WriteTree(out, json_object_array_get_idx(node, i));
        }
        return out->EndArray();
    case json_type_object:
        out->BeginObject();
        json_object_object_foreach(node, name, member)
        {
            out->Member(name, std::strlen(name));
            WriteTree(out, member);
        }
        return out->EndObject();
    }
}

// The writer's text is what json-c prints of the tree holding the same
// values, to the byte, in both layouts: every byte in names and values,
// texts of every short length and long ones written a piece at a time
// (their pieces ending on every kind of byte), the number forms, and empty
// and nested empty structures.
TEST(JsonWriterTest, TheTextIsWhatJsonCPrintsOfTheTree)
{
    std::string every, cycle;
    for (int c = 1; c < 256; ++c) every += char(c);
    while (cycle.size() < 300000) cycle += every;
    json_object* tree = json_object_new_object();
    json_object_object_add(tree, every.c_str(), json_object_new_string(every.c_str()));
    json_object_object_add(tree, cycle.substr(0, 70000).c_str(), json_object_new_string(cycle.c_str()));
    json_object* texts = json_object_new_array();
    // Each length twice with other bytes, longer and shorter in turn.
    for (size_t length : {0, 1, 2, 63, 64, 65, 1, 100, 65535, 65536, 65537, 3, 131072, 200001, 5})
        for (size_t from : {size_t(0), size_t(37)})
            json_object_array_add(texts, json_object_new_string_len(cycle.data() + from, int(length)));
    json_object_object_add(tree, "texts", texts);
    json_object* scalars = json_object_new_array();
    for (double d : {0.0, -0.0, 0.1, 1e-7, 0.0078125, 123456789.123, 9007199254740993.0, -1e300, DBL_MAX, -DBL_MAX,
                     DBL_MIN, 4.9e-324, double(INFINITY), double(-INFINITY), double(NAN)})
        json_object_array_add(scalars, NumberNode(d));
    for (int64_t i : {int64_t(0), int64_t(-1), int64_t(INT32_MIN), int64_t(INT32_MAX), INT64_MIN, INT64_MAX})
        json_object_array_add(scalars, json_object_new_int64(i));
    json_object_array_add(scalars, json_object_new_boolean(1));
    json_object_array_add(scalars, json_object_new_boolean(0));
    json_object_array_add(scalars, nullptr);
    json_object_object_add(tree, "scalars", scalars);
    json_object* empties = json_object_new_array();
    json_object_array_add(empties, json_object_new_array());
    json_object_array_add(empties, json_object_new_object());
    json_object* nested = json_object_new_array();
    json_object_array_add(nested, json_object_new_array());
    json_object_array_add(empties, nested);
    json_object* holding = json_object_new_object();
    json_object_object_add(holding, "", json_object_new_object());
    json_object_object_add(holding, "a", json_object_new_array());
    json_object_array_add(empties, holding);
    json_object_object_add(tree, "empties", empties);
    json_object_object_add(tree, "empty", json_object_new_object());

    for (const int flags : {JSON_C_TO_STRING_SPACED, JSON_C_TO_STRING_PLAIN}) {
        JsonWriter out(flags == JSON_C_TO_STRING_SPACED);
        WriteTree(&out, tree);
        size_t length = 0;
        const char* printed = json_object_to_json_string_length(tree, flags, &length);
        ASSERT_EQ(out.End(), JsonWalkEnd::Whole);
        ASSERT_EQ(out.Text().size(), length) << "flags " << flags;
        // The first byte that differs, rather than two texts of a megabyte.
        const std::string& text = out.Text();
        const size_t at = size_t(std::mismatch(text.begin(), text.end(), printed).first - text.begin());
        EXPECT_EQ(at, length) << "flags " << flags << ": " << text.substr(at, 80);
    }
    json_object_put(tree);
}

TEST_F(JsonTest, MapFromJsonFillsAGivenMapOrMakesOne)
{
    const DsIndex map = DS_Map_Create();
    EXPECT_EQ(DS_MapFromJson(R"({"a": 1})", map), -1);
    EXPECT_EQ(Lookup(map, "a")->val, 1.0);
    const DsIndex made = DS_MapFromJson(R"({"b": 2})", -1);
    ASSERT_GE(made, 0);
    EXPECT_EQ(Lookup(made, "b")->val, 2.0);
    EXPECT_EQ(DS_MapFromJson("[1]", -1), -1);
    EXPECT_EQ(DS_MapFromJson("{", -1), -1);
}

TEST_F(JsonTest, ValuesOfEveryKindBecomeJson)
{
    struct Case {
        RValue value;
        const char* text;
    };
    RValue i32 = RValue_MakeUndefined(), boolean = RValue_MakeReal(2.0), null = RValue_MakeUndefined();
    i32.kind = VALUE_INT32;
    i32.v32 = -7;
    boolean.kind = VALUE_BOOL;
    null.kind = VALUE_NULL;
    const Case cases[] = {
        {RValue_MakeReal(0.5), "0.500000"}, {i32, "-7"}, {boolean, "true"},
        {RValue_MakeUndefined(), "null"},   {null, "null"},
        // No finite value: json-c's spellings, which its reader reads back.
        {RValue_MakeReal(INFINITY), "Infinity"}, {RValue_MakeReal(-INFINITY), "-Infinity"},
        {RValue_MakeReal(NAN), "NaN"}, {RValue_MakeReal(-NAN), "NaN"},
    };
    for (const Case& c : cases) {
        JsonWriter out(true);
        Json_WriteValue(&out, &c.value);
        EXPECT_EQ(out.Text(), c.text);
    }
}

}  // namespace
