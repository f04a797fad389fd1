// The text form of values: number shapes, array shapes, the marks that stop
// repeats and self-containing values, and objects through their toString.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/builtins/type_builtins.h"
#include "core/memory/memory.h"
#include "core/text/string_builder.h"
#include "core/values/value_text.h"
#include "rvalue_test_support.h"

namespace {

class ValueTextTest : public ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        ValueText_Reset();
    }
    void TearDown() override
    {
        ValueText_Reset();
        ValueTest::TearDown();
    }
};

std::string value_text_text_of(const RValue& value)
{
    char* text = Text_ValueToString(&value, 8, nullptr);
    std::string result = text;
    MM_FREE(text);
    return result;
}

void set_value(RValue& array, int32_t index, RValue value)
{
    RValue_ArraySet(&array, &value, index);
    RValue_Free(&value);
}

TEST_F(ValueTextTest, ScalarsPrintInTheirShapes)
{
    struct Case {
        RValue value;
        const char* text;
    };
    const Case cases[] = {
        {RValue_MakeReal(3), "3"},
        {RValue_MakeReal(-0.0), "0"},
        {RValue_MakeReal(0.126), "0.13"},
        {RValue_MakeReal(2.5), "2.50"},
        {RValue_MakeReal(-3.126), "-3.13"},
        {RValue_MakeReal(0.125), "0.12"},  // C rounding of the binary value
        {RValue_MakeReal(1e20), "100000000000000000000.00"},
        {RValue_MakeReal(-9007199254740993.0), "-9007199254740992"},
        {RValue_MakeReal(-9223372036854775808.0), "-9223372036854775808"},
        {RValue_MakeReal(9223372036854775808.0), "9223372036854775808.00"},
        {RValue_MakeReal(-1e-300), "-0.00"},
        {RValue_MakeReal(std::nan("")), "NaN"},
        {of_kind(VALUE_BOOL, 2.0), "1"},
        {of_kind(VALUE_BOOL, 0.0), "0"},
        {of_kind(VALUE_BOOL, std::nan("")), "1"},
        {int32_value(-7), "-7"},
        {int64_value(int64_t{1} << 40), "1099511627776"},
        {RValue_MakeUndefined(), "undefined"},
        {of_kind(VALUE_OBJECT, 0.0), "null"},
        {of_kind(VALUE_NULL, 0.0), ""},
        {of_kind(VALUE_VEC3, 0.0), ""},
        {of_kind(VALUE_ITERATOR, 0.0), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_text_text_of(c.value), c.text) << "kind " << c.value.Kind();
        // string() takes its own way for reals: the same text.
        RValue text = RValue_MakeUndefined();
        Value_ToString(&text, &c.value);
        EXPECT_STREQ(RValue_GetStringText(&text), c.text) << "kind " << c.value.Kind();
        RValue_Free(&text);
    }
    EXPECT_TRUE(reported_errors().empty());
}

TEST_F(ValueTextTest, TheLargestRealPrintsWhole)
{
    const RValue largest = RValue_MakeReal(-std::numeric_limits<double>::max());
    const std::string text = value_text_text_of(largest);
    EXPECT_EQ(text.size(), 313u);  // sign, 309 digits, ".00"
    EXPECT_EQ(text.substr(0, 5), "-1797");
    RValue result = RValue_MakeUndefined();
    Value_ToString(&result, &largest);
    EXPECT_EQ(RValue_GetStringText(&result), text);
    RValue_Free(&result);
}

TEST_F(ValueTextTest, StringsAndPointers)
{
    RValue s = make_string("héllo");
    EXPECT_EQ(value_text_text_of(s), "héllo");
    RValue_Free(&s);
    RValue nullText = make_string(nullptr);
    EXPECT_EQ(value_text_text_of(nullText), "");
    RValue_Free(&nullText);
    RValue noRecord = of_kind(VALUE_STRING, 0.0);
    noRecord.pString = nullptr;
    EXPECT_EQ(value_text_text_of(noRecord), "");

    RValue p = RValue_MakeUndefined();
    p.kind = VALUE_PTR;
    p.ptr = reinterpret_cast<void*>(uintptr_t{0x123456789ab});
    EXPECT_EQ(value_text_text_of(p), "0x123456789ab");  // all 64 bits
}

TEST_F(ValueTextTest, UnsetReportsAndPrintsNothing)
{
    error_sink::ExpectFatal expect("STRING argument is unset");
    EXPECT_EQ(value_text_text_of(unset_value()), "");
    ASSERT_EQ(reported_errors().size(), 1u);
    EXPECT_EQ(reported_errors()[0], "STRING argument is unset");
}

