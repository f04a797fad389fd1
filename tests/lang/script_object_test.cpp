// Script objects: members in maps and slot arrays, the named adders, the
// object table, disposal and reuse through the free list, the slot pool.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/memory/memory.h"
#include "core/values/value_text.h"

#include "lang_test_support.h"
#include "../support/cpu_reference.h"

namespace {

class ScriptObjectTest : public LangTest {
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        Variable_InitNameTables(0, 2, 0);
        Variable_Define("hp", VARIABLE_SCOPE_SELF, 0);
        Variable_Define("name", VARIABLE_SCOPE_SELF, 1);
    }
};

TEST_F(ScriptObjectTest, AllocateRegistersAndMapCellsStartUnset)
{
    KXObjectBase* object = KXObjectBase::Allocate(2, VALUE_UNSET, false);
    EXPECT_EQ(object->tableIndex, 0);
    EXPECT_EQ(GC_ObjectTable().entries[0], object);
    EXPECT_EQ(GC_ObjectTable().used, 1);
    EXPECT_EQ(object->kind, OBJECT_KIND_PLAIN);
    EXPECT_EQ(object->slotCount, 2);
    EXPECT_EQ(object->flags, OBJECT_EXTENSIBLE);
    EXPECT_EQ(object->map, nullptr);

    const int32_t cells = SlotPool_Used();
    RValue* cell = object->GetSlot(7);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->Kind(), VALUE_UNSET);
    EXPECT_EQ(cell->flags, 0u);
    EXPECT_EQ(object->GetSlot(7), cell);  // the same cell next time
    EXPECT_EQ(SlotPool_Used(), cells + 1);
    EXPECT_FALSE(object->HasMember("hp"));

    // With a slot array: element n, the initial kind in every element,
    // nothing outside the slot count.
    KXObjectBase* store = KXObjectBase::Allocate(3, VALUE_REAL, true);
    ASSERT_NE(store->slots, nullptr);
    EXPECT_EQ(store->GetSlot(2), &store->slots[2]);
    EXPECT_EQ(store->GetSlot(2)->Kind(), VALUE_REAL);
    EXPECT_EQ(store->GetSlot(3), nullptr);
    EXPECT_EQ(store->GetSlot(-1), nullptr);
    EXPECT_EQ(store->tableIndex, 1);
}

TEST_F(ScriptObjectTest, NamedAddersAndAttributes)
{
    KXObjectBase* object = KXObjectBase::Allocate(2, VALUE_UNSET, false);
    KXObjectBase* other = KXObjectBase::Allocate(2, VALUE_UNSET, false);
    object->AddReal("hp", 2.5, 7);
    object->AddString("name", "ronin", 6);
    object->AddBool("alive", true, 1);
    object->AddInt("kills", 3, 0);
    object->AddObject("rival", other, 4);
    int marker = 0;
    object->AddPointer("data", &marker, 2);

    EXPECT_EQ(object->FindSlot("hp")->val, 2.5);
    EXPECT_EQ(object->FindSlot("hp")->flags, 7u);
    EXPECT_STREQ(RValue_GetStringText(object->FindSlot("name")), "ronin");
    EXPECT_EQ(object->FindSlot("alive")->Kind(), VALUE_BOOL);
    EXPECT_EQ(object->FindSlot("alive")->val, 1.0);
    EXPECT_EQ(object->FindSlot("kills")->Kind(), VALUE_REAL);
    EXPECT_EQ(object->FindSlot("rival")->pObj, other);
    EXPECT_EQ(object->FindSlot("data")->ptr, &marker);
    EXPECT_EQ(object->FindSlot("data")->flags & FLAG_OWNED_PTR, 0u);
    EXPECT_TRUE(object->HasMember("alive"));
    EXPECT_EQ(object->FindSlot("unknown_name"), nullptr);

    // New names got member ids shared with every object.
    EXPECT_EQ(Variable_FindInstanceId("alive"), 2);
    EXPECT_EQ(other->FindSlot("alive")->Kind(), VALUE_UNSET);

    // Replacing releases the old value.
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "kensei");
    EXPECT_EQ(object->AddValue("name", &text, 5), 5u);
    EXPECT_EQ(text.pString->refCount, 2);
    EXPECT_EQ(object->FindSlot("name")->flags, 5u);
    object->AddReal("name", 1, 7);
    EXPECT_EQ(text.pString->refCount, 1);
    RValue_Free(&text);

    // Not extensible: nothing changes.
    object->flags = 0;
    object->AddReal("hp", 9, 7);
    object->AddReal("fresh", 9, 7);
    EXPECT_EQ(object->FindSlot("hp")->val, 2.5);
    EXPECT_EQ(Variable_FindInstanceId("fresh"), -1);
}

