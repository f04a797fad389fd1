// An array stored into an element of a variable that holds the same record,
// under both dispatches and both places of the scope: the owner writes in
// place, so the record holds itself (a cycle no count frees, as the owner
// rule has it); any other holder writes into a private copy, which holds the
// record as it was. Every reference count comes out as those rules give it:
// a store that aliased where it must copy, or a pop that kept or dropped a
// reference, shows here in the plain build, not only as a leak under the
// sanitizer.
#include <gtest/gtest.h>

#include <vector>

#include "vm_test_support.h"

namespace array_self_store {

using vmtest::Code;
using vmtest::PopV;
using vmtest::PushV;

constexpr uint32_t kNoIndex = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;
constexpr int16_t kLocal = -7;
constexpr int32_t kA = 0, kB = 1;  // the owner of the record, and a second holder

// The run's own locals, so their values can be looked at after it.
struct Locals final : CInstanceBase {
    RValue slots[2];
    RValue* table[2] = {&slots[0], &slots[1]};
    Locals()
    {
        for (RValue& v : slots) v.v64 = 0, v.flags = 0, v.kind = VALUE_UNSET;
        cells = table;
        cellCount = 2;
    }
    ~Locals() override
    {
        for (RValue& v : slots) RValue_Free(&v);
    }
    RValue* GetSlot(int32_t id) override { return id >= 0 && id < 2 ? &slots[id] : nullptr; }
    int32_t SlotCount() const override { return 2; }
    CInstanceBase* ScopeNext() const override { return nullptr; }
};

// local[index] = value on the stack, the scope in the word or on the stack.
Code& PopElement(Code& c, int32_t local, int16_t index, bool in_word)
{
    if (!in_word) c.PushI(kLocal);
    c.PushI(index);
    if (in_word) return PopV(c, kLocal, VM_REF_SCOPE_IN_WORD | uint32_t(100000 + local));
    return PopV(c, 0, uint32_t(100000 + local));
}

struct SelfStoreTest : ::testing::Test {
    void SetUp() override
    {
        vmtest::Start();
        hooks = VM_Hooks();
        VMHooks none = hooks;
        none.newLocals = nullptr;
        none.disposeLocals = nullptr;
        VM_SetHooks(none);
    }
    void TearDown() override
    {
        VM_SetStackChecks(false);
        VM_SetHooks(hooks);
        vmtest::Stop();
    }
    VMHooks hooks;
};

TEST_F(SelfStoreTest, OwnerWritesItselfInPlaceAndAnyOtherHolderIntoACopy)
{
    struct Case {
        int32_t from, to;  // to[0] = from
        bool inPlace;      // the owner writes: the record holds itself
    };
    const Case cases[] = {
        {kA, kA, true},
        {kB, kA, true},
        {kB, kB, false},
        {kA, kB, false},
    };
    for (const Case& k : cases) {
        for (bool in_word : {true, false}) {
            for (bool checked : {true, false}) {
                SCOPED_TRACE(testing::Message() << "local" << k.to << "[0] = local" << k.from
                                                << (in_word ? ", scope in the word" : ", scope on the stack")
                                                << (checked ? ", checked" : ", plain"));
                // a[1] = 2 (a makes the record and owns it); b = a; to[0] = from.
                Code c;
                c.PushD(2).Conv(VM_DOUBLE, VM_VARIABLE);
                PopElement(c, kA, 1, in_word);
                PushV(c, kLocal, kNoIndex | uint32_t(100000 + kA));
                PopV(c, kLocal, kNoIndex | uint32_t(100000 + kB));
                PushV(c, kLocal, kNoIndex | uint32_t(100000 + k.from));
                PopElement(c, k.to, 0, in_word);
                c.PushD(0).Conv(VM_DOUBLE, VM_VARIABLE).Ret(VM_VARIABLE);

                Locals locals;
                VMBuffer* buffer = c.Buffer();
                buffer->locals = 2;
                VM_SetStackChecks(checked);
                RValue result = RValue_MakeUndefined();
                VM_ExecBuffer(buffer, "self_store", nullptr, nullptr, &result, &locals);
                VM_SetStackChecks(false);
                VMBuffer_Free(buffer);
                RValue_Free(&result);
                EXPECT_TRUE(vmtest::Errors().empty());

                RValue& a = locals.slots[kA];
                RValue& b = locals.slots[kB];
                ASSERT_EQ(a.Kind(), VALUE_ARRAY);
                ASSERT_EQ(b.Kind(), VALUE_ARRAY);
                RValueArray* const record = a.pArray;
                ASSERT_NE(record, nullptr);
                EXPECT_TRUE(RValueArray_IsOwner(record, &a));
                RValue& written = locals.slots[k.to];
                ASSERT_EQ(written.pArray->rowCount, 1);
                ASSERT_EQ(written.pArray->rows[0].count, 2);
                RValue& element = written.pArray->rows[0].elements[0];
                ASSERT_EQ(element.Kind(), VALUE_ARRAY);
                // Whoever wrote, the element holds the record as a and b had it.
                EXPECT_EQ(element.pArray, record);
                if (k.inPlace) {
                    // a, b and the element: one record.
                    EXPECT_EQ(b.pArray, record);
                    EXPECT_EQ(record->refCount, 3);
                } else {
                    // b's copy holds the record; a's record is as it was.
                    EXPECT_NE(b.pArray, record);
                    EXPECT_EQ(b.pArray->refCount, 1);
                    EXPECT_EQ(record->refCount, 2);
                    EXPECT_EQ(record->rows[0].elements[0].Kind(), VALUE_REAL);
                }
                EXPECT_EQ(written.pArray->rows[0].elements[1].val, 2.0);
                // The element goes first, or the cycle is never freed.
                RValue_Free(&element);
                element = RValue_MakeReal(0);
                EXPECT_EQ(record->refCount, k.inPlace ? 2 : 1);
            }
        }
    }
}

}  // namespace array_self_store
