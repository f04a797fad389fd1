/*
 * Registers the built-in script variables and routes reads and writes by variable id to a built-in
 * accessor or to an instance slot. Accessor families are added first; Variable_BuiltIn_Init then
 * looks up each table name in them and fills the name map and the records, whose index is the
 * variable's id. Get and set by id work on one instance, while the Of forms first resolve a target
 * (an object index, an instance id or TARGET_ALL) to instances and then call them. Instances and
 * objects are reached through the hooks of Script_Host, which are tested for null before use.
 */
#include "script/variables/builtin_variables.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/memory/robin_hood_map.h"
#include "script/variables/global_variables.h"
#include "script/code/script_host.h"
#include "script/code/script_object.h"
#include "script/variables/variables.h"

// The order matters: Variable_BuiltIn_Init registers from the front, so a name's position becomes
// its id. Exactly INSTANCE_BUILTIN_COUNT names have to precede the global ones, or
// Variable_FirstGlobalIndex points at the wrong name.
const char* const BuiltinVariableNames[INSTANCE_BUILTIN_COUNT + GLOBAL_BUILTIN_COUNT] = {
    // Instance variables: position, motion and state.
    "x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed", "direction", "speed", "friction",
    "gravity", "gravity_direction", "object_index", "id", "alarm", "solid", "visible", "persistent", "depth",
    "bbox_left", "bbox_right", "bbox_top", "bbox_bottom",
    // Image, path and timeline.
    "sprite_index", "image_index", "image_single", "image_number", "sprite_width", "sprite_height",
    "sprite_xoffset", "sprite_yoffset", "image_xscale", "image_yscale", "image_angle", "image_alpha", "image_blend",
    "image_speed", "mask_index", "path_index", "path_position", "path_positionprevious", "path_speed", "path_scale",
    "path_orientation", "path_endaction", "timeline_index", "timeline_position", "timeline_speed",
    "timeline_running", "timeline_loop", "async_load", "event_data", "iap_data",
    // Physics.
    "phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity", "phy_linear_velocity_x",
    "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y", "phy_angular_damping", "phy_linear_damping",
    "phy_bullet", "phy_fixed_rotation", "phy_active", "phy_mass", "phy_inertia", "phy_com_x", "phy_com_y",
    "phy_speed", "phy_dynamic", "phy_kinematic", "phy_sleeping", "phy_position_xprevious",
    "phy_position_yprevious", "phy_collision_points", "phy_collision_x", "phy_collision_y", "phy_col_normal_x",
    "phy_col_normal_y",
    // Registered with the instance variables, independent of self.
    "display_aa", "delta_time", "webgl_enabled", "layer",

    // Global variables: arguments, fixed values, room and game.
    "argument_relative", "argument", "argument0", "argument1", "argument2", "argument3", "argument4", "argument5",
    "argument6", "argument7", "argument8", "argument9", "argument10", "argument11", "argument12", "argument13",
    "argument14", "argument15", "argument_count", "debug_mode", "pointer_invalid", "pointer_null", "undefined",
    "room", "room_first", "room_last", "transition_kind", "transition_steps", "score", "lives", "health",
    "game_id", "game_guid", "game_display_name", "game_project_name", "game_save_id", "working_directory",
    "temp_directory", "program_directory", "instance_count", "instance_id", "room_width", "room_height",
    "room_caption", "room_speed", "room_persistent",
    // Backgrounds and views.
    "background_color", "background_showcolor", "background_colour", "background_showcolour",
    "background_visible", "background_foreground", "background_index", "background_x", "background_y",
    "background_width", "background_height", "background_htiled", "background_vtiled", "background_xscale",
    "background_yscale", "background_hspeed", "background_vspeed", "background_blend", "background_alpha",
    "view_enabled", "view_current", "view_visible", "view_xview", "view_yview", "view_wview", "view_hview",
    "view_xport", "view_yport", "view_wport", "view_hport", "view_angle", "view_hborder", "view_vborder",
    "view_hspeed", "view_vspeed", "view_object", "view_surface_id", "view_camera",
    // Input, captions, time, events, errors, graphics.
    "mouse_x", "mouse_y", "mouse_button", "mouse_lastbutton", "keyboard_key", "keyboard_lastkey",
    "keyboard_lastchar", "keyboard_string", "cursor_sprite", "show_score", "show_lives", "show_health",
    "caption_score", "caption_lives", "caption_health", "fps", "fps_real", "current_time", "current_year",
    "current_month", "current_day", "current_weekday", "current_hour", "current_minute", "current_second",
    "event_type", "event_number", "event_object", "event_action", "secure_mode", "error_occurred", "error_last",
    "application_surface", "font_texture_page_size",
    // The platform services' variables.
    "os_type", "os_device", "os_version", "os_browser", "browser_width", "browser_height",
};

