// Values byte code can copy but that stand for engine records: a for-in
// walk is a checked handle (copies are harmless, a second delete or a step
// after the delete is a fatal report, a dropped walk is collected, a held
// one keeps its object), and an accessor pair takes only functions.
#include <algorithm>
#include <optional>

#include "../support/builtin_call.h"
#include "gc_support.h"
#include "lang/objects/iterator_table.h"
#include "lang/objects/property_iterator.h"

namespace {

using error_sink::ExpectFatal;

class CheckedValuesTest : public CollectorTest {
protected:
    void SetUp() override
    {
        CollectorTest::SetUp();
        room.Register();
    }
    static RValue call(const char* name, std::vector<RValue> args)
    {
        return CallBuiltinByCode(name, args);
    }
    static std::string next_name(const RValue& walk)
    {
        RValue name = call("@@ForInIteratorGetNext@@", {walk});
        const char* text = RValue_GetStringText(&name);
        std::string answer = text != nullptr ? text : "<none>";
        RValue_Free(&name);
        return answer;
    }
    KXObjectBase* object_with(std::initializer_list<const char*> names)
    {
        KXObjectBase* object = new_object();
        for (const char* name : names) define(object, name, RValue_MakeReal(1), 7);
        return object;
    }
    FakeRoom room;
};

TEST_F(CheckedValuesTest, AWalkCopiedByByteCodeIsDeletedOnceAndNeverWalkedAfter)
{
    RValue walk = call("@@ForInIterator@@", {object_value(object_with({"j"}))});
    ASSERT_EQ(walk.Kind(), VALUE_ITERATOR);
    RValue copy = walk;  // what dup and a variable store make
    EXPECT_EQ(next_name(copy), "j");
    call("@@ForInIteratorDelete@@", {walk});
    EXPECT_TRUE(lang_errors().empty());
    EXPECT_EQ(IteratorTable_LiveCount(), 0);

    struct Case {
        const char* entry;
        const char* report;
    };
    const Case cases[] = {
        {"@@ForInIteratorDelete@@", "For-in loop iterator deleted twice"},
        {"@@ForInIteratorGetNext@@", "For-in loop iterator used after it was deleted"},
    };
    for (const Case& c : cases) {
        lang_errors().clear();
        ExpectFatal expect(c.report);
        RValue result = call(c.entry, {copy});
        ASSERT_EQ(lang_errors().size(), 1u) << c.entry;
        EXPECT_EQ(lang_errors()[0], c.report);
        EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
    }

    // A new walk in the freed entry is not reached by the old handle.
    RValue again = call("@@ForInIterator@@", {object_value(object_with({"k"}))});
    lang_errors().clear();
    {
        ExpectFatal expect("For-in loop iterator used after it was deleted");
        call("@@ForInIteratorGetNext@@", {copy});
    }
    EXPECT_EQ(lang_errors().size(), 1u);
    EXPECT_EQ(next_name(again), "k");
    call("@@ForInIteratorDelete@@", {again});

    // A payload byte code made up names nothing.
    RValue forged = RValue_MakeUndefined();
    forged.kind = VALUE_ITERATOR;
    forged.v64 = 0x7FFF;
    lang_errors().clear();
    ExpectFatal expect("For-in loop iterator used after it was deleted");
    call("@@ForInIteratorGetNext@@", {forged});
    EXPECT_EQ(lang_errors().size(), 1u);
}

TEST_F(CheckedValuesTest, DroppedWalksAreCollectedAndHeldOnesKeepTheirObject)
{
    for (int i = 0; i < 1000; ++i) call("@@ForInIterator@@", {object_value(object_with({"a"}))});  // popz
    EXPECT_EQ(IteratorTable_LiveCount(), 1000);

    // The only way to the walked object is the walk a data structure holds.
    room.dsValues.push_back(call("@@ForInIterator@@", {object_value(object_with({"j", "k"}))}));
    GC_Collect(nullptr);
    GC_Collect(nullptr);
    EXPECT_EQ(IteratorTable_LiveCount(), 1);
    const RValue& held = room.dsValues.back();
    std::vector<std::string> names = {next_name(held), next_name(held)};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"j", "k"}));
    EXPECT_TRUE(lang_errors().empty());

    room.dsValues.clear();
    GC_Collect(nullptr);
    EXPECT_EQ(IteratorTable_LiveCount(), 0);
}

// An instance is freed when it is destroyed, not by the collector: a walk
// held over one ends then, and neither the walk nor the collector reads the
// freed instance afterwards.
TEST_F(CheckedValuesTest, AWalkOverAnInstanceEndsWhenTheInstanceIsFreed)
{
    KXObjectBase* instance = object_with({"hp"});
    instance->kind = OBJECT_KIND_INSTANCE;
    room.dsValues.push_back(call("@@ForInIterator@@", {object_value(instance)}));
    const RValue& held = room.dsValues.back();
    EXPECT_EQ(next_name(held), "hp");
    delete instance;
    const PropertyIterator* walk = IteratorTable_Find(&held);
    ASSERT_NE(walk, nullptr) << "the walk itself is still held";
    EXPECT_EQ(walk->object, nullptr) << "the walk keeps a freed instance's address";
    GC_Collect(nullptr);
    EXPECT_EQ(next_name(held), "<none>");
    EXPECT_TRUE(lang_errors().empty());
    room.dsValues.clear();
    GC_Collect(nullptr);
}

void noop(RValue*, CInstance*, CInstance*, int, RValue*) {}

