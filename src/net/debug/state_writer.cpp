/*
 * Turns the state of the running game into the byte stream a debugger reads. Debug_WriteVMState
 * writes its sections in a fixed order: code position, locals, self, call stack, globals, texts,
 * instances, drawing and surfaces. The stream carries no section names, so a section that is
 * switched off still writes a short marker, and lists put their count before their entries. That
 * is why the writers walk a list twice or gather it first: the count must match what follows.
 * Console and error text come from functions the link registers through Debug_SetLinkServices.
 */
#include "net/debug/state_writer.h"

#include <cstring>
#include <utility>
#include <vector>

#include "core/values/fetch.h"
#include "core/streams/ibuffer.h"
#include "core/values/rvalue.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture.h"
#include "lang/objects/property_iterator.h"
#include "lang/objects/script_object.h"
#include "net/debug/ds_pages.h"
#include "net/debug/value_writer.h"
#include "net/debug/wire.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/instances/sprite_seam.h"
#include "script/variables/builtin_variables.h"
#include "script/code/code.h"
#include "script/variables/global_variables.h"
#include "script/variables/variables.h"
#include "script/vm/vm.h"

namespace {

// Applies to one activation, and ends the walk in collect_records even if the records lead in a
// circle. Nested activations can together show more levels than this.
constexpr int32_t kMaxCallRecords = 100;

// Its text writers may be null; Debug_WriteVMState then writes an empty string, so the field keeps
// its place in the stream.
DebugLinkServices g_link_services;

// Null for a null base and also for one that is not a KXObjectBase; the member writers turn that
// into a count of 0.
KXObjectBase* object_of(CInstanceBase* base) { return base != nullptr ? dynamic_cast<KXObjectBase*>(base) : nullptr; }
KXObjectBase* object_of(CInstance* self) { return self != nullptr ? object_of(Instance_Object(self)) : nullptr; }
// Self as the built-ins see it: a gone instance or a plain object is none.
CInstance* instance_of(CInstance* self) { return Instance_Checked(self); }
uint32_t instance_id(CInstance* self)
{
    // Plain objects have no id, so they are reported as 0, the same as no instance at all.
    CInstance* instance = instance_of(self);
    return instance != nullptr ? uint32_t(instance->id) : 0;
}

void write_empty_text(IBuffer* buffer) { Debug_WriteString(buffer, ""); }

// The occupied cells of a member map in slot order.
template <typename Visit>
void for_each_member(MemberMap* map, Visit visit)
{
    // Capacity counts slots, not members, hence the test for a used slot. The order follows the
    // table, and two walks with no change between them visit the same cells, which lets callers
    // count in one walk and write in the next.
    for (int i = 0; i < map->capacity; ++i) {
        const auto& slot = map->slots[i];
        if (slot.hash != 0 && slot.value != nullptr) visit(slot.key, slot.value);
    }
}

// A global variable's cell without making one.
const RValue* peek_slot(CInstanceBase* holder, int32_t n)
{
    KXObjectBase* object = object_of(holder);
    // Three ways of storage: a holder that is not a KXObjectBase answers through its own GetSlot,
    // an object with a slot array is indexed within slotCount, and one without is searched by
    // member id. Callers must expect null.
    if (object == nullptr) return holder->GetSlot(n);
    if (object->slots != nullptr) return n < object->slotCount ? &object->slots[n] : nullptr;
    return object->FindMember(n);
}

// A built-in instance variable as a number; 0 when it cannot be read.
double builtin_number(CInstance* instance, const char* name)
{
    const int32_t id = Variable_FindBuiltin(name);
    RValue out = RValue_MakeUndefined();
    if (id < 0 || !Variable_GetValue(instance, id, ARRAY_INDEX_NO_INDEX, &out)) return 0.0;
    double n = 0.0;
    // Only the numeric kinds are converted; any other kind leaves 0. The value is released in both
    // cases, since reading the variable may have given it something to own.
    switch (out.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64: n = KXGetReal(&out, 0); break;
    default: break;
    }
    RValue_Free(&out);
    return n;
}

// How a value goes on the wire: as a whole number or as a float, 4 bytes either way.
enum class Width { U32, F32 };
// One built-in variable, read by name, and its form on the wire. The order of the table below is
// the order in the record.
struct PhysicsItem {
    const char* name;
    Width width;
};
// Items 57 to 74 of the instance record.
constexpr PhysicsItem kPhysicsItems[] = {
    {"phy_active", Width::U32},           {"phy_fixed_rotation", Width::U32},  {"phy_rotation", Width::F32},
    {"phy_linear_velocity_x", Width::F32}, {"phy_linear_velocity_y", Width::F32}, {"phy_speed_x", Width::F32},
    {"phy_speed_y", Width::F32},          {"phy_position_x", Width::F32},      {"phy_position_y", Width::F32},
    {"phy_angular_velocity", Width::F32}, {"phy_bullet", Width::U32},          {"phy_com_x", Width::F32},
    {"phy_com_y", Width::F32},            {"phy_dynamic", Width::U32},         {"phy_kinematic", Width::U32},
    {"phy_inertia", Width::F32},          {"phy_mass", Width::F32},            {"phy_sleeping", Width::U32},
};
// 57 to 74 is 18 items. One more or one fewer would shift each later field of the record, so the
// build stops until the number is changed on purpose, along with whatever reads the record.
static_assert(sizeof kPhysicsItems / sizeof kPhysicsItems[0] == 18);

// u32 of a signed field: its unsigned form.
void u32_of(IBuffer* buffer, int32_t n) { Debug_WriteU32(buffer, uint32_t(n)); }

// One caller on the call stack, taken either from a call record or from an outer activation. The
// pointers are borrowed from the frames and their stacks, so a Level must not be kept once the
// code runs on.
struct Level {
    const VMBuffer* code;
    int32_t pc;
    CInstance* self;
    CInstance* other;
    int32_t argumentCount;
    const RValue* arguments;
    CInstanceBase* locals;
};

// The arguments a call record names, when they lie inside the block.
const RValue* record_arguments(const VMExecFrame* frame, const uint8_t* record_at, const VMCallRecord& record)
{
    if (record.argumentCount <= 0) return nullptr;
    // The caller's arguments lie right above the caller's own record.
    const uint8_t* at = record_at + record.callerAt + sizeof(VMCallRecord);
    // Multiplied in 64 bits, so that a huge count in a damaged record cannot wrap to a small size
    // and pass the range test. If any part of the run falls outside the block, the level is shown
    // without arguments.
    const int64_t bytes = int64_t(record.argumentCount) * int64_t(sizeof(RValue));
    if (at < frame->stack.block || at + bytes > frame->stack.block + frame->stack.size) return nullptr;
    return reinterpret_cast<const RValue*>(at);
}

// The levels of one activation's call records, innermost caller first.
void collect_records(const VMExecFrame* frame, std::vector<Level>* levels)
{
    // Each record's callerAt is the distance in bytes to its caller's record. From a record at
    // offset 400 with callerAt 160 the walk goes to 560, and that caller's arguments start at 560
    // plus the size of a record.
    const uint8_t* at = frame->framePointer;
    const int32_t limit = frame->callDepth < kMaxCallRecords ? frame->callDepth : kMaxCallRecords;
    for (int32_t n = 0; n < limit; ++n) {
        if (at == nullptr || at < frame->stack.block || at + sizeof(VMCallRecord) > frame->stack.block + frame->stack.size)
            return;
        VMCallRecord record;
        // Copied out instead of read in place, so the address need not be aligned for the struct.
        // The range test above covers the whole record, not just its first byte.
        std::memcpy(&record, at, sizeof record);
        if (record.code == nullptr) return;
        const RValue* arguments = record_arguments(frame, at, record);
        levels->push_back(Level{record.code, VM_RecordPc(record), record.self, record.other,
                                arguments != nullptr ? record.argumentCount : 0, arguments, record.locals});
        at += record.callerAt;
    }
}

}  // namespace