// Lets a caller of Variable_GetBuiltinOf tell "no such instance" from a getter that answered
// false. Variable_TargetObjectName can set it too but does not clear it.
uint8_t Variable_TargetNotFound = 0;
// Runs parallel to g_variable_records: the same index describes the same variable in both.
BuiltinField Variable_BuiltinFields[BUILTIN_VARIABLE_CAPACITY];

namespace {

constexpr int kBuiltinMapCapacity = 128;
const char* const kUnknownBuiltin = "<unknown built-in variable>";
const char* const kUnknownObject = "<unknown_object>";
const char* const kUndefinedObject = "<undefined>";
// Guards the parent walk against a cycle in broken object data.
constexpr int kMaxAncestry = 100000;

// Filled from the front without gaps up to g_variable_count. Each record owns its copy of the
// name, and since the array does not move, the map's keys stay valid until free_records.
BuiltinVariable g_variable_records[BUILTIN_VARIABLE_CAPACITY];
int32_t g_variable_count = 0;
int32_t g_first_global = 0;
CRobinHoodMap<const char*, int32_t>* g_builtin_map = nullptr;  // keys point at the records' names

// Holds the caller's pointer and does not copy the rows, so they must stay in place for as long as
// the family is listed.
struct Family {
    const BuiltinAccessor* rows;
    int count;
};
std::vector<Family> g_families;

// Stands in for a name with no accessor, so that the name keeps its id and can be found; reading
// it fails and leaves the result untouched.
bool unbound_getter(CInstance*, int32_t, RValue*) { return false; }

// Families are searched in the order they were added, so the first one that lists a name wins.
// Rows without a name are skipped.
const BuiltinAccessor* find_accessor(const char* name)
{
    for (const Family& family : g_families)
        for (int i = 0; i < family.count; ++i)
            if (family.rows[i].name != nullptr && std::strcmp(family.rows[i].name, name) == 0) return &family.rows[i];
    return nullptr;
}

void free_records()
{
    // The map's keys dangle from here until the map is deleted below, so no lookup may come in
    // between. The memset leaves null names, which lets Variable_RegisterBuiltin free a record's
    // old name without checking. Accessor families are not touched.
    for (BuiltinVariable& record : g_variable_records) MM_FREE(record.name);
    std::memset(g_variable_records, 0, sizeof g_variable_records);
    std::fill(std::begin(Variable_BuiltinFields), std::end(Variable_BuiltinFields), BuiltinField{});
    g_variable_count = 0;
    g_first_global = 0;
    delete g_builtin_map;
    g_builtin_map = nullptr;
}

// Instances and objects, through the host.

bool exists(CInstance* instance) { return Variable_InstanceExists(instance); }

bool is_live(CInstance* instance)
{
    const ScriptHost& host = Script_Host();
    // Without the deactivation hook, an instance that exists counts as live.
    return exists(instance) && !(host.instanceDeactivated && host.instanceDeactivated(instance));
}

int32_t object_index_of(CInstance* instance)
{
    const ScriptHost& host = Script_Host();
    return host.instanceObjectIndex ? host.instanceObjectIndex(instance) : -1;
}

const char* object_name(int32_t index)
{
    const ScriptHost& host = Script_Host();
    return host.objectName ? host.objectName(index) : nullptr;
}

// With `ancestry`, an instance also matches through its object's parents: if object 7 has parent
// 4, target 4 fails for 7, then succeeds one step up. An index of -1, as given without a host
// hook, matches no object.
bool matches(CInstance* instance, int32_t objectIndex, bool ancestry)
{
    int32_t index = object_index_of(instance);
    if (!ancestry) return index == objectIndex;
    const ScriptHost& host = Script_Host();
    for (int steps = 0; index >= 0 && steps < kMaxAncestry; ++steps) {
        if (index == objectIndex) return true;
        if (host.objectParent == nullptr) break;
        index = host.objectParent(index);
    }
    return false;
}

InstanceQueue queue(InstanceQueue (*source)())
{
    return source != nullptr ? source() : InstanceQueue();
}

enum class QueueMatch { None, Exact, Ancestry };

// Visits the live instances a target names, in the order of the target
// forms: the room's list for -3; the object's own list, then the
// object-change queue, then (when asked) the activation queue for an object
// index; the instance for an id (only destroyed ones are skipped). The
// visitor answers false to stop. Answers false for a target that names no
// instance set.
template <typename Visit>
bool for_each_target(int32_t target, QueueMatch changeMatch, QueueMatch activationMatch, Visit visit)
{
    const ScriptHost& host = Script_Host();
    if (target == TARGET_ALL) {
        if (host.roomFirst == nullptr || host.roomNext == nullptr) return true;
        // The next instance is asked for after the visitor has returned, so a visitor must leave
        // the current one usable as a position in the list. The object list below works the same
        // way.
        for (CInstance* i = host.roomFirst(); i != nullptr; i = host.roomNext(i))
            if (is_live(i) && !visit(i)) return true;
        return true;
    }
    if (target >= 0 && target < INSTANCE_ID_BASE) {
        if (host.objectFirst != nullptr && host.objectNext != nullptr) {
            for (CInstance* i = host.objectFirst(target); i != nullptr; i = host.objectNext(target, i))
                if (is_live(i) && !visit(i)) return true;
        }
        const struct {
            InstanceQueue (*source)();
            QueueMatch match;
        } queues[] = {{host.objectChangeQueue, changeMatch}, {host.activationQueue, activationMatch}};
        for (const auto& q : queues) {
            if (q.match == QueueMatch::None) continue;
            // The queue's count is copied once, so entries that a visitor appends are not visited
            // in this pass.
            const InstanceQueue items = queue(q.source);
            for (int32_t n = 0; n < items.count; ++n) {
                CInstance* i = items.items[n];
                if (is_live(i) && matches(i, target, q.match == QueueMatch::Ancestry) && !visit(i)) return true;
            }
        }
        return true;
    }
    if (target >= INSTANCE_ID_BASE) {
        // A missing instance still answers true, because the target form itself is valid; callers
        // that care keep their own record of whether the visitor ran. A deactivated instance is
        // visited here, unlike in the forms above.
        if (CInstance* i = Variable_InstanceOfId(target)) visit(i);
        return true;
    }
    return false;
}

// The visitor stops the walk at once, so the result is the first instance in the order of
// for_each_target, or null. `match` applies to both queues.
CInstance* first_of(int32_t target, QueueMatch match)
{
    CInstance* found = nullptr;
    for_each_target(target, match, match, [&](CInstance* i) {
        found = i;
        return false;
    });
    return found;
}

// A variable's write: the value (or one element), the attribute bits as a
// write leaves them (a struct saved as JSON must list what self set).
void assign(RValue* slot, RValue* value, int32_t arrayIndex)
{
    // Worked out before the write, since RValue_ArraySet may change the flags. Afterwards just the
    // attribute bits are put back; the rest of the word belongs to the new value.
    const uint32_t attributes = RValue_AttributesAfterWrite(*slot);
    RValue_ArraySet(slot, value, arrayIndex);
    slot->flags = (slot->flags & ~ATTRIBUTE_MASK) | attributes;
}

}  // namespace