TEST_F(ScriptObjectTest, AddValueOfAnArrayKeepsItsOwnerTag)
{
    KXObjectBase* object = KXObjectBase::Allocate(2, VALUE_UNSET, false);
    RValue array = RValue_MakeUndefined();
    RValue one = RValue_MakeReal(1);
    RValue_ArraySet(&array, &one, 0);
    object->AddValue("hp", &array, 7);
    RValue_Free(&array);  // the member is now the only holder
    RValue* member = object->FindSlot("hp");
    EXPECT_EQ(member->flags & 7u, 7u);
    RValueArray* record = member->pArray;
    RValue_ArraySet(member, &one, 1);
    EXPECT_EQ(member->pArray, record);  // written in place
}

TEST_F(ScriptObjectTest, CopyMembersSharesStrings)
{
    KXObjectBase* from = KXObjectBase::Allocate(2, VALUE_UNSET, false);
    KXObjectBase* to = KXObjectBase::Allocate(2, VALUE_UNSET, false);
    from->AddString("name", "ronin", 6);
    from->AddObject("hp", to, 1);
    to->CopyMembersFrom(from);
    RValue* copied = to->FindSlot("name");
    EXPECT_EQ(copied->pString, from->FindSlot("name")->pString);
    EXPECT_EQ(copied->pString->refCount, 2);
    EXPECT_EQ(copied->flags, 6u);
    EXPECT_NE(copied, from->FindSlot("name"));
    EXPECT_EQ(to->FindSlot("hp")->pObj, to);
}

TEST_F(ScriptObjectTest, TableGrowsAndReusesLowIndices)
{
    GCObjectTable& table = GC_ObjectTable();
    KXObjectBase* objects[GC_OBJECT_TABLE_START + 1];
    for (int i = 0; i <= GC_OBJECT_TABLE_START; ++i) objects[i] = KXObjectBase::Allocate(1, VALUE_UNSET, false);
    EXPECT_EQ(table.capacity, GC_OBJECT_TABLE_START * 3 / 2);
    EXPECT_EQ(objects[GC_OBJECT_TABLE_START]->tableIndex, GC_OBJECT_TABLE_START);

    // A freed low index is the next one filled.
    KXObjectBase_Dispose(objects[5]);
    EXPECT_EQ(table.entries[5], nullptr);
    EXPECT_EQ(table.cursor, 5);
    KXObjectBase* next = KXObjectBase::Allocate(1, VALUE_UNSET, false);
    EXPECT_EQ(next->tableIndex, 5);
    EXPECT_EQ(table.used, GC_OBJECT_TABLE_START + 1);
}