void Debug_SetLinkServices(const DebugLinkServices& services) { g_link_services = services; }
const DebugLinkServices& Debug_LinkServices() { return g_link_services; }

// Gives each listed code entry its own 64-bit base: index plus one in the upper half, zeros in the
// lower. Index 0 gives 0x100000000 and index 2 gives 0x300000000. The plus one keeps 0 free for
// null code and code that is not in the list.
uint64_t Debug_CodeBase(const VMBuffer* code)
{
    if (code == nullptr) return 0;
    const CCode* found = nullptr;
    for (const CCode* entry = Code_ListHead(); entry != nullptr; entry = entry->next) {
        if (entry->code != code || entry->index < 0) continue;
        found = entry;
        // Several entries can share one buffer. The one at offset 0 is preferred and ends the
        // search; without it the last match in the list stands.
        if (entry->codeOffset == 0) break;
    }
    return found != nullptr ? (uint64_t(uint32_t(found->index)) + 1) << 32 : 0;
}

void Debug_WriteObjectSlots(IBuffer* buffer, KXObjectBase* object, bool include)
{
    // A count of 0 is written even when the members are not wanted or there are none, so that the
    // next section starts where the reader expects it.
    if (!include || object == nullptr || object->Members() == nullptr) return Debug_WriteU32(buffer, 0);
    int32_t count = 0;
    for_each_member(object->map, [&](int32_t, RValue*) { ++count; });
    Debug_WriteU32(buffer, uint32_t(count));
    for_each_member(object->map, [&](int32_t id, RValue* value) {
        Debug_WriteS32(buffer, id);
        Debug_WriteRValue(value, buffer);
    });
}