void Variable_AddAccessorFamily(const BuiltinAccessor* rows, int count)
{
    if (rows == nullptr || count <= 0) return;
    // The same table may be offered repeatedly; it is recognised by its address, not by its
    // contents. A family added after Variable_BuiltIn_Init has no effect until that runs again.
    for (const Family& family : g_families)
        if (family.rows == rows) return;
    g_families.push_back({rows, count});
}

void Variable_ClearAccessorFamilies()
{
    // Variables already registered keep working, because their records hold copies of the getter
    // and setter pointers.
    g_families.clear();
    g_families.shrink_to_fit();
}

void Variable_BuiltIn_Init()
{
    // Starts from an empty table, so repeated calls give the same ids again. Anything registered
    // by hand before this call is dropped and has to be registered afterwards.
    free_records();
    g_builtin_map = new CRobinHoodMap<const char*, int32_t>(kBuiltinMapCapacity);
    for (int32_t i = 0; i < INSTANCE_BUILTIN_COUNT + GLOBAL_BUILTIN_COUNT; ++i) {
        if (i == INSTANCE_BUILTIN_COUNT) g_first_global = g_variable_count;
        const char* name = BuiltinVariableNames[i];
        const BuiltinAccessor* accessor = find_accessor(name);
        // A row without a getter is treated like no row at all, even if it has a setter: the
        // variable then cannot be read or written.
        if (accessor != nullptr && accessor->getter != nullptr)
            Variable_RegisterBuiltin(name, accessor->getter, accessor->setter, accessor->field);
        else Variable_RegisterBuiltin(name, unbound_getter, nullptr);
    }
}

