// The debugger's views of objects, instances, globals, the instance list,
// the call stack and the two state packets, byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "debug_inspect_support.h"
#include "net/debug/state_writer.h"
#include "runner/instances/instance.h"
#include "runner/loop/run_room.h"
#include "runner/loop/run_state.h"
#include "runner/instances/sprite_seam.h"
#include "script/code/global_variables.h"
#include "script/code/variables.h"

namespace {

using debugtest::ReadRecord;
using debugtest::Reply;
using debugtest::ReplyReader;

// Sprite 3: 20 x 10 with its origin at (4, 2).
bool Sprites(int32_t index, SpriteInfo* out)
{
    // Sprite 3 is the one index that exists. For others the lookup reports failure and leaves the
    // output untouched.
    if (index != 3) return false;
    *out = SpriteInfo();
    out->frames = 2;
    out->width = 20;
    out->height = 10;
    out->xorigin = 4;
    out->yorigin = 2;
    // The box edges are inclusive, so a width of 20 ends at 19 and a height of 10 at 9.
    out->bbox_right = 19;
    out->bbox_bottom = 9;
    return true;
}

class DebugState : public debugtest::RoomInspectTest {
protected:
    void TearDown() override
    {
        // The lookup is shared by the whole program. Removing it here keeps the made-up sprite out
        // of later tests.
        SpriteSeam_SetLookup(nullptr);
        RoomInspectTest::TearDown();
    }