void Debug_WriteInstanceVariables(IBuffer* buffer, CInstance* instance, bool include, int32_t idBase)
{
    if (!include || instance == nullptr || instance->map == nullptr) return Debug_WriteU32(buffer, 0);
    int32_t count = 0;
    // Must use the same test as the writing walk below. With 5 cells of which 2 are unset, 3 is
    // written and 3 pairs follow; a difference between the two would throw the reader off for the
    // rest of the stream.
    for_each_member(instance->map, [&](int32_t, RValue* value) { count += value->Kind() != VALUE_UNSET; });
    Debug_WriteU32(buffer, uint32_t(count));
    for_each_member(instance->map, [&](int32_t id, RValue* value) {
        if (value->Kind() == VALUE_UNSET) return;
        // Moves the ids into the caller's range: Debug_WriteInstance passes VARIABLE_SLOT_BASE, so
        // id 7 goes out as that base plus 7.
        Debug_WriteS32(buffer, idBase + id);
        Debug_WriteRValue(value, buffer);
    });
}

void Debug_WriteObjectMembers(IBuffer* buffer, KXObjectBase* object, bool include)
{
    if (!include || object == nullptr) return Debug_WriteU32(buffer, 0);
    PropertyIterator walk;
    walk.Init(object, 0);
    walk.includeInternal = 1;
    // The iterator hands out members one at a time and the count has to precede them, so they are
    // collected first.
    std::vector<std::pair<RValue, RValue>> members;
    for (;;) {
        RValue name = RValue_MakeUndefined();
        RValue value = RValue_MakeUndefined();
        // Marked unset before the step, so that a name for which no value is filled in can be told
        // apart afterwards.
        value.kind = VALUE_UNSET;
        if (!walk.Step(&name, &value)) break;
        // As the walk's own report: names of unset values are not members.
        if (name.Kind() == VALUE_STRING && value.Kind() != VALUE_UNSET) members.emplace_back(name, value);
        else RValue_Free(&name);
    }
    Debug_WriteU32(buffer, uint32_t(members.size()));
    for (auto& [name, value] : members) {
        Debug_WriteString(buffer, RValue_GetStringText(&name));
        Debug_WriteRValue(&value, buffer);
        RValue_Free(&name);
    }
}

void Debug_WriteGlobals(IBuffer* buffer, bool include)
{
    CInstanceBase* global = Variable_GlobalObject();
    if (!include || global == nullptr) return Debug_WriteU32(buffer, 0);
    const int32_t globals = Variable_GlobalCount();
    // Holds pointers to the live cells, not copies, so nothing may alter the globals between the
    // two loops. The index goes with each value because unset globals leave gaps: with 0 and 2
    // set, the count is 2 and the ids are 0 and 2.
    std::vector<std::pair<int32_t, const RValue*>> set;
    for (int32_t n = 0; n < globals; ++n) {
        const RValue* value = peek_slot(global, n);
        if (value != nullptr && value->Kind() != VALUE_UNSET) set.emplace_back(n, value);
    }
    Debug_WriteU32(buffer, uint32_t(set.size()));
    for (const auto& [n, value] : set) {
        Debug_WriteS32(buffer, n);
        Debug_WriteRValue(value, buffer);
    }
}

void Debug_WriteInstanceList(IBuffer* buffer, bool include)
{
    RunRoom* room = Run_State().room;
    if (!include || room == nullptr) return Debug_WriteU32(buffer, 0);
    uint32_t count = 0;
    // Counts each linked instance, including those flagged destroyed or deactivated, and the
    // second walk must apply the same rule.
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next) ++count;
    Debug_WriteU32(buffer, count);
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next) {
        u32_of(buffer, i->id);
        u32_of(buffer, i->object_index);
    }
}