// A new member name costs the same however many names came before: 96
// structs of 1,000 members under names all distinct take about 16 times
// what 6 such structs take (adding a name scanned the name table from its
// start: 64 times as long at 200,000 names as at 2,000, here some 60 times
// the bound). Processor time, the least of three runs each; a run of the
// large side stops at the bound, so a table that slows down fails soon.
TEST_F(ScriptObjectTest, ANewMemberNameCostsTheSameHoweverManyCameBefore)
{
    constexpr int kMembers = 1000, kFew = 6, kMany = 16 * kFew;
    // The processor seconds of the least of three runs of `structs` structs,
    // each run stopping once past `limit`.
    auto fill = [](int structs, double limit) {
        double least = 1e30;
        for (int run = 0; run < 3; ++run) {
            Variable_ResetNames();
            Variable_InitNameTables(0, 0, 0);
            char name[16];
            const double start = ThreadCpuSeconds();
            int s = 0;
            for (; s < structs && ThreadCpuSeconds() - start <= limit; ++s) {
                KXObjectBase* object = KXObjectBase::Allocate(0, VALUE_UNSET, false);
                for (int j = 0; j < kMembers; ++j) {
                    std::snprintf(name, sizeof name, "k%d", s * kMembers + j);
                    object->AddReal(name, j, 7);
                }
                KXObjectBase_Dispose(object);
            }
            least = std::min(least, ThreadCpuSeconds() - start);
            // A run the bound cut short made fewer names; a whole one made every name.
            const int last = structs * kMembers - 1;
            if (s == structs) {
                EXPECT_EQ(Variable_FindInstanceId(("k" + std::to_string(last)).c_str()), last);
            }
        }
        return least;
    };
    const double few = fill(kFew, 1e30);
    const double bound = 40 * few + kCpuNoiseSeconds;
    const double many = fill(kMany, bound);
    EXPECT_LT(many, bound) << many << " s for " << kMany * kMembers << " names against " << few << " s for "
                           << kFew * kMembers;
}

TEST_F(ScriptObjectTest, DisposedObjectsAreReused)
{
    KXObjectBase* object = KXObjectBase::Allocate(2, VALUE_UNSET, false);
    KXObjectBase* proto = KXObjectBase::Allocate(2, VALUE_UNSET, false);
    object->className = "Object";
    object->prototype = proto;
    object->flags = 0;
    const GetOwnPropertyHook hook = [](KXObjectBase*, RValue*, const char*) {};
    object->getOwnProperty = hook;
    object->AddReal("hp", 1, 7);  // refused: not extensible
    object->flags = OBJECT_EXTENSIBLE;
    object->AddString("name", "x", 7);
    const int32_t cells = SlotPool_Used();

    KXObjectBase_Dispose(object);
    EXPECT_EQ(object->tableIndex, -1);
    EXPECT_EQ(object->map, nullptr);
    EXPECT_EQ(SlotPool_Used(), cells - 1);
    EXPECT_EQ(GC_FreeListLength(), 1);

    KXObjectBase* again = KXObjectBase::Allocate(4, VALUE_UNDEFINED, false);
    EXPECT_EQ(again, object);
    EXPECT_EQ(again->slotCount, 4);
    EXPECT_EQ(again->initialKind, uint32_t{VALUE_UNDEFINED});
    EXPECT_EQ(again->className, nullptr);
    EXPECT_EQ(again->prototype, nullptr);
    // A reused object starts fresh: creators such as the "Locals" maker set no hooks or flags.
    EXPECT_EQ(again->getOwnProperty, nullptr);
    EXPECT_NE(hook, nullptr);
    EXPECT_EQ(again->flags, OBJECT_EXTENSIBLE);
    EXPECT_GE(again->tableIndex, 0);
    EXPECT_EQ(GC_FreeListLength(), 0);

    // Function references are deleted, not recycled.
    RValue ref = RValue_MakeUndefined();
    RValue_SetNewScriptRef(&ref);
    const int32_t used = GC_ObjectTable().used;
    KXObjectBase_Dispose(ref.pObj);
    EXPECT_EQ(GC_ObjectTable().used, used - 1);
    EXPECT_EQ(GC_FreeListLength(), 0);
}

