/*
 * Assembles the script library at start-up and takes down its shared state on reset.
 * JS_InitBuiltinObjects registers the collector roots, prepares the function objects, fills the
 * global object and the zk object, then runs the setup of each library type. Builtin functions,
 * constants and the listed variables go on zk, which is linked behind the global object as its
 * scope. Variables outside the list go on instances instead, through JS_AddInstanceAccessors. g_zk
 * is the state that ties these steps together: it is set during init, marked by the collector and
 * cleared on reset.
 */
#include "lang/library/builtin_objects.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

#include "lang/library/boolean_error.h"
#include "lang/library/date_object.h"
#include "lang/library/function_objects.h"
#include "lang/gc/gc.h"
#include "lang/library/global_functions.h"
#include "lang/library/json_object.h"
#include "lang/library/library_support.h"
#include "lang/library/math_number.h"
#include "lang/library/object_methods.h"
#include "lang/objects/global_object.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_lookup.h"
#include "lang/library/library_setups.h"
#include "lang/objects/standard_object.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/builtins/constants.h"

namespace {

KXObjectBase* g_zk = nullptr;
// The kinds are fixed here, but the real contents of NaN and Infinity are written by
// add_shared_values; until then both hold 0.
RValue g_undefined = RValue_MakeUndefined();
RValue g_nan = RValue_MakeReal(0.0);
RValue g_infinity = RValue_MakeReal(0.0);

// Membership in this list decides where a builtin variable's accessor goes: listed names on zk,
// the rest on instances. Order does not matter, since the names are only looked up through a set.
const char* const kGlobalVariableNames[] = {
    "application_surface", "argument", "argument0", "argument1", "argument10", "argument11", "argument12",
    "argument13", "argument14", "argument15", "argument2", "argument3", "argument4", "argument5", "argument6",
    "argument7", "argument8", "argument9", "argument_count", "argument_relative", "async_load", "background_alpha",
    "background_blend", "background_color", "background_colour", "background_foreground", "background_height",
    "background_hspeed", "background_htiled", "background_index", "background_showcolor", "background_showcolour",
    "background_visible", "background_vspeed", "background_vtiled", "background_width", "background_x",
    "background_xscale", "background_y", "background_yscale", "browser_height", "browser_width", "caption_health",
    "caption_lives", "caption_score", "current_day", "current_hour", "current_minute", "current_month",
    "current_second", "current_time", "current_weekday", "current_year", "cursor_sprite", "debug_mode",
    "delta_time", "display_aa", "error_last", "error_occurred", "event_action", "event_number", "event_object",
    "event_type", "fps", "fps_real", "game_display_name", "game_id", "game_project_name", "game_save_id",
    "zarnik_version", "health", "iap_data", "instance_count", "instance_id", "keyboard_key", "keyboard_lastchar",
    "keyboard_lastkey", "keyboard_string", "lives", "mouse_button", "mouse_lastbutton", "mouse_x", "mouse_y",
    "os_browser", "os_device", "os_type", "os_version", "pointer_invalid", "pointer_null", "program_directory",
    "room", "room_caption", "room_first", "room_height", "room_last", "room_persistent", "room_speed",
    "room_width", "score", "secure_mode", "show_health", "show_lives", "show_score", "temp_directory",
    "transition_color", "transition_kind", "transition_steps", "undefined", "view_angle", "view_current",
    "view_enabled", "view_hborder", "view_hport", "view_hspeed", "view_hview", "view_object", "view_surface_id",
    "view_camera", "view_vborder", "view_visible", "view_vspeed", "view_wport", "view_wview", "view_xport",
    "view_xview", "view_yport", "view_yview",
};
// Adding or removing a name means changing this count too, or the build stops.
static_assert(std::size(kGlobalVariableNames) == 127);

const std::unordered_set<std::string_view>& global_variable_names()
{
    // Built on first use. The views point at string literals, which live as long as the program,
    // and lookups compare characters rather than pointers.
    static const std::unordered_set<std::string_view> names(std::begin(kGlobalVariableNames),
                                                             std::end(kGlobalVariableNames));
    return names;
}

// The zk object sits behind the global object only through its scope link,
// which the collector does not trace.
void mark_library_roots(GCMarker* marker, void*)
{
    GC_MarkObject(marker, g_zk);
    GC_MarkObject(marker, JS_ObjectConstructor());
    GC_MarkObject(marker, JS_DatePrototype());
}

void add_shared_values(KXObjectBase* global)
{
    // Exponent bits all ones with a nonzero fraction make a NaN; the same exponent with a zero
    // fraction, below, is positive infinity. The bits are copied in so that no arithmetic is
    // needed to produce them.
    uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    std::memcpy(&g_nan.val, &bits, sizeof bits);
    bits = 0x7FF0000000000000ull;
    std::memcpy(&g_infinity.val, &bits, sizeof bits);
    RValue_SetUndefined(g_undefined);
    global->AddValue("undefined", &g_undefined, 0);
    global->AddValue("NaN", &g_nan, 0);
    global->AddValue("Infinity", &g_infinity, 0);
}

void add_builtin_functions(KXObjectBase* zk)
{
    const int count = Builtin_Count();
    for (int id = 0; id < count; ++id) {
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        int argCount = 0, flag = 0;
        // Ids without an entry or a name are skipped, so zk can end up with fewer functions than
        // Builtin_Count answers.
        if (!Builtin_Get(id, &name, &routine, &argCount, &flag) || name == nullptr) continue;
        RValue holder = RValue_MakeUndefined();
        RValue_SetNewScriptRef(&holder);
        auto* function = static_cast<CScriptRef*>(holder.pObj);
        // Needs the Function prototype, which is why JS_InitFunctionObjects runs before this.
        JS_StandardSetup(function, JS_Prototypes().function, "Function");
        function->routine = routine;
        function->builtin = id;
        function->hasInstance = JS_FunctionHasInstance;
        function->AddReal("length", argCount, 0);
        zk->AddObject(name, function, FLAG_ENUMERABLE);
    }
}

void add_constants(KXObjectBase* zk)
{
    const int32_t count = Code_Constant_Count();
    for (int32_t i = 0; i < count; ++i) {
        const char* name = Code_Constant_NameAt(i);
        // The constant named "global" is left out, because init_global_and_zk binds that name to
        // the global object itself.
        if (name == nullptr || std::strcmp(name, "global") == 0) continue;
        zk->AddValue(name, Code_Constant_ValueAt(i), FLAG_ENUMERABLE);
    }
}

void add_variable_accessors(KXObjectBase* target, bool globalNames)
{
    const int32_t count = Variable_BuiltinCount();
    for (int32_t i = 0; i < count; ++i) {
        const BuiltinVariable* variable = Variable_GetBuiltin(i);
        if (variable == nullptr || variable->name == nullptr) continue;
        // The flag picks one half of the variables: true keeps the listed names, false the others.
        // "room" is listed, so it goes on zk and is passed over for instances.
        if (JS_IsBuiltinVariableName(variable->name) != globalNames) continue;
        // Each target gets accessor pairs of its own, so a call for another instance creates a new
        // set.
        target->AddObject(variable->name, JS_NewAccessorPairCpp(variable->getter, variable->setter), FLAG_ENUMERABLE);
    }
}

void init_global_and_zk(KXObjectBase* global)
{
    add_shared_values(global);
    static const char* const kGlobalFunctions[] = {"isNaN",     "isFinite",           "parseInt",  "parseFloat",
                                                   "decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"};
    // Paired with kGlobalFunctions by position: "parseInt" at index 2 gets JS_Global_parseInt. The
    // loop runs over the count of names, so both tables must keep the same length and order.
    static const BuiltinRoutine kRoutines[] = {JS_Global_isNaN,  JS_Global_isFinite, JS_Global_parseInt,
                                               JS_Global_parseFloat, JS_Unimplemented, JS_Unimplemented,
                                               JS_Unimplemented, JS_Unimplemented};
    for (size_t i = 0; i < std::size(kGlobalFunctions); ++i)
        JS_BindMethod(global, kGlobalFunctions[i], kRoutines[i], 0, kMethodAttributes);
    JS_StandardSetup(global, JS_Prototypes().object, "Object");
    // g_zk is assigned before it is filled, so the root source registered earlier already covers
    // it while the many functions and accessors are being created.
    g_zk = JS_NewPlainObject(JS_Prototypes().object, "Object");
    add_builtin_functions(g_zk);
    add_constants(g_zk);
    add_variable_accessors(g_zk, true);
    global->AddObject("zk", g_zk, FLAG_ENUMERABLE);
    global->AddObject("global", global, FLAG_ENUMERABLE);
    // The scope chain runs from the global object to zk and ends there, which the null link below
    // makes explicit.
    global->scopeLink = g_zk;
    g_zk->scopeLink = nullptr;
}

}  // namespace