TEST_F(ValueTextTest, ArraysPrintRowByRow)
{
    RValue one = RValue_MakeUndefined();
    set_real(one, 0, 1);
    set_real(one, 1, 2.5);
    set_value(one, 2, make_string("a"));
    EXPECT_EQ(value_text_text_of(one), "{ { 1,2.50,a },  }");

    RValue two = RValue_MakeUndefined();
    set_real(two, 0, 1);
    set_real(two, 1, 2);
    set_real(two, 32000, 3);
    set_real(two, 32001, 4);
    EXPECT_EQ(value_text_text_of(two), "{ { 1,2 }, { 3,4 },  }");

    // A grown row left empty, and an array without a record.
    RValue gap = RValue_MakeUndefined();
    set_real(gap, 64000, 9);
    EXPECT_EQ(value_text_text_of(gap), "{ {  }, {  }, { 9 },  }");
    RValue bare = of_kind(VALUE_ARRAY, 0.0);
    bare.pArray = nullptr;
    EXPECT_EQ(value_text_text_of(bare), "{  }");
    RValue empty = RValue_MakeUndefined();
    empty.kind = VALUE_ARRAY;
    empty.pArray = RValueArray_Create(&empty);
    EXPECT_EQ(value_text_text_of(empty), "{  }");

    for (RValue* v : {&one, &two, &gap, &empty}) RValue_Free(v);
}

TEST_F(ValueTextTest, AnArrayRepeatedInOneRowPrintsEachTime)
{
    RValue inner = RValue_MakeUndefined();
    set_real(inner, 0, 7);
    RValue outer = RValue_MakeUndefined();
    RValue_ArraySet(&outer, &inner, 0);
    RValue_ArraySet(&outer, &inner, 1);
    EXPECT_EQ(value_text_text_of(outer), "{ { { { 7 },  },{ { 7 },  } },  }");
    // The marks are shared: a second conversion prints the same.
    EXPECT_EQ(value_text_text_of(outer), "{ { { { 7 },  },{ { 7 },  } },  }");
    RValue_Free(&outer);
    RValue_Free(&inner);
}

// Breaks the cycle so the record can be freed.
void clear_element(RValue& array, int32_t index) { set_real(array, index, 0); }

TEST_F(ValueTextTest, SelfContainingArraysEnd)
{
    // As its first element: the visit mark stops it.
    RValue first = RValue_MakeUndefined();
    set_real(first, 0, 0);
    RValue_ArraySet(&first, &first, 0);
    EXPECT_EQ(value_text_text_of(first), "{ { {  } },  }");
    clear_element(first, 0);
    RValue_Free(&first);

    // As a later element the threshold has moved past the mark: the path stops it.
    RValue later = RValue_MakeUndefined();
    set_real(later, 0, 1);
    RValue_ArraySet(&later, &later, 1);
    EXPECT_EQ(value_text_text_of(later), "{ { 1,{  } },  }");
    clear_element(later, 1);
    RValue_Free(&later);

    // Two arrays holding each other, each in a second column.
    RValue a = RValue_MakeUndefined();
    RValue b = RValue_MakeUndefined();
    set_real(a, 0, 1);
    set_real(b, 0, 2);
    RValue_ArraySet(&a, &b, 1);
    RValue_ArraySet(&b, &a, 1);
    EXPECT_EQ(value_text_text_of(a), "{ { 1,{ { 2,{  } },  } },  }");
    clear_element(b, 1);
    RValue_Free(&a);
    RValue_Free(&b);
}

TEST_F(ValueTextTest, NestingBeyondTheCapPrintsAsSeen)
{
    const int levels = VALUE_TEXT_DEPTH_MAX + 20;
    RValue root = RValue_MakeUndefined();
    set_real(root, 0, 0);
    RValue* level = &root;
    for (int i = 0; i < levels; ++i) {
        set_real(*level, 1, 0);  // elements in a second column escape the visit marks
        level = RValue_ArrayElementForWrite(level, 1);
        set_real(*level, 0, 0);
    }
    const std::string text = value_text_text_of(root);
    size_t opened = 0;
    for (size_t at = text.find("{ { 0,"); at != std::string::npos; at = text.find("{ { 0,", at + 1)) ++opened;
    EXPECT_EQ(opened, static_cast<size_t>(VALUE_TEXT_DEPTH_MAX));
    RValue_Free(&root);
}

struct FakeObject {
    uint32_t mark = 0;
    RValue answer = RValue_MakeUndefined();  // what toString gives
    bool printSelf = false;
    std::string printedInside;
};