void Variable_RegisterBuiltin(const char* name, BuiltinGetter getter, BuiltinSetter setter, BuiltinField field)
{
    // Checked before anything is written, so a full table keeps its contents and the new variable
    // gets no id.
    if (g_variable_count == BUILTIN_VARIABLE_CAPACITY) {
        const ScriptHost& host = Script_Host();
        if (host.messageBox) host.messageBox("INTERNAL ERROR: Adding too many variables");
        return;
    }
    if (name == nullptr || getter == nullptr) return;
    // Allows registration without a preceding Variable_BuiltIn_Init.
    if (g_builtin_map == nullptr) g_builtin_map = new CRobinHoodMap<const char*, int32_t>(kBuiltinMapCapacity);
    BuiltinVariable& record = g_variable_records[g_variable_count];
    MM_FREE(record.name);
    const size_t length = std::strlen(name);
    record.name = static_cast<char*>(MM_ALLOC(length + 1));
    std::memcpy(record.name, name, length + 1);
    record.getter = getter;
    record.setter = setter;
    record.canSet = setter != nullptr;
    Variable_BuiltinFields[g_variable_count] = field;
    // The key has to be the record's own copy: the map keeps the pointer, and the caller's string
    // may not live as long.
    g_builtin_map->Insert(record.name, g_variable_count);
    ++g_variable_count;
}

int32_t Variable_FindBuiltin(const char* name)
{
    if (name == nullptr || g_builtin_map == nullptr) return -1;
    const int32_t* index = g_builtin_map->Find(name);
    return index != nullptr ? *index : -1;
}

// Gives a fixed text for an unknown index, never null. A registered name belongs to its record and
// goes away with the next Init or Free.
const char* Variable_GetBuiltinName(int32_t index)
{
    if (index < 0 || index >= g_variable_count) return kUnknownBuiltin;
    return g_variable_records[index].name;
}

int32_t Variable_BuiltinCount() { return g_variable_count; }
int32_t Variable_FirstGlobalIndex() { return g_first_global; }

const BuiltinVariable* Variable_GetBuiltin(int32_t index)
{
    return index >= 0 && index < g_variable_count ? &g_variable_records[index] : nullptr;
}

// A cell away from its home slot, or one the object decides about.
RValue* Variable_ProbedSlot(CInstance* self, int32_t slot)
{
    if (self == nullptr) return nullptr;
    CInstanceBase* object = Instance_Object(self);
    // The object is asked first, and its cell wins over the plain slot; the bounds check guards
    // just the direct access that follows.
    if (RValue* cell = Object_MemberCell(object, slot)) return cell;
    if (slot < 0 || slot >= object->SlotCount()) return nullptr;
    return object->GetSlot(slot);
}

namespace {

// The object runtime's member 1 (an array's element store) has no name: a
// reference that names it anyway was made by hand, and finds nothing.
bool runtime_own_member(int32_t id)
{
    // Covers the reserved ids above VARIABLE_SLOT_BASE but not the base itself, which stays an
    // ordinary slot here. With the object runtime off, no id is held back.
    return id > VARIABLE_SLOT_BASE && id < VARIABLE_SLOT_BASE + VARIABLE_RESERVED_MEMBERS && ObjectRuntime_IsOn();
}

}  // namespace

// The id decides the route: below g_variable_count it is a built-in, from VARIABLE_SLOT_BASE up it
// is slot id - VARIABLE_SLOT_BASE, so base + 5 is slot 5. Ids in between, and negative ones,
// answer false and leave `out` alone.
bool Variable_GetValue(CInstance* self, int32_t id, int32_t arrayIndex, RValue* out)
{
    if (id >= 0 && id < g_variable_count) return g_variable_records[id].getter(Instance_Checked(self), arrayIndex, out);
    if (id < VARIABLE_SLOT_BASE || runtime_own_member(id)) return false;
    RValue* slot = Variable_InstanceSlot(self, id - VARIABLE_SLOT_BASE);
    return slot != nullptr && RValue_ArrayGet(out, slot, arrayIndex);
}

