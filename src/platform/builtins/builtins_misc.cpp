// Each routine fetches its arguments with the typed fetchers and leaves the
// result alone when it has none to give.
//
// Variables by name are always read and written as whole values. Members
// are reached through the object's own slot lookup: a name first given a
// slot by these built-ins lies beyond the slot count the object was made
// with, which the id-based accessors refuse, yet a member map holds it fine.
#include "platform/builtins/builtins_misc.h"
#include "runner/datafile/game_header.h"
#include "core/system/debug_capture.h"
#include "script/vm/vm.h"

#include <cstring>
#include <string>

#include "core/system/current_event.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/values/rvalue.h"
#include "core/system/timing.h"
#include "gfx/device/graphics_device.h"
#include "lang/objects/script_object.h"
#include "os/desktop/clipboard.h"
#include "os/desktop/window.h"
#include "platform/builtins/date.h"
#include "platform/builtins/debug_message.h"
#include "platform/extensions/builtins_external.h"
#include "runner/base/command_line.h"
#include "runner/events/events.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/instance_iterator.h"
#include "runner/instances/object.h"
#include "runner/variables/variables_runner.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/builtins/callstack.h"
#include "script/variables/global_variables.h"
#include "script/code/script_object.h"
#include "script/variables/variables.h"

namespace {

// The interpreter's trace switch, which also records where objects are made.
void SetVMTrace(bool on)
{
    Runner_Settings().vm_trace = on;
    ScriptObjects_SetCreationTrace(on);
}

// Event type that event_user performs under; the number passed beside it picks the user event.
constexpr int32_t kOtherEvent = 7;
// User events sit behind the other numbers of that type: event_user(3) performs number 13.
constexpr int32_t kUserEventBase = 10;
// Alarm indices run from 0 to 11; both alarm routines test against this before they touch the
// instance.
constexpr int32_t kAlarmCount = 12;
// A mask, not a bit position: the value 2 is the second-lowest bit of debug_flags.
constexpr uint32_t kDebugOverlayBit = 2;
// The three attribute flags WriteMember handles as a group. Flag bits outside this mask are not
// its business and pass through as the store leaves them.
constexpr uint32_t kAttributeBits = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;

// Written by debug_event and handed out by reference through Misc_Switches, so a change made by
// either side is seen by the other at once.
MiscSwitches g_switches;
// Null selects OS_SetSchedulingPriority at the moment of the call, so an applier can be put in or
// taken out at any time.
MiscPriorityApplier g_priority_applier = nullptr;

// The payload is the same 1.0 or 0.0 a real would hold; just the kind is relabelled. The
// relabelling has to come second, because the call before it stores a real.
void SetBool(RValue* result, bool b)
{
    RValue_ReplaceReal(result, b ? 1.0 : 0.0);
    result->kind = VALUE_BOOL;
}

// The old value is released before its payload is overwritten, or whatever it held would be lost.
// v64 is cleared ahead of the pointer store, so no old bits remain beside a pointer narrower than
// 64 bits.
void SetPointer(RValue* result, void* pointer)
{
    RValue_Free(result);
    result->v64 = 0;
    result->ptr = pointer;
    result->flags = 0;
    result->kind = VALUE_PTR;
}

// An unset or unreadable value answers undefined.
void SetUndefinedUnlessSet(RValue* result, bool read)
{
    // Two cases end here: the read failed, or it worked but found a slot that has never been given
    // a value. The result is freed first because a read may already have put something in it.
    if (!read || result->Kind() == VALUE_UNSET) {
        RValue_Free(result);
        RValue_SetUndefined(*result);
    }
}

// Events.

void F_EventPerform(RValue*, CInstance* self, CInstance* other, int, RValue* args)
{
    // Argument 0 is the event type and argument 1 the number within it. The event runs on the
    // calling instance, with its other passed along unchanged.
    PerformEventOnInstance(self, other, KXGetInt32(args, 0), KXGetInt32(args, 1));
}

// Takes the object index ahead of type and number, the same order in which F_EventInherited passes
// its parent. The calling instance stays self while the event is looked up on the named object.
void F_EventPerformObject(RValue*, CInstance* self, CInstance* other, int, RValue* args)
{
    PerformEventGuarded(self, other, KXGetInt32(args, 0), KXGetInt32(args, 1), KXGetInt32(args, 2));
}

// Window, device, priority and title.

void F_WindowHandle(RValue* result, CInstance*, CInstance*, int, RValue*) { SetPointer(result, GR_Graphics().window); }

void F_WindowDevice(RValue* result, CInstance*, CInstance*, int, RValue*) { SetPointer(result, GR_Graphics().device); }

// Turns a script number from -3 to 3 into a process class and a thread level. The values 1, -1 and
// -2 stay in the normal class and shift just the thread: -2 gives kNormal with level -2, while 2
// gives kHigh with level 2.
void F_SetProgramPriority(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    OSProcessPriority priority_class = OSProcessPriority::kNormal;
    int thread_level = 0;
    switch (KXGetInt32(args, 0)) {
    case 3: priority_class = OSProcessPriority::kRealTime, thread_level = 15; break;
    case 2: priority_class = OSProcessPriority::kHigh, thread_level = 2; break;
    case 1: thread_level = 1; break;
    case -1: thread_level = -1; break;
    case -2: thread_level = -2; break;
    case -3: priority_class = OSProcessPriority::kIdle, thread_level = -15; break;
    // Zero and numbers outside -3 to 3 keep the starting values. They still reach the applier, so
    // such a call sets normal priority rather than leaving the current one.
    default: break;
    }
    (g_priority_applier != nullptr ? g_priority_applier : OS_SetSchedulingPriority)(priority_class, thread_level);
}

void F_SetApplicationTitle(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const char* title = KXGetStringOrNull(args, 0);
    OSWindow* window = GR_Graphics().window;
    // With no window yet, or an argument that yields no text, the title stays as it is.
    if (window != nullptr && title != nullptr) OS_WindowSetTitle(window, title);
}

// Debugging.

void F_ShowDebugOverlay(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    // A reference into the live settings, so the two branches below change the shared flags
    // directly and leave the other debug bits alone.
    uint32_t& flags = Runner_Settings().debug_flags;
    if (KXGetBool(args, 0)) flags |= kDebugOverlayBit;
    else flags &= ~kDebugOverlayBit;
}

// A case-sensitive prefix test: text after the compared letters is ignored, so "VMTraceOn now"
// still counts as VMTraceOn. A text shorter than the compared part fails, since strncmp meets its
// terminator first.
bool BeginsWith(const char* text, const char* command, size_t letters)
{
    return std::strncmp(text, command, letters) == 0;
}
bool BeginsWith(const char* text, const char* command) { return BeginsWith(text, command, std::strlen(command)); }

void F_DebugEvent(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KXGetStringOrNull(args, 0);
    if (text == nullptr) return;
    // The text comes from the script and may hold percent signs, so it goes in as an argument and
    // not as the format.
    MemoryManager_LogEvent("%s", text);
    // The first match wins and the rest are skipped. Six letters are compared here, so "DumpMe" is
    // already enough; the last command compares 15 of its 16 letters. The two VMBadRefs commands
    // set the VM's own setting and the copy in g_switches in one chained assignment, so both get
    // the same value.
    if (BeginsWith(text, "DumpMemory", 6)) MemoryManager_DumpTotal();
    else if (BeginsWith(text, "VMTraceOn")) SetVMTrace(true);
    else if (BeginsWith(text, "VMTraceOff")) SetVMTrace(false);
    else if (BeginsWith(text, "VMBadRefsIgnore")) g_switches.bad_refs_ignored = VM_Settings().badRefsIgnored = true;
    else if (BeginsWith(text, "VMBadRefsCrash")) g_switches.bad_refs_ignored = VM_Settings().badRefsIgnored = false;
    else if (BeginsWith(text, "MultithreadGCOn")) g_switches.multithread_gc = true;
    else if (BeginsWith(text, "MultithreadGCOff", 15)) g_switches.multithread_gc = false;
    // Runs whether or not the text was a command, so commands appear among the tags as well.
    if (Header_DebugTagsWanted()) Debug_AddTag(DEBUG_TAG_MESSAGE, "%s", text);
}

// Alarms.

void F_AlarmSet(RValue*, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t index = KXGetInt32(args, 0);
    const int32_t value = KXGetInt32(args, 1);
    // An index outside 0 to 11, or a call without an instance, is dropped silently.
    if (self != nullptr && index >= 0 && index < kAlarmCount) self->SetAlarm(index, value);
}

void F_AlarmGet(RValue* result, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t index = KXGetInt32(args, 0);
    // The bounds are tested before GetAlarm is reached; index 12, a negative index or a missing
    // instance answers -1.
    RValue_ReplaceReal(result, self != nullptr && index >= 0 && index < kAlarmCount ? self->GetAlarm(index) : -1);
}

// Variables by name.

bool IsGlobalBuiltin(int32_t id) { return id >= Variable_FirstGlobalIndex(); }

// Member slot `slot` of an object, read whole into out; false when the
// object cannot hold it.
bool ReadMember(CInstanceBase* object, int32_t slot, RValue* out)
{
    // Variable_FindSlot can give a negative slot for a name it does not know, so the sign is
    // tested before the lookup. A lookup without a cell gives null, and the read then reports
    // false.
    RValue* cell = object != nullptr && slot >= 0 ? object->GetSlot(slot) : nullptr;
    return cell != nullptr && RValue_ArrayGet(out, cell, ARRAY_INDEX_NO_INDEX);
}

// A first write gives the member the attribute bits every new variable has.
void WriteMember(CInstanceBase* object, int32_t slot, RValue* value)
{
    // Callers may pass the result of Variable_AddSlot unchecked: a negative slot ends as a null
    // cell and nothing is written.
    RValue* cell = object != nullptr && slot >= 0 ? object->GetSlot(slot) : nullptr;
    if (cell == nullptr) return;
    // A named local, so the scope lasts to the end of the function and covers the store below; an
    // unnamed temporary would end on this line.
    ContainerScope scope(object);
    // Has to be worked out before the store, because afterwards the cell no longer shows that it
    // was unset. An unset cell gets the three attribute bits; one already in use keeps its own, so
    // a member that is not enumerable stays that way.
    const uint32_t attributes = cell->Kind() == VALUE_UNSET ? kAttributeBits : cell->flags & kAttributeBits;
    RValue_ArraySet(cell, value, ARRAY_INDEX_NO_INDEX);
    // Replaces just the three attribute bits with the saved ones. Other flag bits are kept as the
    // store left them.
    cell->flags = (cell->flags & ~kAttributeBits) | attributes;
}

// The name read on one object as variable_*_exists reads it: a built-in
// through its getter (instance built-ins only on instances), else a member.
bool ReadByName(CInstanceBase* object, bool is_instance, const char* name, RValue* out)
{
    // Built-in names are looked up first, so a built-in hides a member of the same name.
    const int32_t id = Variable_FindBuiltin(name);
    if (id >= 0) {
        // Ids below the first global index belong to instances. Asked of an object that is not an
        // instance, they count as not readable, and no member of that name is tried.
        if (!is_instance && !IsGlobalBuiltin(id)) return false;
        return Variable_GetValue(Object_AsInstance(object), id, ARRAY_INDEX_NO_INDEX, out);
    }
    const int32_t slot = Variable_FindSlot(object, name);
    return slot >= 0 && ReadMember(object, slot, out);
}

// Finds out by really reading the value into a temporary, so for a built-in the getter runs. The
// temporary starts as undefined to give the read a valid target, and is freed on both outcomes.
bool IsSetOn(CInstanceBase* object, bool is_instance, const char* name)
{
    RValue value = RValue_MakeUndefined();
    const bool read = ReadByName(object, is_instance, name, &value);
    // A variable that holds undefined does exist; just the unset kind counts as missing. The kind
    // is taken before the value is freed.
    const bool set = read && value.Kind() != VALUE_UNSET;
    RValue_Free(&value);
    return set;
}

void F_VariableGlobalExists(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = KXGetStringOrNull(args, 0);
    CInstanceBase* global = Variable_GlobalObject();
    SetBool(result, name != nullptr && global != nullptr && IsSetOn(global, false, name));
}

void F_VariableGlobalGet(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = KXGetStringOrNull(args, 0);
    CInstanceBase* global = Variable_GlobalObject();
    bool read = false;
    if (name != nullptr && global != nullptr) {
        const int32_t id = Variable_FindBuiltin(name);
        if (id >= 0) {
            // An instance built-in leaves read false and so ends as undefined.
            if (IsGlobalBuiltin(id)) read = Variable_GetValue(Object_AsInstance(global), id, ARRAY_INDEX_NO_INDEX, result);
        } else if (const int32_t slot = Variable_FindSlot(global, name); slot >= 0) {
            // If the global object was made with 20 slots, slot 5 goes through the id-based
            // accessor as 5 + VARIABLE_SLOT_BASE, while slot 25 is read straight from its cell.
            read = slot < global->SlotCount() ? Variable_GetGlobal(slot + VARIABLE_SLOT_BASE, ARRAY_INDEX_NO_INDEX, result)
                                              : ReadMember(global, slot, result);
        }
    }
    SetUndefinedUnlessSet(result, read);
}

void F_VariableGlobalSet(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = KXGetStringOrNull(args, 0);
    CInstanceBase* global = Variable_GlobalObject();
    if (name == nullptr || global == nullptr) return;
    const int32_t id = Variable_FindBuiltin(name);
    if (id >= 0) {
        if (IsGlobalBuiltin(id)) Variable_SetValue(Object_AsInstance(global), id, ARRAY_INDEX_NO_INDEX, &args[1]);
        // Returns even when the name was an instance built-in and nothing was written; going on
        // would create a global member hidden behind the built-in.
        return;
    }
    // Adds the name if it is new, which is how a slot at or past SlotCount() comes about. A
    // negative answer means no slot was given, and the write is dropped.
    const int32_t slot = Variable_AddSlot(global, name);
    if (slot < 0) return;
    if (slot < global->SlotCount()) Variable_SetGlobal(slot + VARIABLE_SLOT_BASE, ARRAY_INDEX_NO_INDEX, &args[1]);
    else WriteMember(global, slot, &args[1]);
}

void F_VariableInstanceExists(RValue* result, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t target = KXGetInt32(args, 0);
    const char* name = KXGetStringOrNull(args, 1);
    bool found = false;
    if (name != nullptr) {
        // self and other go to the iterator so that it can resolve targets relative to the caller.
        // One instance that has the variable is enough, and found ends the loop before another is
        // looked at.
        for (InstanceIterator it(target, self, other); !found && it.Current() != nullptr; it.Next()) {
            CInstance* instance = it.Current();
            // Instances on their way out or switched off do not count, even if they hold the
            // variable.
            if (instance->destroyed || instance->deactivated) continue;
            found = IsSetOn(Instance_Object(instance), true, name);
        }
    }
    SetBool(result, found);
}

// The id map only: self, other and object indices are not resolved here.
CInstance* InstanceById(RValue* args) { return Instance_Find(KXGetInt32(args, 0)); }

void F_VariableInstanceGet(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    CInstance* instance = InstanceById(args);
    const char* name = KXGetStringOrNull(args, 1);
    // The tests run left to right, so an unknown id or a missing name never reaches the read and
    // answers undefined.
    const bool read = instance != nullptr && name != nullptr && ReadByName(Instance_Object(instance), true, name, result);
    SetUndefinedUnlessSet(result, read);
}

void F_VariableInstanceSet(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    CInstance* instance = InstanceById(args);
    const char* name = KXGetStringOrNull(args, 1);
    if (instance == nullptr || name == nullptr) return;
    const int32_t id = Variable_FindBuiltin(name);
    if (id >= 0) {
        Variable_SetValue(instance, id, ARRAY_INDEX_NO_INDEX, &args[2]);
        return;
    }
    // Goes to the cell directly whatever the slot number, so no slot count has to be compared
    // here. A failed Variable_AddSlot is caught inside WriteMember.
    WriteMember(Instance_Object(instance), Variable_AddSlot(Instance_Object(instance), name), &args[2]);
}

void F_VariableInstanceGetNames(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    CInstance* instance = InstanceById(args);
    // The result becomes an empty array before the instance is looked at, so an unknown id or an
    // instance without members answers an empty array and not undefined.
    RValue_Free(result);
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    result->pArray = RValueArray_Create(result);
    if (instance == nullptr || instance->map == nullptr) return;
    const MemberMap& map = *instance->map;
    int32_t count = 0;
    // Walks the whole capacity, since used entries lie scattered through the hash table. The names
    // therefore come out in table order, which need not be the order in which the variables were
    // made.
    for (int i = 0; i < map.capacity; ++i) {
        const auto& entry = map.slots[i];
        // A zero hash marks a free entry. Unset members are left out too, in line with
        // variable_instance_exists, which denies them.
        if (entry.hash == 0 || entry.value == nullptr || entry.value->Kind() == VALUE_UNSET) continue;
        // The map is keyed by bare slot, while the name lookup takes a variable id, so the base is
        // added back.
        const char* name = Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, entry.key + VARIABLE_SLOT_BASE);
        RValue text = RValue_MakeUndefined();
        RValue_SetString(&text, name != nullptr ? name : "");
        // count moves on just for names that are stored, so the skipped entries leave no gaps in
        // the array.
        RValue_ArraySetElement(result, &text, count++);
        RValue_Free(&text);
    }
}