TEST_F(ScriptObjectTest, CreationRoutines)
{
    RValue value = RValue_MakeUndefined();
    value.flags = 5;
    RValue_SetNewObject(&value);
    ASSERT_EQ(value.Kind(), VALUE_OBJECT);
    EXPECT_EQ(value.flags, 5u);  // only kind and payload are set
    EXPECT_EQ(value.pObj->slotCount, 2);
    EXPECT_EQ(value.pObj->initialKind, uint32_t{VALUE_UNSET});

    RValue ref = RValue_MakeUndefined();
    RValue_SetNewScriptRef(&ref);
    auto* function = static_cast<CScriptRef*>(ref.pObj);
    EXPECT_EQ(function->kind, OBJECT_KIND_FUNCTION);
    EXPECT_GE(function->tableIndex, 0);
    EXPECT_EQ(function->capturedScope.Kind(), VALUE_UNSET);
    EXPECT_EQ(function->boundThis.Kind(), VALUE_UNSET);
    EXPECT_STREQ(RValue_KindName(&ref), "method");
    EXPECT_STREQ(RValue_KindName(&value), "object");

    KXObjectBase* locals = VM_NewLocalsObject(3);
    EXPECT_STREQ(locals->className, "Locals");
    EXPECT_EQ(locals->slotCount, 3);
    EXPECT_EQ(locals->scopeLink, nullptr);
    EXPECT_EQ(locals->creationTrace, nullptr);

    // -vmtrace: new objects keep the call stack of their creation.
    ScriptObjects_SetCreationTrace(true);
    KXObjectBase* traced = KXObjectBase::Allocate(1, VALUE_UNSET, false);
    EXPECT_NE(traced->creationTrace, nullptr);
}

// A call's locals object that something kept goes back to no later call,
// with the object runtime on or off: its members stay, the next call gets
// another object, and the collector's disposal clears the mark.
TEST_F(ScriptObjectTest, AKeptLocalsObjectIsNeverGivenBackForAnotherCall)
{
    for (const bool runtime : {false, true}) {
        SCOPED_TRACE(runtime ? "object runtime on" : "object runtime off");
        ObjectRuntime_SetOn(runtime);
        KXObjectBase* kept = Locals_Keep(VM_NewLocalsObject(2));
        *kept->GetSlot(0) = RValue_MakeReal(42);
        VM_DisposeLocalsObject(kept);
        KXObjectBase* next = VM_NewLocalsObject(2);
        EXPECT_NE(next, kept);
        EXPECT_STREQ(kept->className, "Locals");
        EXPECT_EQ(kept->GetSlot(0)->val, 42);
        VM_DisposeLocalsObject(next);
        KXObjectBase_Dispose(kept);
        EXPECT_EQ(kept->flags & OBJECT_LOCALS_KEPT, 0u);
        VM_DropSpareLocals();
    }
    ObjectRuntime_SetOn(false);
}

