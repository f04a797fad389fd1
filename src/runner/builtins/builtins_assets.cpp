// Rows with a missing asset do nothing unless the table says otherwise;
// inquiries answer -1 (or 0 for flags) for one.
#include "runner/builtins/builtins_assets.h"

#include <cstring>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "core/values/value_predicates.h"
#include "lang/objects/function_call.h"
#include "runner/instances/event_type.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/object_lists.h"
#include "runner/paths/path.h"
#include "runner/events/timeline.h"
#include "script/builtins/builtin_registry.h"
#include "script/builtins/constants.h"
#include "script/code/script.h"
#include "script/code/script_host.h"

namespace {

// Every handler gets the same parameter list, so each one, template instances included, can stand
// in the routine column of kRows. The parameters are marked maybe_unused because a handler touches
// only those it needs. A handler that returns without writing result leaves it as the caller
// passed it in.
#define ASSET_BUILTIN(name)                                                                                     \
    void name([[maybe_unused]] RValue* result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

using namespace builtin_args;
void SetBool(RValue* result, bool b) { RValue_SetReal(result, b ? 1.0 : 0.0); }
// Reporting does not end a handler; those that must stop afterwards return by themselves.
void Report(const char* message) { Error_ReportRuntime(message, false); }

// ---- Paths --------------------------------------------------------------------------

CPath* PathArg(RValue* args) { return Path_Get(I(args, 0)); }

ASSET_BUILTIN(f_path_exists) { SetBool(result, Path_Exists(I(args, 0))); }
ASSET_BUILTIN(f_path_get_name) { RValue_SetString(result, Path_GetName(I(args, 0))); }

// The getter is a template argument, so each instance is a separate plain function the table can
// point to. The small wrappers below turn the results of the CPath getters into double, which lets
// one pointer type fit all four.
template <double (*Get)(const CPath&)>
ASSET_BUILTIN(path_number)
{
    const CPath* p = PathArg(args);
    RValue_SetReal(result, p ? Get(*p) : -1.0);
}
double Length(const CPath& p) { return p.GetLength(); }
double Kind(const CPath& p) { return p.GetKind(); }
double Precision(const CPath& p) { return p.GetPrecision(); }
double Number(const CPath& p) { return p.GetCount(); }

// Scales the path's own time by the second argument: a GetTime of 0.5 and an argument of 40 answer
// 20.
ASSET_BUILTIN(f_path_get_time)
{
    const CPath* p = PathArg(args);
    RValue_SetReal(result, p ? double(p->GetTime()) * KXGetReal(args, 1) : -1.0);
}

// A missing path answers 0, just like an open one; path_exists tells the two apart.
ASSET_BUILTIN(f_path_get_closed)
{
    const CPath* p = PathArg(args);
    SetBool(result, p && p->GetClosed());
}

// The member pointer picks x, y or speed of the point. The point number goes to GetPoint as given,
// so what happens outside the range is decided there.
template <float PathPoint::*Field>
ASSET_BUILTIN(path_point_field)
{
    const CPath* p = PathArg(args);
    RValue_SetReal(result, p ? double(p->GetPoint(I(args, 1)).*Field) : -1.0);
}

// The path's point at fraction t; -1 without a path.
template <float (CPath::*Part)(double) const>
ASSET_BUILTIN(path_position_part)
{
    const CPath* p = PathArg(args);
    RValue_SetReal(result, p ? double((p->*Part)(KXGetReal(args, 1))) : -1.0);
}

ASSET_BUILTIN(f_path_set_kind)
{
    if (CPath* p = PathArg(args)) p->SetKind(I(args, 1));
}
ASSET_BUILTIN(f_path_set_closed)
{
    if (CPath* p = PathArg(args)) p->SetClosed(KXGetBool(args, 1));
}
ASSET_BUILTIN(f_path_set_precision)
{
    if (CPath* p = PathArg(args)) p->SetPrecision(I(args, 1));
}
ASSET_BUILTIN(f_path_add) { RValue_SetReal(result, Path_Add()); }

// A missing source answers 0 after the report, not the -1 that the path inquiries use.
ASSET_BUILTIN(f_path_duplicate)
{
    const int32_t index = I(args, 0);
    if (!Path_Exists(index)) {
        Report("Trying to duplicate non-existing path.");
        RValue_SetReal(result, 0);
        return;
    }
    RValue_SetReal(result, Path_Duplicate(index));
}

// Existence is not tested here; the report depends on what Path_Assign returns, and result is not
// written either way.
ASSET_BUILTIN(f_path_assign)
{
    if (!Path_Assign(I(args, 0), I(args, 1))) Report("Error assigning a path.");
}

// The target is looked up first, so when both paths are missing only the first message appears.
// Both arguments may name the same path, and Append then gets its own object as the source.
ASSET_BUILTIN(f_path_append)
{
    CPath* target = PathArg(args);
    if (target == nullptr) {
        Report("Appending to non-existing path.");
        return;
    }
    const CPath* source = Path_Get(I(args, 1));
    if (source == nullptr) {
        Report("Appending a non-existing path.");
        return;
    }
    target->Append(*source);
}

ASSET_BUILTIN(f_path_delete)
{
    const bool deleted = Path_Delete(I(args, 0));
    if (!deleted) Report("Trying to delete non-existing path.");
    SetBool(result, deleted);
}

ASSET_BUILTIN(f_path_add_point)
{
    if (CPath* p = PathArg(args)) p->AddPoint(F(args, 1), F(args, 2), F(args, 3));
}
ASSET_BUILTIN(f_path_insert_point)
{
    if (CPath* p = PathArg(args)) p->InsertPoint(I(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
ASSET_BUILTIN(f_path_change_point)
{
    if (CPath* p = PathArg(args)) p->ChangePoint(I(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
ASSET_BUILTIN(f_path_delete_point)
{
    if (CPath* p = PathArg(args)) p->DeletePoint(I(args, 1));
}

// Serves the changes that need nothing but the path: clear, reverse, mirror and flip differ only
// in the member function given here.
template <void (CPath::*Change)()>
ASSET_BUILTIN(path_change)
{
    if (CPath* p = PathArg(args)) (p->*Change)();
}
ASSET_BUILTIN(f_path_rotate)
{
    if (CPath* p = PathArg(args)) p->Rotate(F(args, 1));
}
ASSET_BUILTIN(f_path_rescale)
{
    if (CPath* p = PathArg(args)) p->Scale(F(args, 1), F(args, 2));
}
ASSET_BUILTIN(f_path_shift)
{
    if (CPath* p = PathArg(args)) p->Shift(F(args, 1), F(args, 2));
}

// ---- Scripts ------------------------------------------------------------------------

ASSET_BUILTIN(f_script_exists) { SetBool(result, Script_Exists(I(args, 0))); }
ASSET_BUILTIN(f_script_get_name) { RValue_SetString(result, Script_GetName(I(args, 0))); }
// Script_Get is called only for an index that exists; any other answers an empty string.
ASSET_BUILTIN(f_script_get_text)
{
    const CScript* s = Script_Exists(I(args, 0)) ? Script_Get(I(args, 0)) : nullptr;
    RValue_SetString(result, s ? s->GetText().c_str() : "");
}

// ---- Time lines ---------------------------------------------------------------------

CTimeLine* TimeLineArg(RValue* args) { return TimeLine_Get(I(args, 0)); }

ASSET_BUILTIN(f_timeline_exists) { SetBool(result, TimeLine_Exists(I(args, 0))); }
ASSET_BUILTIN(f_timeline_get_name) { RValue_SetString(result, TimeLine_GetName(I(args, 0))); }
ASSET_BUILTIN(f_timeline_add) { RValue_SetReal(result, TimeLine_Add()); }
ASSET_BUILTIN(f_timeline_delete)
{
    const bool deleted = TimeLine_Delete(I(args, 0));
    if (!deleted) Report("Trying to delete non-existing timeline.");
    SetBool(result, deleted);
}
ASSET_BUILTIN(f_timeline_moment_clear)
{
    if (CTimeLine* t = TimeLineArg(args)) t->DeleteMoment(I(args, 1));
}
ASSET_BUILTIN(f_timeline_clear)
{
    if (CTimeLine* t = TimeLineArg(args)) t->Clear();
}
ASSET_BUILTIN(f_timeline_moment_add) { ErrorConsole->Output("timeline_moment_add :: deprecated function\n"); }
ASSET_BUILTIN(f_timeline_moment_add_script)
{
    CTimeLine* t = TimeLineArg(args);
    if (t == nullptr) return;
    // Setting comes first and adding is only the fallback when SetMomentScript returns false, so
    // one call never does both with success.
    const int32_t time = I(args, 1), script = I(args, 2);
    if (!t->SetMomentScript(time, script)) t->AddMomentScript(time, script);
}
ASSET_BUILTIN(f_timeline_size)
{
    const CTimeLine* t = TimeLineArg(args);
    RValue_SetReal(result, t ? t->GetMomentCount() : -1);
}
// Takes the time of the last entry as the maximum, which holds only while the moments are kept in
// ascending order of time. With 3 moments it asks for index 2; with none it asks for index -1 and
// passes on what GetMomentTime returns for that.
ASSET_BUILTIN(f_timeline_max_moment)
{
    const CTimeLine* t = TimeLineArg(args);
    RValue_SetReal(result, t ? t->GetMomentTime(t->GetMomentCount() - 1) : -1);
}

// ---- Objects ------------------------------------------------------------------------

CObject* ObjectArg(RValue* args) { return Object_Get(I(args, 0)); }

ASSET_BUILTIN(f_object_exists) { SetBool(result, Object_Exists(I(args, 0))); }
ASSET_BUILTIN(f_object_get_name) { RValue_SetString(result, Object_GetName(I(args, 0))); }

// The -1 for a missing object is also what object_get_parent gives for an object whose parent was
// removed with object_set_parent.
template <int32_t CObject::*Field>
ASSET_BUILTIN(object_int)
{
    const CObject* o = ObjectArg(args);
    RValue_SetReal(result, o ? o->*Field : -1);
}

template <int32_t Bit>
ASSET_BUILTIN(object_flag)
{
    const CObject* o = ObjectArg(args);
    SetBool(result, o && (o->flags & Bit) != 0);
}

// Physics is a member of its own and not a bit in flags, so object_flag cannot serve it.
ASSET_BUILTIN(f_object_get_physics)
{
    const CObject* o = ObjectArg(args);
    SetBool(result, o && o->physics);
}

ASSET_BUILTIN(f_object_is_ancestor)
{
    CObject* o = ObjectArg(args);
    SetBool(result, o && o->InheritsFrom(I(args, 1)));
}

// Stores the number as given, without checking that such a sprite or mask exists, and does not
// rebuild the object tables as a change of parent does.
template <int32_t CObject::*Field>
ASSET_BUILTIN(object_set_int)
{
    if (CObject* o = ObjectArg(args)) o->*Field = I(args, 1);
}

template <int32_t Bit>
ASSET_BUILTIN(object_set_flag)
{
    CObject* o = ObjectArg(args);
    if (o == nullptr) return;
    // Only Bit changes and the other flags keep their state. With flags 5 and a Bit of 4, true
    // leaves 5 and false gives 1.
    if (KXGetBool(args, 1)) o->flags |= Bit;
    else o->flags &= ~Bit;
}

// Links an object to a new parent or detaches it. Every refusal returns before a field is written,
// so the old parent stays in place; an unknown object or an object named as its own parent is
// passed over without a report.
ASSET_BUILTIN(f_object_set_parent)
{
    const int32_t index = I(args, 0), parent = I(args, 1);
    CObject* o = Object_Get(index);
    if (o == nullptr || index == parent) return;
    // Any negative parent means none. The link is held twice, as index and as pointer, so both are
    // cleared together.
    if (parent < 0) {
        o->parent_index = -1;
        o->parent = nullptr;
    } else {
        CObject* p = Object_Get(parent);
        if (p == nullptr) {
            Report("Setting a non-existing parent.");
            return;
        }
        // The new parent must not already descend from this object, or a walk up the parents would
        // never end. If object 3 has parent 1, then object_set_parent(1, 3) finds that 3 inherits
        // from 1 and is refused.
        if (p->InheritsFrom(index)) {
            Report("Creating a cycle in the parent relation.");
            return;
        }
        o->parent_index = parent;
        if (parent < 1000000) o->parent = p;
    }
    // Reached after detaching and after a new link alike. The change is announced first and the
    // event lists are rebuilt next, since a different parent can change which events an object
    // inherits.
    Object_TablesChanged();
    Object_RebuildEventLists();
}

ASSET_BUILTIN(f_object_add) { RValue_SetReal(result, Object_Add()); }
ASSET_BUILTIN(f_object_delete)
{
    const int32_t index = I(args, 0);
    if (!Object_Exists(index)) {
        Report("Trying to delete non-existing object.");
        RValue_SetReal(result, 0);
        return;
    }
    Object_Delete(index);
    RValue_SetReal(result, 1);
}

ASSET_BUILTIN(f_object_event_clear)
{
    CObject* o = ObjectArg(args);
    const int32_t type = I(args, 1), number = I(args, 2);
    // The type must be proven in range before it indexes o->events on the next line; the upper
    // limit of number depends on that type and is checked after it.
    if (o == nullptr || type < 0 || type >= EVENT_TYPE_COUNT || number < 0) return;
    CObject::EventArray& events = o->events[type];
    // An empty slot returns here too, so clearing the same event twice neither deletes twice nor
    // rebuilds the lists again.
    if (number >= events.count || events.events[number] == nullptr) return;
    delete events.events[number];
    // The slot is emptied but count stays, so the other events keep their numbers: clearing number
    // 2 of 4 leaves 4 slots with the third one null. Without the null the array would keep a
    // pointer to the deleted event.
    events.events[number] = nullptr;
    Object_TablesChanged();
    Object_RebuildEventLists();
}

// Writes the notice and nothing more; neither the arguments nor result are touched.
ASSET_BUILTIN(f_object_event_add) { ErrorConsole->Output("object_event_add :: deprecated function\n"); }

// ---- Assets -------------------------------------------------------------------------

ASSET_BUILTIN(f_asset_get_index)
{
    const char* name = KXGetString(args, 0);
    RValue value = RValue_MakeReal(-1.0);
    // The name is looked up as a script constant and the outcome of the call is not tested. An
    // unknown name therefore answers -1 only because value was preset and the lookup leaves it
    // alone.
    Code_Constant_Resolve(name, &value);
    // The old content of result is released before it is overwritten. The assignment hands value
    // over, so value must not be freed afterwards.
    RValue_Free(result);
    *result = value;
}

ASSET_BUILTIN(f_asset_get_type)
{
    struct Kind {
        AssetKind kind;
        int32_t type;
    };
    // The order decides when several kinds share a name, because the search stops at the first
    // hit. A sprite and a room of the same name answer 1, as Sprite comes before Room. Both sound
    // kinds answer 2, so a script cannot tell them apart by this number.
    static constexpr Kind kOrder[] = {
        {AssetKind::Object, 0}, {AssetKind::Sprite, 1},   {AssetKind::LegacySound, 2}, {AssetKind::Sound, 2},
        {AssetKind::Background, 4}, {AssetKind::Path, 5}, {AssetKind::Font, 7},        {AssetKind::TimeLine, 8},
        {AssetKind::Script, 6}, {AssetKind::Room, 3},     {AssetKind::Shader, 10},
    };
    const char* name = KXGetString(args, 0);
    int32_t type = -1;
    for (const Kind& k : kOrder) {
        // The host may leave a finder null. Scripts then fall back to Script_Find, while any other
        // kind counts as not found and the search goes on.
        const auto find = Script_Host().findAsset[static_cast<int>(k.kind)];
        const int32_t index = find != nullptr ? find(name != nullptr ? name : "")
                              : k.kind == AssetKind::Script ? Script_Find(name != nullptr ? name : "")
                                                            : -1;
        // Index 0 is a valid asset, so only negative results count as a miss. If every kind
        // misses, type keeps its -1.
        if (index >= 0) {
            type = k.type;
            break;
        }
    }
    RValue_SetReal(result, type);
}

struct Row {
    const char* name;
    BuiltinRoutine routine;
    // Must cover the highest argument the routine reads, since the handlers index args without
    // checking argc: path_insert_point reads args 0 to 4 and so has 5. Only script_execute uses
    // BuiltinArgs, and its routine looks at argc itself.
    int argc;
    int generation;  // 0 every game, 1 first-generation data only
};

constexpr int kFirstGeneration = 1;

// Several names may share a routine, as path_name and path_get_name do, so a change to such a
// handler affects both spellings.
const Row kRows[] = {
    {"path_exists", f_path_exists, 1, 0},
    {"path_get_name", f_path_get_name, 1, 0},
    {"path_name", f_path_get_name, 1, 0},
    {"path_get_length", path_number<Length>, 1, 0},
    {"path_get_time", f_path_get_time, 2, 0},
    {"path_get_kind", path_number<Kind>, 1, 0},
    {"path_get_closed", f_path_get_closed, 1, 0},
    {"path_get_precision", path_number<Precision>, 1, 0},
    {"path_get_number", path_number<Number>, 1, 0},
    {"path_get_point_x", path_point_field<&PathPoint::x>, 2, 0},
    {"path_get_point_y", path_point_field<&PathPoint::y>, 2, 0},
    {"path_get_point_speed", path_point_field<&PathPoint::speed>, 2, 0},
    {"path_get_x", path_position_part<&CPath::GetX>, 2, 0},
    {"path_get_y", path_position_part<&CPath::GetY>, 2, 0},
    {"path_get_speed", path_position_part<&CPath::GetSpeed>, 2, 0},
    {"path_set_kind", f_path_set_kind, 2, 0},
    {"path_set_closed", f_path_set_closed, 2, 0},
    {"path_set_precision", f_path_set_precision, 2, 0},
    {"path_add", f_path_add, 0, 0},
    {"path_duplicate", f_path_duplicate, 1, 0},
    {"path_assign", f_path_assign, 2, 0},
    {"path_append", f_path_append, 2, 0},
    {"path_delete", f_path_delete, 1, 0},
    {"path_add_point", f_path_add_point, 4, 0},
    {"path_insert_point", f_path_insert_point, 5, 0},
    {"path_change_point", f_path_change_point, 5, 0},
    {"path_delete_point", f_path_delete_point, 2, 0},
    {"path_clear_points", path_change<&CPath::Clear>, 1, 0},
    {"path_reverse", path_change<&CPath::Reverse>, 1, 0},
    {"path_mirror", path_change<&CPath::Mirror>, 1, 0},
    {"path_flip", path_change<&CPath::Flip>, 1, 0},
    {"path_rotate", f_path_rotate, 2, 0},
    {"path_rescale", f_path_rescale, 3, 0},
    {"path_shift", f_path_shift, 3, 0},
    {"script_exists", f_script_exists, 1, 0},
    {"script_get_name", f_script_get_name, 1, 0},
    {"script_name", f_script_get_name, 1, 0},
    {"script_get_text", f_script_get_text, 1, 0},
    {"script_execute", F_ScriptExecute, BuiltinArgs(1), 0},
    {"timeline_exists", f_timeline_exists, 1, 0},
    {"timeline_get_name", f_timeline_get_name, 1, 0},
    {"timeline_name", f_timeline_get_name, 1, 0},
    {"timeline_add", f_timeline_add, 0, 0},
    {"timeline_delete", f_timeline_delete, 1, 0},
    {"timeline_moment_clear", f_timeline_moment_clear, 2, 0},
    {"timeline_clear", f_timeline_clear, 1, 0},
    {"timeline_moment_add", f_timeline_moment_add, 3, 0},
    {"timeline_moment_add_script", f_timeline_moment_add_script, 3, 0},
    {"timeline_size", f_timeline_size, 1, 0},
    {"timeline_max_moment", f_timeline_max_moment, 1, 0},
    {"object_exists", f_object_exists, 1, 0},
    {"object_get_name", f_object_get_name, 1, 0},
    {"object_name", f_object_get_name, 1, 0},
    {"object_get_sprite", object_int<&CObject::sprite>, 1, 0},
    {"object_get_mask", object_int<&CObject::mask>, 1, 0},
    {"object_get_parent", object_int<&CObject::parent_index>, 1, 0},
    {"object_get_depth", object_int<&CObject::depth>, 1, kFirstGeneration},
    {"object_get_solid", object_flag<OBJECT_SOLID>, 1, 0},
    {"object_get_visible", object_flag<OBJECT_VISIBLE>, 1, 0},
    {"object_get_persistent", object_flag<OBJECT_PERSISTENT>, 1, 0},
    {"object_get_physics", f_object_get_physics, 1, 0},
    {"object_is_ancestor", f_object_is_ancestor, 2, 0},
    {"object_set_sprite", object_set_int<&CObject::sprite>, 2, 0},
    {"object_set_mask", object_set_int<&CObject::mask>, 2, 0},
    {"object_set_depth", object_set_int<&CObject::depth>, 2, kFirstGeneration},
    {"object_set_solid", object_set_flag<OBJECT_SOLID>, 2, 0},
    {"object_set_visible", object_set_flag<OBJECT_VISIBLE>, 2, 0},
    {"object_set_persistent", object_set_flag<OBJECT_PERSISTENT>, 2, 0},
    {"object_set_collisions", object_set_flag<OBJECT_COLLISIONS>, 2, 0},
    {"object_set_parent", f_object_set_parent, 2, 0},
    {"object_add", f_object_add, 0, 0},
    {"object_delete", f_object_delete, 1, 0},
    {"object_event_clear", f_object_event_clear, 3, 0},
    {"object_event_add", f_object_event_add, 4, 0},
    {"asset_get_index", f_asset_get_index, 1, 0},
    {"asset_get_type", f_asset_get_type, 1, 0},
};

}  // namespace

// Runs either a method value or a script given by index, with the remaining arguments passed on.
// When there is no argument or no such script, result is left untouched.
void F_ScriptExecute(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1) return;
    // The kind is tested before pObj is read, because pObj means something only in an object
    // value. Without the header flag, even a method value goes on to the index conversion below.
    if ((Header_Settings().info_flags & 0x8000u) != 0 && args[0].Kind() == VALUE_OBJECT &&
        JS_IsMethod(args[0].pObj)) {
        JS_CallMethodValue(self, result, &args[0], argc - 1, args + 1);
        return;
    }
    const int32_t index = KXGetInt32(args, 0);
    if (!Script_Exists(index)) {
        Report("Trying to execute non-existing script.");
        return;
    }
    constexpr int kMaxArguments = 15;
    // The first argument is the script itself and is not counted. An argc of 4 passes 3 values; an
    // argc of 20 would pass 19 but is cut to 15, and the rest are dropped silently.
    const int count = argc - 1 < kMaxArguments ? argc - 1 : kMaxArguments;
    RValue copies[kMaxArguments + 1];
    // Every slot needs a valid value before use, as the loop at the end frees all 16 whether an
    // argument was copied in or not.
    for (RValue& v : copies) RValue_SetUndefined(v);
    // The script gets copies, shifted down by one so that args[1] becomes its first argument. What
    // it assigns to its argument slots does not replace the caller's values.
    for (int i = 0; i < count; ++i) copies[i].CopyFrom(args[i + 1]);
    ScriptArguments passed{count, copies};
    // The script writes its answer here, so result keeps its old content until the call is over. A
    // script that sets no answer yields undefined.
    RValue local = RValue_MakeUndefined();
    ErrorState& errors = Error_State();
    const bool raised_before = errors.raised;
    // Cleared so that the test after the call sees only an error raised by this script, not one
    // that was already pending.
    errors.raised = false;
    Script_Perform(index, self, other, count, &local, &passed);
    if (errors.raised && Error_LastText() != nullptr && *Error_LastText() != 0) Report(Error_LastText());
    // Puts the earlier state back without losing a new error. If an error was pending and the
    // script ran without one, nothing is reported here but raised becomes true again.
    errors.raised = errors.raised || raised_before;
    // Ownership of local passes to result, so only the argument copies are left to free.
    RValue_Free(result);
    *result = local;
    for (RValue& v : copies) RValue_Free(&v);
}

// Rows of generation 0 are registered for every game, the others only when second_generation is
// false. With true, object_get_depth and object_set_depth are therefore left out.
void Resource_RegisterRunnerAssets(bool second_generation)
{
    for (const Row& r : kRows)
        if (r.generation == 0 || !second_generation) Builtin_Register(r.name, r.routine, r.argc, 0);
}