// Clipboard.

void F_ClipboardHasText(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_ReplaceReal(result, OS_ClipboardHasText() ? 1 : 0); }

void F_ClipboardSetText(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KXGetStringOrNull(args, 0);
    // An argument without text leaves the clipboard alone and answers 0; a successful call does
    // not touch the result.
    if (text == nullptr) {
        RValue_ReplaceReal(result, 0);
        return;
    }
    OS_ClipboardSetText(text);
}

void F_ClipboardGetText(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    // Starts empty, so if the clipboard call stores nothing the script still gets a string.
    std::string text;
    OS_ClipboardGetText(&text);
    RValue_SetString(result, text.c_str());
}

// Game speed.

void F_GameSetSpeed(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const double value = KXGetReal(args, 0);
    const int32_t type = KXGetInt32(args, 1);
    if (value < 0) {
        Error_ShowMessage("game_set_speed() - game time can't run backwards", false);
        return;
    }
    // Zero is taken before the unit is looked at, because 1000000.0 / 0 would be infinite.
    // Otherwise type 0 is frames per second and type 1 is microseconds per frame: 20000 of type 1
    // sets 50. Another type changes nothing.
    if (value == 0) GameTimingSource.SetFPS(0);
    else if (type == 0) GameTimingSource.SetFPS(value);
    else if (type == 1) GameTimingSource.SetFPS(1000000.0 / value);
}