// The record is purely positional, so the order and width of these writes are the format: a field
// added or moved here has to be matched by the reader. The instance variables, whose number
// varies, come last.
void Debug_WriteInstance(IBuffer* buffer, CInstance* i)
{
    u32_of(buffer, i->id);
    u32_of(buffer, i->object_index);
    for (float f : {i->x, i->y, i->direction, i->friction, i->gravity, i->gravity_direction, i->hspeed, i->vspeed,
                    i->speed, i->xprevious, i->yprevious})
        Debug_WriteF32(buffer, f);
    u32_of(buffer, i->sprite_index);
    Debug_WriteF32(buffer, i->image_alpha);
    Debug_WriteF32(buffer, i->image_angle);
    Debug_WriteU32(buffer, i->image_blend);
    Debug_WriteF32(buffer, i->image_index);
    u32_of(buffer, i->GetImageNumber());
    Debug_WriteF32(buffer, i->image_speed);
    Debug_WriteF32(buffer, i->image_xscale);
    Debug_WriteF32(buffer, i->image_yscale);
    for (int32_t alarm : i->alarm) u32_of(buffer, alarm);
    u32_of(buffer, i->path_index);
    Debug_WriteF32(buffer, i->path_position);
    Debug_WriteF32(buffer, i->path_positionprevious);
    u32_of(buffer, i->path_endaction);
    Debug_WriteF32(buffer, i->path_scale);
    Debug_WriteF32(buffer, i->path_speed);
    Debug_WriteF32(buffer, i->path_orientation);
    Debug_WriteF32(buffer, i->xstart);
    Debug_WriteF32(buffer, i->ystart);
    Debug_WriteU32(buffer, i->persistent);
    Debug_WriteF32(buffer, i->depth);
    Debug_WriteU32(buffer, i->visible);
    Debug_WriteS32(buffer, i->mask_index);
    Debug_WriteU32(buffer, i->solid);
    // The edges are kept from the last computation, so a dirty box is brought up to date first;
    // otherwise edges from an earlier position would be sent. Writing the record can therefore
    // update the instance.
    if (i->bbox_dirty) Compute_BoundingBox(i, true);
    for (int32_t edge : {i->bbox_top, i->bbox_bottom, i->bbox_left, i->bbox_right}) Debug_WriteS32(buffer, edge);
    SpriteInfo sprite;
    if (SpriteSeam_Get(i->sprite_index, &sprite)) {
        // Size and origin as drawn, before rotation: a sprite 32 wide gives 64 at a scale of 2 and
        // -32 at -1, so mirroring shows in the sign. Without a sprite, four zeros keep the places.
        Debug_WriteF32(buffer, float(sprite.width) * i->image_xscale);
        Debug_WriteF32(buffer, float(sprite.height) * i->image_yscale);
        Debug_WriteF32(buffer, float(sprite.xorigin) * i->image_xscale);
        Debug_WriteF32(buffer, float(sprite.yorigin) * i->image_yscale);
    } else {
        for (int n = 0; n < 4; ++n) Debug_WriteF32(buffer, 0.0f);
    }
    for (const PhysicsItem& item : kPhysicsItems) {
        const double n = builtin_number(i, item.name);
        // Goes through a signed 64-bit integer because converting a negative double straight to an
        // unsigned type is undefined; this way -1.0 becomes 0xFFFFFFFF.
        if (item.width == Width::U32) Debug_WriteU32(buffer, uint32_t(int64_t(n)));
        else Debug_WriteF32(buffer, float(n));
    }
    u32_of(buffer, i->timeline_index);
    Debug_WriteU32(buffer, i->timeline_running);
    Debug_WriteF32(buffer, i->timeline_speed);
    Debug_WriteF32(buffer, i->timeline_position);
    Debug_WriteU32(buffer, i->timeline_loop);
    // This field exists only for second-generation data, so a reader must know the generation to
    // find the variables that follow.
    if (Header_Settings().second_generation) Debug_WriteF32(buffer, float(builtin_number(i, "layer")));
    Debug_WriteInstanceVariables(buffer, i, true, VARIABLE_SLOT_BASE);
}

void Debug_WriteCallStack(IBuffer* buffer, VMExecFrame* frame, bool include)
{
    // All ones says the stack was not asked for; a 0 here would read as a current call without
    // arguments.
    if (!include) return Debug_WriteU32(buffer, 0xFFFFFFFFu);
    const int32_t argc = VM_CurrentArgumentCount();
    const RValue* args = VM_CurrentArguments();
    const int32_t shown = args != nullptr && argc > 0 ? argc : 0;
    Debug_WriteU32(buffer, uint32_t(shown));
    for (int32_t n = 0; n < shown; ++n) Debug_WriteRValue(&args[n], buffer);

    std::vector<Level> levels;
    // Goes from the innermost caller outwards: an activation's call records, then the activation
    // around it. The current frame gets no level, since Debug_WriteVMState has already written its
    // position. With 2 records in the current frame and 1 in a single outer one, that makes 2 + 1
    // + 1 = 4 levels.
    for (VMExecFrame* f = frame; f != nullptr; f = f->outer) {
        if (f != frame)
            levels.push_back(Level{f->code, f->pc, f->self, f->other, f->argumentCount, f->arguments, f->locals});
        collect_records(f, &levels);
    }
    Debug_WriteU32(buffer, uint32_t(levels.size()));
    for (const Level& level : levels) {
        Debug_WriteU64(buffer, Debug_CodeBase(level.code));
        u32_of(buffer, level.pc);
        Debug_WriteU32(buffer, instance_id(level.self));
        Debug_WriteU32(buffer, instance_id(level.other));
        const int32_t count = level.arguments != nullptr && level.argumentCount > 0 ? level.argumentCount : 0;
        Debug_WriteU32(buffer, uint32_t(count));
        for (int32_t n = 0; n < count; ++n) Debug_WriteRValue(&level.arguments[n], buffer);
        Debug_WriteObjectSlots(buffer, object_of(level.locals), true);
    }
}