bool JS_IsBuiltinVariableName(const char* name)
{
    // A null name answers false, and the match is exact, including case.
    return name != nullptr && global_variable_names().count(name) != 0;
}

void JS_AddInstanceAccessors(KXObjectBase* instance) { add_variable_accessors(instance, false); }

// Null until init has created the object, and again after JS_BuiltinObjectsReset.
KXObjectBase* JS_ZkObject() { return g_zk; }

void JS_InitBuiltinObjects()
{
    KXObjectBase* global = GlobalObject_Get();
    // Without a global object nothing is set up, and no root source is registered either.
    if (global == nullptr) return;
    GC_AddRootSource(mark_library_roots, nullptr);
    // The order matters here: the global and zk setup that follows already reads the Function and
    // Object prototypes, before JS_InitObject has run.
    JS_InitFunctionObjects();
    init_global_and_zk(global);
    JS_InitObject();
    JS_InitArrayObjects();
    JS_InitStringObjects();
    JS_InitMath();
    JS_InitBoolean();
    JS_InitErrors();
    JS_InitNumber();
    JS_InitDate();
    JS_InitRegExpObjects();
    JS_InitJSON();
}

void JS_BuiltinObjectsReset()
{
    // Uses the same function and context pair as the registration. It goes before the clearing
    // below, so the collector no longer asks for these roots while they are being dropped.
    GC_RemoveRootSource(mark_library_roots, nullptr);
    g_zk = nullptr;
    JS_ObjectConstructorReset();
    JS_DateReset();
}