void F_GameGetSpeed(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t type = KXGetInt32(args, 0);
    // Written as a negated comparison so that a NaN rate is caught along with zero and negative
    // ones, before the division below.
    if (!(GameTimingSource.target_fps > 0)) {
        RValue_ReplaceReal(result, 0);
        return;
    }
    const double fps = GameTimingSource.GetFPS();
    // At 50 frames per second type 0 answers 50, and a different type answers 20000 microseconds.
    RValue_ReplaceReal(result, type == 0 ? fps : 1000000.0 / fps);
}

// The current_* built-in variables read the date setting's calendar.
bool CurrentDate(VariableDate* out)
{
    // std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. The
    // weekday is copied as it stands, with Sunday as 0.
    const std::tm now = Date_GetCurrentTime();
    out->year = now.tm_year + 1900;
    out->month = now.tm_mon + 1;
    out->day = now.tm_mday;
    out->weekday = now.tm_wday;
    out->hour = now.tm_hour;
    out->minute = now.tm_min;
    out->second = now.tm_sec;
    return true;
}

struct MiscRow {
    const char* name;
    BuiltinRoutine routine;
    int arg_count;
    int flag;
};

// The rows are split into three tables so that the external and date families can be registered
// between them without breaking the order.
const MiscRow kBeforeDates[] = {
    {"event_inherited", F_EventInherited, 0, 0},
    {"event_perform", F_EventPerform, 2, 0},
    {"event_user", F_EventUser, 1, 0},
    {"event_perform_object", F_EventPerformObject, 3, 0},
};