    // Member ids in the map's slot order with their reals.
    static std::vector<std::pair<int32_t, double>> SlotOrder(KXObjectBase* object)
    {
        std::vector<std::pair<int32_t, double>> out;
        // Walks the table by capacity because used slots lie scattered in it; a hash of 0 marks an
        // empty one. This gives the order in which the writer is expected to send them.
        for (int i = 0; i < object->map->capacity; ++i)
            if (object->map->slots[i].hash != 0)
                out.emplace_back(object->map->slots[i].key, object->map->slots[i].value->val);
        return out;
    }
};

TEST_F(DebugState, SectionsAskedWithoutIncludeOrWithNothingToShowAreACountOfZero)
{
    KXObjectBase* bare = KXObjectBase::Allocate(4, VALUE_UNSET, false);
    // A fresh object has no map until a slot is asked for, so this covers a missing map and not
    // merely an empty one.
    ASSERT_EQ(bare->map, nullptr);
    CInstance* instance = room->AddInstance(0, 0, 0);
    Reply reply;
    Debug_WriteObjectSlots(reply.get(), bare, true);       // no slot map
    Debug_WriteObjectSlots(reply.get(), nullptr, true);
    Debug_WriteObjectMembers(reply.get(), bare, true);     // no members
    Debug_WriteObjectMembers(reply.get(), nullptr, true);
    Debug_WriteInstanceVariables(reply.get(), instance, true, 100000);  // no variables
    Debug_WriteGlobals(reply.get(), true);                 // no global object
    // Asked without include, even where there is something to show.
    *instance->GetSlot(0) = RValue_MakeReal(1);
    Debug_WriteObjectSlots(reply.get(), instance, false);
    Debug_WriteObjectMembers(reply.get(), instance, false);
    Debug_WriteInstanceVariables(reply.get(), instance, false, 100000);
    Debug_WriteGlobals(reply.get(), false);
    Debug_WriteInstanceList(reply.get(), false);
    Debug_WriteSurfaceList(reply.get(), false);
    ReplyReader r(reply);
    // Six calls that include their section but find nothing, and six that leave it out, give 12
    // words of zero. A reader cannot tell the two situations apart.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(r.U32(), 0u) << "section " << i;
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(DebugState, ObjectSlotsGoInSlotOrderAndInstanceVariablesSkipUnsetOnes)
{
    KXObjectBase* locals = KXObjectBase::Allocate(8, VALUE_UNSET, false);
    for (int32_t id : {5, 1, 3}) *locals->GetSlot(id) = RValue_MakeReal(id * 10);
    // GetSlot makes the cell when it is missing, so the map now holds 5, 1, 3 and 6. That is why
    // the count is 4.
    locals->GetSlot(6);  // an unset cell: still a slot of the map
    Reply slots;
    Debug_WriteObjectSlots(slots.get(), locals, true);
    ReplyReader rs(slots);
    ASSERT_EQ(rs.U32(), 4u);
    std::vector<std::pair<int32_t, double>> seen;
    for (int i = 0; i < 4; ++i) {
        const int32_t id = rs.S32();
        const debugtest::Record value = ReadRecord(rs);
        // SlotOrder reads the raw number of a cell whatever its kind. For the unset cell the same
        // raw number is put in here, so the two lists can be compared.
        seen.emplace_back(id, value.kind == VALUE_UNSET ? locals->GetSlot(6)->val : value.real);
    }
    EXPECT_EQ(seen, SlotOrder(locals));
    EXPECT_TRUE(rs.AtEnd());

    CInstance* instance = room->AddInstance(0, 0, 0);
    *instance->GetSlot(2) = RValue_MakeReal(7);
    // The cell exists after this call, so the writer has to judge by the value's kind and not by
    // whether a cell is present.
    instance->GetSlot(0);  // unset: skipped and not counted
    RValue_CreateString(instance->GetSlot(1), "x");
    Reply vars;
    // The last argument is added to each slot id: slot 2 goes out as 100002 and slot 1 as 100001.
    Debug_WriteInstanceVariables(vars.get(), instance, true, 100000);
    ReplyReader rv(vars);
    ASSERT_EQ(rv.U32(), 2u);
    std::map<int32_t, debugtest::Record> byId;
    for (int i = 0; i < 2; ++i) {
        const int32_t id = rv.S32();
        byId[id] = ReadRecord(rv);
    }
    EXPECT_TRUE(rv.AtEnd());
    // Checked before the lookup, since indexing the map with a missing key would quietly add an
    // empty record.
    ASSERT_EQ(byId.count(100002), 1u);
    EXPECT_EQ(byId[100002].real, 7.0);
    ASSERT_EQ(byId.count(100001), 1u);
    EXPECT_EQ(byId[100001].text, "x");
}

TEST_F(DebugState, ObjectMembersAreTheNamedPropertiesInWalkOrderInternalNamesIncluded)
{
    RValue holder = RValue_MakeUndefined();
    RValue_SetNewObject(&holder);
    KXObjectBase* object = holder.pObj;
    // The last argument holds the property's flags. The 7 here and the 6 below differ in the
    // lowest bit, which is what makes a property enumerable.
    object->AddReal("speed", 3, 7);
    object->AddString("[[Class]]", "Thing", 6);
    object->AddReal("hidden", 1, 6);  // not enumerable: still a member
    Reply reply;
    Debug_WriteObjectMembers(reply.get(), object, true);
    ReplyReader r(reply);
    ASSERT_EQ(r.U32(), 3u);
    // Collected by name, so the checks below do not depend on the order of arrival.
    std::map<std::string, debugtest::Record> members;
    for (int i = 0; i < 3; ++i) {
        const std::string name = r.Text();
        members[name] = ReadRecord(r);
    }
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(members["speed"].real, 3.0);
    EXPECT_EQ(members["[[Class]]"].text, "Thing");
    EXPECT_EQ(members["hidden"].real, 1.0);
}

TEST_F(DebugState, GlobalsAreTheSetSlotsByIndexWithoutMakingCells)
{
    // Four globals are defined but one is given a value, so the reply must hold a single entry.
    for (int32_t n = 0; n < 4; ++n) Variable_Define(("g" + std::to_string(n)).c_str(), VARIABLE_SCOPE_GLOBAL, n);
    ASSERT_EQ(Variable_GlobalCount(), 4);
    KXObjectBase* global = GlobalObject_Create(4);
    RValue two = RValue_MakeReal(2);
    Variable_SetGlobal(VARIABLE_SLOT_BASE + 2, ARRAY_INDEX_NO_INDEX, &two);
    // Reading a slot through GetSlot would create it. The cell count is taken before and after the
    // write to show that looking at globals leaves them as they were; a missing map counts as 0.
    const int cells = global->map != nullptr ? global->map->count : 0;
    Reply reply;
    Debug_WriteGlobals(reply.get(), true);
    ReplyReader r(reply);
    EXPECT_EQ(r.U32(), 1u);
    // The index is sent bare: the slot base used to set the variable is not part of it.
    EXPECT_EQ(r.S32(), 2);
    EXPECT_EQ(ReadRecord(r).real, 2.0);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(global->map != nullptr ? global->map->count : 0, cells);
}

TEST_F(DebugState, TheInstanceListIsTheRoomsListOrder)
{
    CInstance* deep = room->AddInstanceAtDepth(0, 0, 50, 4);
    CInstance* shallow = room->AddInstanceAtDepth(0, 0, -50, 9);
    Reply reply;
    Debug_WriteInstanceList(reply.get(), true);
    ReplyReader r(reply);
    ASSERT_EQ(r.U32(), 2u);
    std::vector<uint32_t> order;
    // The expected order is taken from the room's own list, so the test does not fix where each
    // depth is placed.
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next) order.push_back(uint32_t(i->id));
    for (uint32_t id : order) {
        EXPECT_EQ(r.U32(), id);
        // The second word is the object index given when the instance was added, 4 for the deep
        // one and 9 for the other.
        EXPECT_EQ(r.U32(), id == uint32_t(deep->id) ? 4u : 9u);
    }
    EXPECT_TRUE(r.AtEnd());
    // If the ids were equal, choosing 4 or 9 by id above would mean nothing.
    EXPECT_NE(shallow->id, deep->id);
}

// The instance record's fixed items, in order (f: f32, u: u32, s: s32).
struct Item {
    // A double holds each f32, s32 and u32 value exactly, so one field serves the three types.
    char type;
    double value;
};

// Reads one item for each letter, in order. A letter other than f or s is taken as u32, and since
// each item is four bytes a wrong letter spoils its value but not the position of the next.
std::vector<Item> ReadItems(ReplyReader& r, const std::string& types)
{
    std::vector<Item> out;
    for (char t : types) {
        if (t == 'f') out.push_back({t, r.F32()});
        else if (t == 's') out.push_back({t, double(r.S32())});
        else out.push_back({t, double(r.U32())});
    }
    return out;
}

// The position of a letter is the item's index: 2 + 11 letters come before sprite_index at 13, and
// the 12 alarms run from 22 to 33. Adding or removing an item shifts every index after it in the
// tests below.
const std::string kTypes = std::string("uu") + std::string(11, 'f') + "uffufu" + "fff" + std::string(12, 'u') + "uff" +
                           "ufff" + "ff" + "ufusu" + "ssss" + "ffff" + "uuf" + "ffffff" + "fuffuuffu" + "uuffu";

TEST_F(DebugState, AnInstanceRecordHoldsEveryItemInItsOrderSpriteSizesScaled)
{
    ASSERT_EQ(kTypes.size(), 79u);
    SpriteSeam_SetLookup(Sprites);
    CInstance* i = room->AddInstance(12.5f, -3, 6);
    i->SetSpriteIndex(3);
    // The two scales differ from each other and from 1, so a swapped or forgotten scale shows in
    // the sizes.
    i->image_xscale = 2;
    i->image_yscale = 0.5f;
    i->alarm[4] = 9;
    i->timeline_index = 2;
    *i->GetSlot(1) = RValue_MakeReal(5);
    Reply reply;
    Debug_WriteInstance(reply.get(), i);
    ReplyReader r(reply);
    const std::vector<Item> items = ReadItems(r, kTypes);
    EXPECT_EQ(items[0].value, double(i->id));
    EXPECT_EQ(items[1].value, 6.0);
    EXPECT_EQ(items[2].value, 12.5);   // x
    EXPECT_EQ(items[3].value, -3.0);   // y
    EXPECT_EQ(items[13].value, 3.0);   // sprite_index
    EXPECT_EQ(items[18].value, 2.0);   // image_number
    EXPECT_EQ(items[20].value, 2.0);   // image_xscale
    // An unset alarm is -1, which reads as 4294967295 in an unsigned word.
    EXPECT_EQ(items[22].value, 4294967295.0);  // alarm 0 unset
    EXPECT_EQ(items[26].value, 9.0);   // alarm 4
    // The box is brought up to date: 20 x 10 scaled from the origin.
    EXPECT_EQ(items[50].value, double(i->bbox_left));
    EXPECT_EQ(items[51].value, double(i->bbox_right));
    // Writing the record recomputes a stale box, so it changes the instance: the dirty flag is
    // cleared.
    EXPECT_FALSE(i->bbox_dirty);
    const std::vector<double> sprite = {items[52].value, items[53].value, items[54].value, items[55].value};
    // Width 20 x 2 = 40, height 10 x 0.5 = 5, origin x 4 x 2 = 8 and origin y 2 x 0.5 = 1.
    EXPECT_EQ(sprite, (std::vector<double>{40, 5, 8, 1}));
    // The 18 physics items are sent as zeros, so the items after them keep their places.
    for (int n = 56; n < 74; ++n) EXPECT_EQ(items[size_t(n)].value, 0.0) << "physics item " << n + 1;
    EXPECT_EQ(items[74].value, 2.0);  // timeline_index
    // First-generation data: no layer; then the variables.
    EXPECT_EQ(r.U32(), 1u);
    // Slot 1 with 100000 added, as in the instance variables section.
    EXPECT_EQ(r.S32(), 100001);
    EXPECT_EQ(ReadRecord(r).real, 5.0);
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(DebugState, AnInstanceWithoutSpriteWritesZerosForItsSpriteSizesAndSecondGenerationAddsTheLayer)
{
    Header_Settings().second_generation = true;
    CInstance* i = room->AddInstance(0, 0, 0);
    // Makes sure the zeros below come from a missing sprite and not from one of size zero.
    ASSERT_FALSE(SpriteSeam_Exists(i->sprite_index));
    Reply reply;
    Debug_WriteInstance(reply.get(), i);
    ReplyReader r(reply);
    const std::vector<Item> items = ReadItems(r, kTypes);
    for (int n = 52; n < 56; ++n) EXPECT_EQ(items[size_t(n)].value, 0.0) << "item " << n + 1;
    // Second-generation data puts one more f32 between the fixed items and the variable count. It
    // is read past without a check on its value.
    r.F32();                   // layer
    EXPECT_EQ(r.U32(), 0u);    // no variables
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(DebugState, OutsideTheInterpreterTheCallStackIsTheArgumentsAndNoLevels)
{
    Reply reply;
    Debug_WriteCallStack(reply.get(), nullptr, true);
    Debug_WriteCallStack(reply.get(), nullptr, false);
    ReplyReader r(reply);
    EXPECT_EQ(r.U32(), 0u);  // no arguments
    EXPECT_EQ(r.U32(), 0u);  // no levels
    // A call stack that was not asked for is marked by -1 and not by 0, because 0 is already a
    // true answer for a stack without levels.
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(DebugState, ThePacketsOutsideTheInterpreterCarryTheirSectionsInOrder)
{
    DebugLinkServices link;
    // These two functions supply the texts that the link would give, with values that are easy to
    // find in the packet.
    link.writeOutputText = [](IBuffer* b) { Debug_WriteString(b, "out"); };
    link.writeErrorText = [](IBuffer* b) { Debug_WriteString(b, "err"); };
    Debug_SetLinkServices(link);
    room->AddInstance(0, 0, 2);
    const int32_t all = DEBUG_STATE_INSTANCES | DEBUG_STATE_GLOBALS | DEBUG_STATE_CALL_STACK | DEBUG_STATE_SELF;
    Reply held;
    Debug_WriteVMState(held.get(), all);
    ReplyReader r(held);
    // With no code running the first item is 64 bits of ones. The call stack and self were asked
    // for but add nothing here, so the globals count comes next.
    EXPECT_EQ(r.U64(), ~uint64_t(0));  // no running code
    EXPECT_EQ(r.U32(), 0u);             // globals
    EXPECT_EQ(r.Text(), "out");
    for (int i = 0; i < 6; ++i) r.U32();  // structure counts
    EXPECT_EQ(r.U32(), 1u);               // one instance
    r.U32();
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 0u);  // draw state not asked
    EXPECT_EQ(r.U32(), 0u);  // surfaces not asked
    EXPECT_EQ(r.Text(), "err");
    EXPECT_TRUE(r.AtEnd());

    Debug_SetLinkServices(DebugLinkServices{});
    Reply brief;
    // The brief packet has no code item and no texts: a globals count, six structure counts and
    // one more word, 32 bytes in total.
    Debug_WriteVMStateBrief(brief.get(), 0);
    ReplyReader rb(brief);
    EXPECT_EQ(rb.U32(), 0u);
    for (int i = 0; i < 6; ++i) rb.U32();
    EXPECT_EQ(rb.U32(), 0u);
    EXPECT_TRUE(rb.AtEnd());
    // Without a link the texts are empty.
    Reply bare;
    Debug_WriteVMState(bare.get(), 0);
    // The terms are the code item, the globals, the output text, six structure counts, the
    // instances, the draw state, the surfaces and the error text, 58 bytes together. An empty text
    // still takes 5 bytes.
    EXPECT_EQ(bare.size(), size_t(8 + 4 + 5 + 24 + 4 + 4 + 4 + 5));
}

}  // namespace