TEST_F(CheckedValuesTest, AnAccessorIsAFunctionOrNothing)
{
    RValue text = string_value("get");
    struct Case {
        const char* what;
        RValue getter;
        bool refused;
    };
    const Case cases[] = {
        {"a function", function_value(noop), false},
        {"undefined", RValue_MakeUndefined(), false},
        {"a number", RValue_MakeReal(12345), true},
        {"a text", text, true},
        {"a plain object", object_value(new_object()), true},
        {"null", null_value(), true},
    };
    for (const Case& c : cases) {
        JS_ExceptionReset();
        std::optional<ExpectFatal> thrown;
        if (c.refused) thrown.emplace(kUnhandledThrow);
        RValue pair = call("@@NewProperty@@", {RValue_MakeUndefined(), c.getter});
        if (c.refused) {
            EXPECT_EQ(thrown_error(), "TypeError: Property accessor is not a function") << c.what;
            EXPECT_EQ(pair.Kind(), VALUE_UNDEFINED) << c.what;
        } else {
            EXPECT_FALSE(JS_Exception().pending) << c.what;
            ASSERT_EQ(pair.Kind(), VALUE_OBJECT) << c.what;
            EXPECT_EQ(pair.pObj->GetSlot(0)->ptr, c.getter.Kind() == VALUE_OBJECT ? c.getter.ptr : nullptr) << c.what;
        }
        // The collector follows what was taken.
        room.dsValues.push_back(pair);
    }
    JS_ExceptionReset();
    GC_Collect(nullptr);
    room.dsValues.clear();
    RValue_Free(&text);
}

CInstance* g_getter_self = nullptr;
int g_getter_calls = 0, g_forged_calls = 0;
bool recording_getter(CInstance* self, int32_t, RValue* out)
{
    ++g_getter_calls;
    g_getter_self = self;
    *out = RValue_MakeReal(1);
    return true;
}
bool forged_getter(CInstance*, int32_t, RValue*)
{
    ++g_forged_calls;
    return true;
}

// A built-in variable's accessor pair: what it calls is the accessor it was
// made with, whatever byte code writes in its function's members, and a self
// that is no instance reaches it as none.
TEST_F(CheckedValuesTest, ANativeAccessorCallsWhatItWasMadeWithAndOnlyWithAnInstance)
{
    g_getter_calls = g_forged_calls = 0;
    KXObjectBase* pair = JS_NewAccessorPairCpp(recording_getter, nullptr);
    RValue pair_value = object_value(pair);
    KXObjectBase* getter = pair->GetSlot(0)->pObj;
    ASSERT_NE(getter, nullptr);
    RValue* member = getter->GetSlotByName("[[Call_Cpp_Builtin]]");
    member->ptr = reinterpret_cast<void*>(forged_getter);
    member->kind = VALUE_PTR;

    KXObjectBase* plain = new_object();
    RValue out = RValue_MakeUndefined();
    JS_CallGetter(plain, &out, &pair_value);
    EXPECT_EQ(g_forged_calls, 0) << "a pointer written in a member was called";
    EXPECT_EQ(g_getter_calls, 1);
    EXPECT_EQ(g_getter_self, nullptr) << "a plain object reached an instance accessor as self";
    RValue_Free(&out);
}

}  // namespace

namespace {

int g_pair_calls = 0;
void counting_accessor(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    ++g_pair_calls;
    *result = RValue_MakeReal(7);
}

// Byte code writes a pair's getter and setter cells as members (the names
// whose ids they share, "prototype" among them): what is there then is no
// function, and reading, writing or describing the property calls nothing
// and forges no object from it.
TEST_F(CheckedValuesTest, APairWhoseCellsByteCodeOverwroteCallsNothing)
{
    RValue text = string_value("get");
    KXObjectBase* plain = new_object();
    const RValue junk[] = {RValue_MakeReal(1234.5), text, object_value(plain)};
    for (const RValue& value : junk) {
        g_pair_calls = 0;
        RValue getter = function_value(counting_accessor);
        RValue pair = call("@@NewProperty@@", {getter, getter});
        ASSERT_EQ(pair.Kind(), VALUE_OBJECT);
        for (int member = 0; member < 2; ++member) {
            RValue* cell = pair.pObj->GetSlot(member);
            RValue_Free(cell);
            cell->CopyFrom(value);
        }
        KXObjectBase* owner = new_object();
        define(owner, "p", pair, 7);
        RValue out = RValue_MakeUndefined();
        JS_Get(owner, &out, "p");
        EXPECT_EQ(out.Kind(), VALUE_UNDEFINED) << RValue_KindName(&value);
        JS_CallGetter(owner, &out, &pair);
        RValue assigned = RValue_MakeReal(1);
        JS_CallSetter(owner, &assigned, &pair);
        EXPECT_EQ(g_pair_calls, 0) << RValue_KindName(&value);
        RValue descriptor = RValue_MakeUndefined();
        JS_FromPropertyDescriptor(&descriptor, &pair);
        ASSERT_EQ(descriptor.Kind(), VALUE_OBJECT);
        RValue got = RValue_MakeUndefined();
        JS_Get(descriptor.pObj, &got, "get");
        EXPECT_TRUE(got.Kind() != VALUE_OBJECT || got.pObj == nullptr) << "a descriptor forged an object from " << RValue_KindName(&value);
        RValue_Free(&out);
        RValue_Free(&got);
        RValue_Free(&descriptor);
    }
    JS_ExceptionReset();
    RValue_Free(&text);
}

}  // namespace