const MiscRow kAfterExternal[] = {
    {"window_handle", F_WindowHandle, 0, 0},
    {"window_device", F_WindowDevice, 0, 0},
    {"show_debug_message", F_ShowDebugMessage, 1, 0},
    {"show_debug_overlay", F_ShowDebugOverlay, 1, 0},
    {"debug_event", F_DebugEvent, 1, 0},
    {"debug_get_callstack", F_DebugGetCallstack, 0, 0},
    {"set_program_priority", F_SetProgramPriority, 1, 0},
    {"set_application_title", F_SetApplicationTitle, 1, 0},
    {"alarm_set", F_AlarmSet, 2, 0},
    {"alarm_get", F_AlarmGet, 1, 0},
    {"variable_global_exists", F_VariableGlobalExists, 1, 0},
    {"variable_global_get", F_VariableGlobalGet, 1, 0},
    {"variable_global_set", F_VariableGlobalSet, 2, 0},
    {"variable_instance_exists", F_VariableInstanceExists, 2, 0},
    {"variable_instance_get", F_VariableInstanceGet, 2, 0},
    {"variable_instance_set", F_VariableInstanceSet, 3, 0},
    {"variable_instance_get_names", F_VariableInstanceGetNames, 1, 0},
    {"clipboard_has_text", F_ClipboardHasText, 0, 0},
    {"clipboard_set_text", F_ClipboardSetText, 1, 0},
    {"clipboard_get_text", F_ClipboardGetText, 0, 0},
};