void Debug_WriteSurfaceList(IBuffer* buffer, bool wanted)
{
    if (!wanted) return Debug_WriteU32(buffer, 0);
    const int32_t slots = GR_Texture_Count();
    Debug_WriteS32(buffer, slots);
    // With no texture slots the section ends after its first word, with neither the application
    // surface nor an id count, so a reader must stop there as well.
    if (slots <= 0) return;
    Debug_WriteS32(buffer, Surface_GetApplicationSurface());
    const std::vector<int> ids = Surface_Ids();
    Debug_WriteU32(buffer, uint32_t(ids.size()));
    for (int id : ids) Debug_WriteU32(buffer, uint32_t(id));
}

void Debug_WriteVMState(IBuffer* buffer, int32_t flags)
{
    if (VMExecFrame* frame = VM_CurrentFrame()) {
        Debug_WriteU64(buffer, Debug_CodeBase(frame->code));
        u32_of(buffer, frame->pc);
        // With the object runtime on, self and other may be objects that have no instance id, so
        // they are sent as values; otherwise the ids are enough, with 0 for none.
        if (ObjectRuntime_IsOn()) {
            for (CInstance* who : {frame->self, frame->other}) {
                RValue v;
                v.pObj = object_of(who);
                v.flags = 0;
                v.kind = VALUE_OBJECT;
                Debug_WriteRValue(&v, buffer);
            }
        } else {
            Debug_WriteU32(buffer, instance_id(frame->self));
            Debug_WriteU32(buffer, instance_id(frame->other));
        }
        Debug_WriteObjectSlots(buffer, object_of(frame->locals), (flags & DEBUG_STATE_LOCALS) != 0);
        CInstance* self = instance_of(frame->self);
        // The leading 1 or 0 tells whether an instance record follows. It is 0 as well when self
        // was asked for but is not a live instance.
        if ((flags & DEBUG_STATE_SELF) != 0 && self != nullptr) {
            Debug_WriteU32(buffer, 1);
            Debug_WriteInstance(buffer, self);
        } else {
            Debug_WriteU32(buffer, 0);
        }
        Debug_WriteCallStack(buffer, frame, (flags & DEBUG_STATE_CALL_STACK) != 0);
    } else {
        // All ones in place of the code base says that no code is running. It differs from 0,
        // which stands for running code that is not in the list. The sections that need a frame
        // are left out, and the stream goes on with the globals.
        Debug_WriteU64(buffer, ~uint64_t(0));
    }
    Debug_WriteGlobals(buffer, (flags & DEBUG_STATE_GLOBALS) != 0);
    (g_link_services.writeOutputText != nullptr ? g_link_services.writeOutputText : write_empty_text)(buffer);
    Debug_WriteDSCounts(buffer);
    Debug_WriteInstanceList(buffer, (flags & DEBUG_STATE_INSTANCES) != 0);
    Debug_WriteDrawState(buffer, (flags & DEBUG_STATE_DRAW) != 0);
    Debug_WriteSurfaceList(buffer, (flags & DEBUG_STATE_SURFACES) != 0);
    (g_link_services.writeErrorText != nullptr ? g_link_services.writeErrorText : write_empty_text)(buffer);
}

// Holds only sections that make sense without running code, in the same relative order as the full
// state. The console and error texts are not part of it, so it does not call the link's services.
void Debug_WriteVMStateBrief(IBuffer* buffer, int32_t flags)
{
    Debug_WriteGlobals(buffer, (flags & DEBUG_STATE_GLOBALS) != 0);
    Debug_WriteDSCounts(buffer);
    Debug_WriteInstanceList(buffer, (flags & DEBUG_STATE_INSTANCES) != 0);
}