TEST_F(ScriptObjectTest, LocalsCellTableAndRecycling)
{
    // A call's locals: members are made as they are touched, the table
    // following the map; ids past the table live in the map alone.
    KXObjectBase* locals = VM_NewLocalsObject(3);
    RValue** table = locals->cells;
    const int32_t count = locals->cellCount;
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(table[i], &kUntouchedCell) << i;
    EXPECT_EQ(locals->map, nullptr);
    RValue* two = locals->GetSlot(2);
    EXPECT_EQ(table[2], two);
    EXPECT_EQ(locals->GetSlot(2), two);
    EXPECT_EQ(two->Kind(), VALUE_UNSET);
    RValue_SetString(two, "held");
    RValueString* text = two->pString;
    text->refCount++;  // this test's own reference
    RValue* zero = locals->GetSlot(0);
    *zero = RValue_MakeReal(4);
    RValue* far = locals->GetSlot(5);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(table[1], &kUntouchedCell);
    ASSERT_NE(locals->map, nullptr);
    EXPECT_EQ(locals->map->count, 3);
    EXPECT_EQ(*locals->map->Find(5), far);

    // Disposed: no member stays, the string is released, the cell past the
    // table goes back to the pool while the table's stay with the object.
    const MemberMap* storage = locals->map;
    const int32_t cells = SlotPool_Used();
    KXObjectBase_Dispose(locals);
    EXPECT_EQ(locals->map, nullptr);
    EXPECT_EQ(text->refCount, 1);
    EXPECT_EQ(SlotPool_Used(), cells - 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(table[i], &kUntouchedCell) << i;

    // Recycled for a call with two locals: nothing of the last call shows.
    // Id 0's first touch takes its kept cell, into the table alone: nothing
    // is allocated. Id 1, untouched before, takes a pool cell. The map, made
    // when asked for, takes the kept storage.
    const long long used = MemoryManager_TotalUsed();
    KXObjectBase* again = VM_NewLocalsObject(2);
    ASSERT_EQ(again, locals);
    table = again->cells;
    ASSERT_EQ(again->cellCount, 2);
    EXPECT_EQ(table[0], &kUntouchedCell);
    EXPECT_EQ(table[1], &kUntouchedCell);
    EXPECT_EQ(again->Members(), nullptr);
    RValue* first = again->GetSlot(0);
    EXPECT_EQ(first, zero);
    EXPECT_EQ(first->Kind(), VALUE_UNSET);
    EXPECT_EQ(again->map, nullptr);
    EXPECT_EQ(SlotPool_Used(), cells - 1);
    EXPECT_EQ(MemoryManager_TotalUsed(), used);
    RValue* second = again->GetSlot(1);
    EXPECT_EQ(second->Kind(), VALUE_UNSET);
    EXPECT_EQ(again->Members(), storage);
    EXPECT_EQ(again->map->count, 2);
    EXPECT_EQ(again->map->Find(2), nullptr);
    EXPECT_EQ(again->map->Find(5), nullptr);
    EXPECT_EQ(SlotPool_Used(), cells);
    text->Release();
}

// A call's locals hold the members of their table's ids in the table alone
// until something asks for the map (the debugger's views, the object
// runtime's walks, an id past the table): the map then holds them where the
// members' own map would have, following their first touches, and takes
// every later member. Emptied, the object shows none of them.
TEST_F(ScriptObjectTest, LocalsMembersHeldInTheTableShowInTheirMapInFirstTouchOrder)
{
    using Walk = std::vector<std::pair<int32_t, double>>;
    const auto walk = [](const MemberMap* map) {
        Walk out;
        for (int i = 0; map != nullptr && i < map->capacity; ++i)
            if (map->slots[i].hash != 0) out.emplace_back(map->slots[i].key, map->slots[i].value->val);
        return out;
    };
    // 1, 9 and 17 share a home slot in a map of 8: their places follow the
    // order of their touches.
    const std::vector<std::vector<int32_t>> orders = {{9, 1, 17}, {17, 9, 1}, {1, 17, 9, 2}, {0, 1, 2, 3, 4, 5, 6}};
    for (const std::vector<int32_t>& order : orders) {
        for (const bool past : {false, true}) {
            const std::string what = std::to_string(order.front()) + "... " + std::to_string(past);
            KXObjectBase* locals = VM_NewLocalsObject(20);
            MemberMap reference(8);
            std::vector<RValue> values(64);
            const auto touch = [&](int32_t id, bool byTable) {
                RValue* cell = byTable ? locals->TouchCell(id) : locals->GetSlot(id);
                ASSERT_NE(cell, nullptr) << what;
                EXPECT_EQ(cell->Kind(), VALUE_UNSET) << what;
                *cell = RValue_MakeReal(id);
                if (reference.Find(id) == nullptr) reference.InsertAbsent(id, &values[size_t(id)]);
                values[size_t(id)] = *cell;
            };
            for (const int32_t id : order) touch(id, id % 2 == 1);
            EXPECT_EQ(locals->map, nullptr) << what;
            for (const int32_t id : order) EXPECT_EQ(locals->FindMember(id)->val, id) << what;
            EXPECT_EQ(locals->FindMember(7), nullptr) << what;
            if (past) touch(30, false);  // makes the map
            else EXPECT_NE(locals->Members(), nullptr) << what;
            EXPECT_EQ(walk(locals->map), walk(&reference)) << what;
            touch(11, true);
            touch(12, false);
            EXPECT_EQ(walk(locals->map), walk(&reference)) << what;
            EXPECT_EQ(locals->FindMember(12), locals->GetSlot(12)) << what;
            // What a member holds is released with it.
            RValue* first = locals->FindMember(order.front());
            RValue_SetString(first, "held");
            RValueString* text = first->pString;
            text->refCount++;  // this test's own reference

            VM_DisposeLocalsObject(locals);
            EXPECT_EQ(text->refCount, 1) << what;
            text->Release();
            KXObjectBase* again = VM_NewLocalsObject(20);
            ASSERT_EQ(again, locals) << what;
            EXPECT_EQ(again->Members(), nullptr) << what;
            for (const int32_t id : order) EXPECT_EQ(again->FindMember(id), nullptr) << what;
            touch(order.back(), true);
            RValue_SetString(again->FindMember(order.back()), "held");
            text = again->FindMember(order.back())->pString;
            text->refCount++;
            VM_DisposeLocalsObject(again);
            EXPECT_EQ(text->refCount, 1) << what;
            text->Release();
            again = VM_NewLocalsObject(20);
            ASSERT_EQ(again, locals) << what;
            EXPECT_EQ(again->FindMember(order.back()), nullptr) << what;
            // Once the map is made, a first touch goes in it too, though
            // the id's cell is kept from an earlier call.
            touch(order.front(), true);
            ASSERT_NE(again->Members(), nullptr) << what;
            RValue* later = again->TouchCell(order.back());
            RValue** mapped = again->map->Find(order.back());
            ASSERT_NE(mapped, nullptr) << what;
            EXPECT_EQ(*mapped, later) << what;
            EXPECT_EQ(again->map->count, 2) << what;
            // The next case starts from new objects, with new maps.
            GC_Reset();
        }
    }
}

// A call's "Locals" object given back waits, emptied and in the table, for
// the next call, with the object runtime off or on; one a closure kept does
// not. Collections and resets dispose the waiting ones first.
TEST_F(ScriptObjectTest, GivenBackLocalsWaitForTheNextCallInTheTable)
{
    GCObjectTable& table = GC_ObjectTable();
    KXObjectBase* locals = VM_NewLocalsObject(2);
    *locals->GetSlot(1) = RValue_MakeReal(3);
    locals->flags = 0;
    const int32_t index = locals->tableIndex;
    const uint32_t generation = table.generations[index];
    const int32_t used = table.used, free = GC_FreeListLength();
    VM_DisposeLocalsObject(locals);
    EXPECT_EQ(table.used, used);
    EXPECT_EQ(table.entries[index], locals);
    EXPECT_EQ(GC_FreeListLength(), free);
    // A handle to the call's object finds nothing, as after a removal.
    EXPECT_NE(table.generations[index], generation);

    // The next call's object: the same, as a new one starts, stamped with
    // the collection it was made in and its table grown past the last
    // call's room.
    const uint32_t collection = GC_NextCollectionNumber();
    KXObjectBase* again = VM_NewLocalsObject(3);
    ASSERT_EQ(again, locals);
    EXPECT_EQ(again->creationStamp, collection);
    EXPECT_GE(again->cellRoom, 3);
    EXPECT_EQ(again->tableIndex, index);
    EXPECT_EQ(again->flags, OBJECT_EXTENSIBLE);
    EXPECT_STREQ(again->className, "Locals");
    EXPECT_EQ(again->slotCount, 3);
    RValue** cells = again->cells;
    const int32_t count = again->cellCount;
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cells[i], &kUntouchedCell) << i;
    EXPECT_EQ(again->GetSlot(1)->Kind(), VALUE_UNSET);

    // With the runtime on, the same: given back waits in the table (a
    // handle to it finds nothing), and the next call takes it, emptied and
    // stamped with the collection it is taken in.
    ObjectRuntime_SetOn(true);
    *again->GetSlot(2) = RValue_MakeReal(5);
    const uint32_t before = table.generations[index];
    VM_DisposeLocalsObject(again);
    EXPECT_EQ(table.used, used);
    EXPECT_EQ(GC_FreeListLength(), free);
    EXPECT_NE(table.generations[index], before);
    const uint32_t later = GC_NextCollectionNumber();
    KXObjectBase* taken = VM_NewLocalsObject(3);
    ASSERT_EQ(taken, locals);
    EXPECT_EQ(taken->creationStamp, later);
    EXPECT_EQ(taken->GetSlot(2)->Kind(), VALUE_UNSET);
    // One a closure kept stays as it is, for the collector.
    Locals_Keep(taken);
    VM_DisposeLocalsObject(taken);
    EXPECT_NE(VM_NewLocalsObject(3), taken);
    ObjectRuntime_SetOn(false);

    // Waiting objects go before a collection or a reset walks the table:
    // none is then both on the free list and waiting.
    for (bool reset : {false, true}) {
        KXObjectBase* a = VM_NewLocalsObject(1);
        KXObjectBase* b = VM_NewLocalsObject(1);
        VM_DisposeLocalsObject(a);
        VM_DisposeLocalsObject(b);
        if (reset) {
            GC_Reset();
        } else {
            ObjectRuntime_SetOn(true);
            GC_Collect(nullptr);
            ObjectRuntime_SetOn(false);
        }
        KXObjectBase* first = VM_NewLocalsObject(1);
        KXObjectBase* second = VM_NewLocalsObject(1);
        KXObjectBase* third = KXObjectBase::Allocate(0, VALUE_UNSET, false);
        EXPECT_NE(first, second) << reset;
        EXPECT_NE(first, third) << reset;
        EXPECT_NE(second, third) << reset;
        for (KXObjectBase* object : {first, second, third}) KXObjectBase_Dispose(object);
    }
}