const MiscRow kAfterDates[] = {
    {"game_set_speed", F_GameSetSpeed, 2, 1},
    {"game_get_speed", F_GameGetSpeed, 1, 1},
};

}  // namespace

// Passes on the value itself and not fetched text, so an argument that is no string is not
// filtered out here.
void F_ShowDebugMessage(RValue*, CInstance*, CInstance*, int, RValue* args) { Debug_PrintMessage(&args[0]); }

void F_EventUser(RValue*, CInstance* self, CInstance* other, int, RValue* args)
{
    // Wraps rather than overflows for absurd numbers; no such event exists anyway.
    const int32_t number = static_cast<int32_t>(static_cast<int64_t>(KXGetInt32(args, 0)) + kUserEventBase);
    PerformEventOnInstance(self, other, kOtherEvent, number);
}

void F_EventInherited(RValue*, CInstance* self, CInstance* other, int, RValue*)
{
    // Starts from the object whose event is running, not from the object of the instance, so a
    // call made within a parent's event can go one step further up.
    const int32_t object_index = CurrentEvent.objectIndex;
    if (!Object_Exists(object_index)) return;
    const int32_t parent = Object_Get(object_index)->parent_index;
    // An object without a valid parent has nothing to inherit, and the call ends quietly.
    if (!Object_Exists(parent)) return;
    PerformEventGuarded(self, other, parent, CurrentEvent.type, CurrentEvent.number);
}

MiscSwitches& Misc_Switches() { return g_switches; }

void Misc_SetPriorityApplier(MiscPriorityApplier applier) { g_priority_applier = applier; }

void Misc_RegisterBuiltins()
{
    for (const MiscRow& row : kBeforeDates) Builtin_Register(row.name, row.routine, row.arg_count, row.flag);
    // Read once, at registration, so the header settings must be in place before this runs; a
    // later change does not add or remove the names.
    if (!Header_Settings().no_external_builtins) External_RegisterBuiltins();
    for (const MiscRow& row : kAfterExternal) Builtin_Register(row.name, row.routine, row.arg_count, row.flag);
    Date_RegisterBuiltins();
    for (const MiscRow& row : kAfterDates) Builtin_Register(row.name, row.routine, row.arg_count, row.flag);
    // Installs the function and not a reading of the clock, so the fields are worked out when the
    // variables ask for them.
    RunnerVariable_Services().current_date = CurrentDate;
}

void Misc_Reset()
{
    g_switches = MiscSwitches();
    g_priority_applier = nullptr;
    Date_Reset();
}