bool Variable_SetValue(CInstance* self, int32_t id, int32_t arrayIndex, RValue* value)
{
    if (id >= 0 && id < g_variable_count) {
        const BuiltinVariable& record = g_variable_records[id];
        // A read-only variable has a null setter, so this test must come before the call. The
        // caller sees the same false as for an unknown id.
        if (!record.canSet) return false;
        return record.setter(Instance_Checked(self), arrayIndex, value);
    }
    if (id < VARIABLE_SLOT_BASE || runtime_own_member(id)) return false;
    RValue* slot = Variable_InstanceSlot(self, id - VARIABLE_SLOT_BASE);
    if (slot == nullptr) return false;
    assign(slot, value, arrayIndex);
    return true;
}

// Reads from one instance, the first that matches, even when the target names many. The write
// below differs in that it goes to each of them.
bool Variable_GetBuiltinOf(int32_t target, int32_t id, int32_t arrayIndex, RValue* out)
{
    Variable_TargetNotFound = 0;
    CInstance* instance = first_of(target, QueueMatch::Ancestry);
    if (instance == nullptr) {
        Variable_TargetNotFound = 1;
        return false;
    }
    return Variable_GetValue(instance, id, arrayIndex, out);
}

bool Variable_SetBuiltinOf(int32_t target, int32_t id, int32_t arrayIndex, RValue* value)
{
    bool answer = false;
    bool found = false;
    // The visitor goes on after a failed write, so `answer` is the result of the last instance
    // visited, not a summary of all of them.
    const bool known = for_each_target(target, QueueMatch::Ancestry, QueueMatch::Ancestry, [&](CInstance* i) {
        found = true;
        answer = Variable_SetValue(i, id, arrayIndex, value);
        return true;
    });
    // A target that names no instance set gives false without an error. The fatal error is kept
    // for a valid form that matched no instance.
    if (!known || found) return answer;
    if (target >= 0 && target < INSTANCE_ID_BASE) {
        const char* name = object_name(target);
        // The name is replaced when null because printf-style %s must not be given a null pointer.
        Error_Fatal("Unable to find any instance for object index '%d' name '%s'", target, name ? name : "(null)");
    } else {
        Error_Fatal("Unable to find any instance for object index '%d'", target);
    }
    return false;
}

// Object indices and negative targets are refused before the host is asked. Deactivated instances
// are returned; for_each_target depends on that for ids.
CInstance* Variable_InstanceOfId(int32_t target)
{
    if (target < INSTANCE_ID_BASE) return nullptr;
    CInstance* i = Variable_FindInstance(target);
    return exists(i) ? i : nullptr;
}

// Passes on the host's answer without an existence check, which Variable_InstanceOfId adds on top.
CInstance* Variable_FindInstance(int32_t id)
{
    const ScriptHost& host = Script_Host();
    return host.findInstance ? host.findInstance(id) : nullptr;
}

// Looks at the object's own list alone. An instance still waiting in the object-change or
// activation queue is not found here, though first_of can find it.
CInstance* Variable_FirstOfObject(int32_t object)
{
    const ScriptHost& host = Script_Host();
    if (object < 0 || object >= INSTANCE_ID_BASE || host.objectFirst == nullptr || host.objectNext == nullptr) return nullptr;
    for (CInstance* i = host.objectFirst(object); i != nullptr; i = host.objectNext(object, i))
        if (is_live(i)) return i;
    return nullptr;
}

const char* Variable_TargetObjectName(int32_t target)
{
    if (target == TARGET_ALL) {
        // The match value plays no part here: the room walk returns before the queues are reached.
        CInstance* first = first_of(TARGET_ALL, QueueMatch::None);
        if (first == nullptr) {
            Variable_TargetNotFound = 1;
            return kUnknownObject;
        }
        const char* name = object_name(object_index_of(first));
        return name ? name : kUndefinedObject;
    }
    if (target >= 0 && target < INSTANCE_ID_BASE) {
        const char* name = object_name(target);
        return name ? name : kUndefinedObject;
    }
    if (target >= INSTANCE_ID_BASE) {
        const ScriptHost& host = Script_Host();
        CInstance* instance = host.findInstance ? host.findInstance(target) : nullptr;
        // An instance id is named after its instance's object, so the instance has to exist first;
        // otherwise the answer is the unknown-object text. Here that case does not set
        // Variable_TargetNotFound.
        if (exists(instance)) {
            const char* name = object_name(object_index_of(instance));
            return name ? name : kUndefinedObject;
        }
    }
    return kUnknownObject;
}

// Accessor families stay listed, so a later Variable_BuiltIn_Init can bind the names again.
// Dropping them takes Variable_ClearAccessorFamilies.
void Variable_BuiltIn_Free()
{
    free_records();
    Variable_TargetNotFound = 0;
    Variable_FreeGlobalFlags();
}
