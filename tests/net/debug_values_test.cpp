// The debugger's value records, page headers and draw-state record, byte
// for byte; handles of arrays and objects name only live things.
#include <gtest/gtest.h>

#include <vector>

#include "core/values/rvalue_array.h"
#include "debug_inspect_support.h"
#include "gfx/device/gpu_state.h"
#include "net/debug/handles.h"
#include "net/debug/value_writer.h"

namespace {

using debugtest::InspectTest;
using debugtest::Reply;
using debugtest::ReplyReader;

// Stores the payload through the full 64 bits and takes the kind word as it is, so a test can
// build records the normal constructors would not give, such as a string with no record behind it.
// For a 32-bit kind the callers pass 0 and then set v32.
RValue Make(uint32_t kind, int64_t payload)
{
    RValue v;
    v.v64 = payload;
    v.flags = 0;
    v.kind = kind;
    return v;
}

TEST(DebugValueRecord, EachKindWritesItsWholeKindWordAndItsPayloadForm)
{
    RValue real = RValue_MakeReal(2.5);
    RValue boolean = RValue_MakeReal(1.0);
    boolean.kind = VALUE_BOOL;
    RValue text = RValue_MakeUndefined();
    RValue_CreateString(&text, "hi");
    RValue nullString = Make(VALUE_STRING, 0);
    RValue int32 = Make(VALUE_INT32, 0);
    int32.v32 = -7;
    RValue int64 = Make(VALUE_INT64, int64_t(1) << 40);
    // Bit 29 lies above the low 28 that select the payload form, so this is still written as an
    // int32 with 4 payload bytes, while the kind word goes out with the bit set.
    RValue flagged = Make(0x20000000u | VALUE_INT32, 0);
    flagged.v32 = 9;

    struct Case {
        const char* what;
        RValue value;
        // A string's payload is a 4-byte length, the characters and a NUL: "hi" takes 4 + 3, and
        // the "<null>" placeholder for a missing record 4 + 7. Kinds without a payload form send
        // the kind word alone. Bit 24 is inside the low 28, so it makes another kind.
        uint32_t size;  // bytes after the kind word
    } cases[] = {
        {"real", real, 8},
        {"bool", boolean, 8},
        {"string", text, 4 + 3},
        {"string without record", nullString, 4 + 7},
        {"int32", int32, 4},
        {"int64", int64, 8},
        {"bits above the kind's 28 are kept in the word", flagged, 4},
        {"undefined", RValue_MakeUndefined(), 0},
        {"unset", Make(VALUE_UNSET, 0), 0},
        {"iterator (above 13)", Make(VALUE_ITERATOR, 0), 0},
        {"a real with bit 24 set is no real", Make(0x01000000u | VALUE_REAL, 0), 0},
    };
    for (const Case& c : cases) {
        Reply reply;
        Debug_WriteRValue(&c.value, reply.get());
        ReplyReader r(reply);
        EXPECT_EQ(r.U32(), c.value.kind) << c.what;
        EXPECT_EQ(reply.size(), 4 + c.size) << c.what;
    }

    Reply reply;
    // Six records back to back in one reply: a record of the wrong length would shift each one
    // after it, and AtEnd would fail.
    for (const RValue* v : {&real, &text, &nullString, &int32, &int64, &flagged}) Debug_WriteRValue(v, reply.get());
    ReplyReader r(reply);
    EXPECT_EQ(debugtest::ReadRecord(r).real, 2.5);
    EXPECT_EQ(debugtest::ReadRecord(r).text, "hi");
    EXPECT_EQ(debugtest::ReadRecord(r).text, "<null>");
    EXPECT_EQ(debugtest::ReadRecord(r).integer, -7);
    EXPECT_EQ(debugtest::ReadRecord(r).integer, int64_t(1) << 40);
    EXPECT_EQ(debugtest::ReadRecord(r).integer, 9);
    EXPECT_TRUE(r.AtEnd());
    RValue_Free(&text);
}

// A page holds at most 50 entries. From a start of 0 or more the count is the smaller of 50 and
// total - start: 60 from 20 gives 40, 60 from 0 gives 50. A negative start gives the whole
// structure up to 50 entries, and none from 51 on.
TEST(DebugPageHeader, ANegativeStartSendsSmallStructuresWholeAndLargeOnesNothing)
{
    struct Case {
        int32_t total, start;
        int32_t count, startAfter;
    } cases[] = {
        {30, -1, 30, 0}, {50, -1, 50, 0}, {51, -1, 0, 0},  {60, -1, 0, 0},   {60, 20, 40, 20},
        {60, 0, 50, 0},  {60, 59, 1, 59}, {60, 60, 0, 60}, {60, 70, -10, 70}, {0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        Reply reply;
        // Passed by pointer because a negative start comes back as 0. A start past the end is
        // kept, and the count goes negative: 60 from 70 gives -10, sent as its unsigned 32-bit
        // form, so a caller must loop on it as a signed number.
        int32_t start = c.start;
        EXPECT_EQ(Debug_WriteRange(reply.get(), c.total, &start), c.count) << c.total << " from " << c.start;
        EXPECT_EQ(start, c.startAfter);
        ReplyReader r(reply);
        EXPECT_EQ(r.U32(), uint32_t(c.total));
        EXPECT_EQ(r.U32(), uint32_t(c.count));
        EXPECT_TRUE(r.AtEnd());
    }
}

TEST(DebugDrawState, WithoutIncludeItIsAZeroAndWithItTheRenderStatesAndDrawSettings)
{
    Reply off;
    Debug_WriteDrawState(off.get(), false);
    ReplyReader r0(off);
    EXPECT_EQ(r0.U32(), 0u);
    EXPECT_TRUE(r0.AtEnd());

    GPUState::SetDefaults();
    uint8_t states[kGPURenderStates * 4] = {};
    // The loop below reads 35 words from this buffer, so a different count has to stop the test
    // here.
    ASSERT_EQ(GPUState::SerialiseRenderStates(states), 35);
    Reply on;
    Debug_WriteDrawState(on.get(), true);
    ReplyReader r(on);
    // The leading word counts the values that follow: 35 render states, then colour, alpha and the
    // 3D flag.
    EXPECT_EQ(r.U32(), 38u);
    for (int i = 0; i < 35; ++i) {
        uint32_t expected;
        std::memcpy(&expected, states + i * 4, 4);
        EXPECT_EQ(r.U32(), expected) << "render state " << i + 1;
    }
    r.U32();  // colour
    r.U32();  // alpha
    EXPECT_LE(r.U32(), 1u);  // 3D flag
    EXPECT_TRUE(r.AtEnd());
}

class DebugHandles : public InspectTest {};

TEST_F(DebugHandles, AnArrayHandleResolvesWhileTheRecordLivesAndNamesNothingAfter)
{
    RValue array = RValue_MakeUndefined();
    RValue one = RValue_MakeReal(1);
    // Setting an element turns the undefined value into an array, which the assertion confirms
    // before pArray is used.
    RValue_ArraySet(&array, &one, 0);
    ASSERT_EQ(array.Kind(), VALUE_ARRAY);
    Reply reply;
    Debug_WriteRValue(&array, reply.get());
    Debug_WriteRValue(&array, reply.get());
    ReplyReader r(reply);
    const debugtest::Record first = debugtest::ReadRecord(r);
    const debugtest::Record again = debugtest::ReadRecord(r);
    EXPECT_EQ(first.handle, again.handle);  // one record, one handle
    EXPECT_EQ(DebugHandle_Array(first.handle), array.pArray);
    EXPECT_EQ(DebugHandle_Object(first.handle), nullptr);  // not an object's handle

    RValue_Free(&array);
    EXPECT_EQ(DebugHandle_Array(first.handle), nullptr);
    // A new record in the freed slot gets a handle of its own.
    RValue other = RValue_MakeUndefined();
    RValue_ArraySet(&other, &one, 0);
    const uint64_t next = DebugHandle_OfArray(other.pArray);
    EXPECT_NE(next, first.handle);
    EXPECT_EQ(DebugHandle_Array(first.handle), nullptr);
    EXPECT_EQ(DebugHandle_Array(next), other.pArray);
    RValue_Free(&other);
    EXPECT_EQ(DebugHandle_Array(0), nullptr);
    EXPECT_EQ(DebugHandle_Array(0x8000000000001234ull), nullptr);
}

TEST_F(DebugHandles, AnObjectHandleGoesStaleWhenItsTableEntryIsReused)
{
    KXObjectBase* object = KXObjectBase::Allocate(0, VALUE_UNSET, false);
    const uint64_t handle = DebugHandle_OfObject(object);
    EXPECT_EQ(DebugHandle_Object(handle), object);
    // Read before the dispose, since the object must not be touched after it.
    const int32_t index = object->tableIndex;
    KXObjectBase_Dispose(object);
    EXPECT_EQ(DebugHandle_Object(handle), nullptr);
    // The recycled object lands in the same entry, as another object.
    KXObjectBase* reused = KXObjectBase::Allocate(0, VALUE_UNSET, false);
    // The check below means something only if the entry really is reused: a handle that held just
    // the table index would now find the new object.
    ASSERT_EQ(reused->tableIndex, index);
    EXPECT_EQ(DebugHandle_Object(handle), nullptr);
    EXPECT_EQ(DebugHandle_Object(DebugHandle_OfObject(reused)), reused);
    // Pointers get handles too, but never resolve.
    int pointee = 0;
    const uint64_t pointer = DebugHandle_OfPointer(&pointee);
    EXPECT_EQ(DebugHandle_OfPointer(&pointee), pointer);
    EXPECT_EQ(DebugHandle_Object(pointer), nullptr);
    EXPECT_EQ(DebugHandle_Array(pointer), nullptr);
}

}  // namespace