TEST_F(ScriptObjectTest, ObjectsPrintOnceWithinOneText)
{
    // Without toString an object prints nothing; an array holding the same
    // object twice still ends (the visit mark is the object's own).
    RValue array = RValue_MakeUndefined();
    RValue object = RValue_MakeUndefined();
    RValue_SetNewObject(&object);
    RValue_ArraySet(&array, &object, 0);
    RValue_ArraySet(&array, &object, 1);
    char* text = Text_ValueToString(&array, 16, nullptr);
    EXPECT_STREQ(text, "{ { , },  }");
    MM_FREE(text);
    RValue_Free(&array);
}

TEST_F(ScriptObjectTest, SlotPoolRefusesForeignCells)
{
#if RUNNER_PLAIN_MALLOC
    GTEST_SKIP() << "cells come from the C heap with RUNNER_PLAIN_MALLOC";
#else
    RValue foreign = RValue_MakeUndefined();
    const int32_t used = SlotPool_Used();
    EXPECT_FALSE(SlotPool_Free(&foreign));
    EXPECT_EQ(SlotPool_Used(), used);
    RValue* cell = SlotPool_Alloc();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cell) % 16, 0u);
    EXPECT_TRUE(SlotPool_Free(cell));
#endif
}

TEST_F(ScriptObjectTest, ObjectCollectorOffByDefault)
{
    KXObjectBase* object = KXObjectBase::Allocate(1, VALUE_UNSET, false);
    EXPECT_FALSE(GC_Collect(nullptr));
    EXPECT_FALSE(GC_Collect(object));
    EXPECT_EQ(object->tableIndex, 0);
    EXPECT_EQ(GC_FreeListLength(), 0);

    // The container stack stays empty with the runtime off.
    GC_PushContainer(object);
    EXPECT_EQ(GC_ContainerDepth(), 0);
    EXPECT_EQ(GC_CurrentContainer(), nullptr);
    GC_PopContainer();
    ObjectRuntime_SetOn(true);
    GC_PushContainer(object);
    GC_PushContainer(nullptr);
    GC_PushContainer(object);
    EXPECT_EQ(GC_ContainerDepth(), 3);
    EXPECT_EQ(GC_CurrentContainer(), object);
    GC_PopContainer();
    EXPECT_EQ(GC_CurrentContainer(), nullptr);
}

}  // namespace