KXObjectBase* as_object(FakeObject* o) { return reinterpret_cast<KXObjectBase*>(o); }

class ObjectTextTest : public ValueTextTest {
protected:
    void SetUp() override
    {
        ValueTextTest::SetUp();
        ValueTextHooks hooks;
        hooks.visitMark = [](KXObjectBase* o) { return &reinterpret_cast<FakeObject*>(o)->mark; };
        hooks.callToString = [](KXObjectBase* o, RValue* result) {
            auto* object = reinterpret_cast<FakeObject*>(o);
            EXPECT_EQ(result->Kind(), VALUE_UNSET);
            if (object->printSelf) {
                RValue self = of_kind(VALUE_OBJECT, 0.0);
                self.pObj = o;
                object->printedInside = value_text_text_of(self);
            }
            result->CopyFrom(object->answer);
        };
        ValueText_SetHooks(hooks);
    }
    RValue object_value(FakeObject* o)
    {
        RValue v = of_kind(VALUE_OBJECT, 0.0);
        v.pObj = as_object(o);
        return v;
    }
};

TEST_F(ObjectTextTest, ObjectsPrintTheTextTheirToStringAnswers)
{
    FakeObject named;
    named.answer = make_string("enemy");
    EXPECT_EQ(value_text_text_of(object_value(&named)), "enemy");

    FakeObject number;
    number.answer = RValue_MakeReal(5);
    EXPECT_EQ(value_text_text_of(object_value(&number)), "");

    // An object inside its own toString prints nothing the second time.
    FakeObject self;
    self.answer = make_string("me");
    self.printSelf = true;
    EXPECT_EQ(value_text_text_of(object_value(&self)), "me");
    EXPECT_EQ(self.printedInside, "");

    RValue_Free(&named.answer);
    RValue_Free(&self.answer);
}

// The threshold only moves past marks stamped before the last ",": an object
// has no inner entries, so its repeat in the same row counts as printed.
TEST_F(ObjectTextTest, AnObjectRepeatedInOneRowPrintsOnce)
{
    FakeObject named;
    named.answer = make_string("o");
    RValue array = RValue_MakeUndefined();
    RValue o = object_value(&named);
    RValue_ArraySet(&array, &o, 0);
    RValue_ArraySet(&array, &o, 1);
    EXPECT_EQ(value_text_text_of(array), "{ { o, },  }");
    EXPECT_EQ(value_text_text_of(o), "o");  // a new conversion prints it again
    RValue_Free(&array);
    RValue_Free(&named.answer);
}

TEST_F(ValueTextTest, AppendStringGrowsToTwiceOrTheNeed)
{
    int32_t capacity = 4;
    auto* start = static_cast<char*>(MM_ALLOC_CLEAR(4));
    char* cursor = start;
    Text_AppendString(&cursor, &start, &capacity, "ab");
    EXPECT_EQ(capacity, 4);
    Text_AppendString(&cursor, &start, &capacity, "cdef");  // needs 7: twice 4
    EXPECT_EQ(capacity, 8);
    Text_AppendString(&cursor, &start, &capacity, "0123456789");  // needs 17: 18
    EXPECT_EQ(capacity, 18);
    EXPECT_STREQ(start, "abcdef0123456789");
    EXPECT_EQ(cursor - start, 16);
    MM_FREE(start);

    // Starting without a block.
    start = nullptr;
    cursor = nullptr;
    capacity = 0;
    Text_AppendString(&cursor, &start, &capacity, "xyz");
    EXPECT_STREQ(start, "xyz");
    MM_FREE(start);
}

TEST_F(ValueTextTest, StringBuilderAppendsTheTextForm)
{
    StringBuilder b;
    b.Append("v=");
    RValue array = RValue_MakeUndefined();
    set_real(array, 0, 0.5);
    b.AppendValue(&array).AppendInt(-12);
    EXPECT_STREQ(b.Text(), "v={ { 0.50 },  }-12");
    EXPECT_EQ(b.length, static_cast<int32_t>(std::strlen(b.Text())));
    RValue_Free(&array);
}

TEST_F(ValueTextTest, ValueToStringHandsOutATrimmedCopy)
{
    char* out = nullptr;
    RValue big = RValue_MakeReal(std::numeric_limits<double>::max());
    char* text = Text_ValueToString(&big, 1024, &out);
    EXPECT_EQ(text, out);
    EXPECT_EQ(std::strlen(text), 309u + 3u);
    MM_FREE(text);
}

}  // namespace
