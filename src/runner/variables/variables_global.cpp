// The global variables the runner answers: arguments of the running script,
// the game, room and score state, the views of the current room, identity
// and time. Accessors ignore self; those that need the current room read 0
// and write nothing while no room runs (global initialisation code).
#include <cmath>
#include <ctime>
#include <iterator>
#include <string>

#include "core/system/console.h"
#include "core/system/current_event.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/system/timing.h"
#include "runner/base/command_line.h"
#include "runner/events/commands.h"
#include "runner/instances/event_type.h"
#include "runner/events/events.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/variables/variables_convert.h"
#include "runner/variables/variables_runner.h"
#include "script/variables/builtin_variables.h"
#include "script/code/script.h"

void RunnerVariable_AddInstanceFamily();

namespace {

// Entries left null are allowed: the getters test each one before calling it and fall back to 0,
// or to -1 for the application surface.
RunnerVariableServices g_variable_services;
int32_t g_event_data = -1;
int32_t g_iap_data = -1;
// Turned on by any write to show_score, even one that hides the score; writes to show_lives and
// show_health leave it alone.
bool g_captions_set = false;
int32_t g_font_texture_page_size = 0;

// A written error_last holds until the next error is shown: it is tied to
// the record that was the last error when it was written (a reference keeps
// that record alive, so a new error always has another address).
struct ErrorLastOverride {
    bool set = false;
    RValueString* basis = nullptr;
    std::string text;
};
ErrorLastOverride g_error_last;

RunRoom* CurrentRunRoom() { return Run_State().room; }

bool YieldString(RValue* out, const char* text)
{
    RValue_CreateString(out, text);
    return true;
}
// The pointer belongs to the value's string or is a literal, so callers that keep the text copy it
// into a std::string.
const char* StringOrEmpty(RValue* value)
{
    const char* text = value->Kind() == VALUE_STRING ? RValue_GetStringText(value) : nullptr;
    return text != nullptr ? text : "";
}

// Arguments.
constexpr const char* kArgumentMissing = "illegal access of argument, argument is not provided to script";

// Reads argument[n]. An index outside the call's count, such as argument[2] when two were passed,
// reports an error and yields undefined; it still answers true, so out holds a definite value
// whether or not the report returns.
bool GetArgument(CInstance*, int32_t arrayIndex, RValue* out)
{
    const ArgumentState& args = Script_Arguments();
    RValue_Free(out);
    if (arrayIndex < 0 || arrayIndex >= args.count || args.values == nullptr) {
        Error_ReportRuntime(kArgumentMissing, true);
        RValue_SetUndefined(*out);
        return true;
    }
    RValue_SetUndefined(*out);
    out->CopyFrom(args.values[arrayIndex]);
    return true;
}
bool SetArgument(CInstance*, int32_t arrayIndex, RValue* value)
{
    const ArgumentState& args = Script_Arguments();
    // An index outside 0..15 falls back to argument 0, so argument[20] = v writes the first
    // argument. An index of 5 in a call with three arguments stays 5 and is dropped by the count
    // test below.
    const int32_t n = arrayIndex < 0 || arrayIndex > 15 ? 0 : arrayIndex;
    // The call's array holds only count values.
    if (n >= args.count || args.values == nullptr) return true;
    // The index has already chosen the argument, so none is passed on to select an element inside
    // it.
    RValue_ArraySet(&args.values[n], value, ARRAY_INDEX_NO_INDEX);
    return true;
}
// Serves argument0 to argument15. N picks the argument and arrayIndex goes on to the value inside
// it, so argument0[3] asks for element 3 of the first argument. Unlike argument[n], a missing
// argument reads as undefined without an error.
template <int N>
bool GetArgumentN(CInstance*, int32_t arrayIndex, RValue* out)
{
    const ArgumentState& args = Script_Arguments();
    RValue_Free(out);
    RValue_SetUndefined(*out);
    if (N >= args.count || args.values == nullptr) return true;
    return RValue_ArrayGet(out, &args.values[N], arrayIndex);
}
// Writes to an argument the caller did not pass are dropped without an error, because the values
// array has no slot for them.
template <int N>
bool SetArgumentN(CInstance*, int32_t arrayIndex, RValue* value)
{
    const ArgumentState& args = Script_Arguments();
    if (N >= args.count || args.values == nullptr) return true;
    RValue_ArraySet(&args.values[N], value, arrayIndex);
    return true;
}
bool GetArgumentCount(CInstance*, int32_t, RValue* out)
{
    RValue_Free(out);
    return Var_Yield(out, Script_Arguments().count);
}
bool GetArgumentRelative(CInstance*, int32_t, RValue* out) { return Var_Yield(out, Run_State().argument_relative); }

// Fixed values.
bool GetDebugMode(CInstance*, int32_t, RValue* out) { return Var_Yield(out, !Header_Settings().debugging_disabled); }
// The value is assembled by hand because Var_Yield makes only reals. The old content of out is
// freed first, as its fields are then overwritten directly.
bool GetPointerInvalid(CInstance*, int32_t, RValue* out)
{
    RValue_Free(out);
    out->v64 = -1;  // every bit of the 64-bit pointer
    out->flags = 0;
    out->kind = VALUE_PTR;
    return true;
}
bool GetPointerNull(CInstance*, int32_t, RValue* out)
{
    RValue_Free(out);
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_PTR;
    return true;
}
bool GetUndefined(CInstance*, int32_t, RValue* out)
{
    RValue_Free(out);
    RValue_SetUndefined(*out);
    return true;
}
bool GetZero(CInstance*, int32_t, RValue* out) { return Var_Yield(out, 0.0); }
// Accepts and discards the value, so writing transition_steps has no effect and GetZero goes on
// answering 0.
bool SetNothing(CInstance*, int32_t, RValue*) { return true; }

// Room and game.
bool GetRoom(CInstance*, int32_t, RValue* out) { return Var_Yield(out, Run_State().room_index); }
// The room index is rounded with halves to even, so 2.5 asks for room 2 and 3.5 for room 4. The
// transition kind is cleared on every such write, even when the index equals the current room.
bool SetRoom(CInstance*, int32_t, RValue* value)
{
    Command_GotoRoom(Var_Rounded(value));
    Run_State().transition_kind = 0;
    return true;
}
bool GetRoomFirst(CInstance*, int32_t, RValue* out)
{
    const auto first = Run_RoomServices().first;
    // -1 stands for no room when the service is not installed.
    return Var_Yield(out, first != nullptr ? first() : -1);
}
bool GetRoomLast(CInstance*, int32_t, RValue* out)
{
    const auto last = Run_RoomServices().last;
    return Var_Yield(out, last != nullptr ? last() : -1);
}
bool GetTransitionKind(CInstance*, int32_t, RValue* out) { return Var_Yield(out, Run_State().transition_kind); }
bool SetTransitionKind(CInstance*, int32_t, RValue* value)
{
    RunState& run = Run_State();
    run.transition_kind = Var_Rounded(value);
    ErrorConsole->Output(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    run.transition_kind = 0;
    return true;
}

bool GetScore(CInstance*, int32_t, RValue* out) { return Var_Yield(out, Run_State().score); }
bool SetScore(CInstance*, int32_t, RValue* value)
{
    Run_State().score = Var_Rounded(value);
    return true;
}
bool GetLives(CInstance*, int32_t, RValue* out) { return Var_Yield(out, Run_State().lives); }
bool SetLives(CInstance*, int32_t, RValue* value)
{
    RunState& run = Run_State();
    const int32_t old = run.lives;
    run.lives = Var_Rounded(value);
    // Fires only when the count crosses from positive to below 1: 1 to 0 raises the event, 0 to -1
    // does not. The new count is stored beforehand, so handlers read it and may themselves set
    // lives again.
    if (old > 0 && run.lives < 1) PerformEventAll(EVENT_OTHER, OTHER_NO_MORE_LIVES);
    return true;
}
bool GetHealth(CInstance*, int32_t, RValue* out) { return Var_Yield(out, Run_State().health); }
bool SetHealth(CInstance*, int32_t, RValue* value)
{
    RunState& run = Run_State();
    const double old = run.health;
    // Kept unrounded, unlike score and lives: health of 0.4 is still above zero and raises no
    // event, whereas lives set to 0.4 becomes 0.
    run.health = Var_Real(value);
    if (old > 0.0 && run.health <= 0.0) PerformEventAll(EVENT_OTHER, OTHER_NO_MORE_HEALTH);
    return true;
}

// Counts the active list alone. An instance just flagged as deactivated is still included until
// RunRoom::ApplyActivation moves it, and a destroyed one until it is removed from the list.
bool GetInstanceCount(CInstance*, int32_t, RValue* out)
{
    const RunRoom* room = CurrentRunRoom();
    return Var_Yield(out, room != nullptr ? room->instances.count : 0);
}
// The index is a position in the depth-ordered active list, not a lasting handle: adding or
// removing an instance can shift the others. With 3 instances, 0 to 2 are valid and 3 yields -4,
// the answer for no instance.
bool GetInstanceId(CInstance*, int32_t arrayIndex, RValue* out)
{
    const RunRoom* room = CurrentRunRoom();
    if (room == nullptr || arrayIndex < 0 || arrayIndex >= room->instances.count) return Var_Yield(out, -4);
    const CInstance* i = InstanceList_At(room->instances, arrayIndex);
    return Var_Yield(out, i != nullptr ? i->id : -4);
}

// The field is a template argument, so each table row gets its own plain function and the
// accessors need no lookup by name at run time.
template <int32_t RunRoom::*Field>
bool GetRoomInt(CInstance*, int32_t, RValue* out)
{
    const RunRoom* room = CurrentRunRoom();
    return Var_Yield(out, room != nullptr ? room->*Field : 0);
}
template <int32_t RunRoom::*Field>
bool SetRoomIntRounded(CInstance*, int32_t, RValue* value)
{
    RunRoom* room = CurrentRunRoom();
    if (room != nullptr) room->*Field = Var_Rounded(value);
    return true;
}
template <bool RunRoom::*Field>
bool GetRoomFlag(CInstance*, int32_t, RValue* out)
{
    const RunRoom* room = CurrentRunRoom();
    return Var_Yield(out, room != nullptr && room->*Field);
}
template <bool RunRoom::*Field>
bool SetRoomFlag(CInstance*, int32_t, RValue* value)
{
    RunRoom* room = CurrentRunRoom();
    // True needs a rounded value of at least 1: 0.6 rounds to 1 and sets the flag, 0.5 rounds to 0
    // and clears it, and negative values clear it too.
    if (room != nullptr) room->*Field = Var_Rounded(value) > 0;
    return true;
}

// The header's second_generation setting decides where the speed lives: in the shared timing
// source, which works without a room, or in the current room. SetRoomSpeed makes the same choice,
// so a write is read back from the same place.
bool GetRoomSpeed(CInstance*, int32_t, RValue* out)
{
    if (Header_Settings().second_generation) return Var_Yield(out, GameTimingSource.GetFPS());
    const RunRoom* room = CurrentRunRoom();
    return Var_Yield(out, room != nullptr ? room->speed : 0);
}
bool SetRoomSpeed(CInstance*, int32_t, RValue* value)
{
    const double x = Var_Real(value);
    // The test uses the rounded value, so 0.5 counts as 0 and is refused. This is the only setter
    // here that answers false; the stored speed is left as it was.
    if (Var_Round(x) < 1) {
        Error_ReportRuntime("Trying to set the room speed to a value <= 0.", false);
        return false;
    }
    if (Header_Settings().second_generation) {
        // The timing source receives the unrounded value, so a fraction such as 59.94 is passed
        // on. The room's own field is an integer, and in the other branch the same value becomes
        // 59.
        GameTimingSource.SetFPS(x);
    } else if (RunRoom* room = CurrentRunRoom()) {
        room->speed = Var_ClampInt32(std::trunc(x));
    }
    return true;
}

bool GetCursorSprite(CInstance*, int32_t, RValue* out) { return Var_Yield(out, Run_State().cursor_sprite); }
bool SetCursorSprite(CInstance*, int32_t, RValue* value)
{
    Run_State().cursor_sprite = Var_Rounded(value);
    return true;
}

template <bool RunState::*Field>
bool GetShow(CInstance*, int32_t, RValue* out)
{
    return Var_Yield(out, Run_State().*Field);
}
template <bool RunState::*Field>
bool SetShow(CInstance*, int32_t, RValue* value)
{
    Run_State().*Field = Var_Rounded(value) > 0;
    // Both sides are constants in each instantiation, so only the show_score version ever raises
    // the flag.
    if (Field == &RunState::show_score) g_captions_set = true;
    return true;
}
template <std::string RunState::*Field>
bool GetCaption(CInstance*, int32_t, RValue* out)
{
    return YieldString(out, (Run_State().*Field).c_str());
}
// Any value that is not a String is no text.
template <std::string RunState::*Field>
bool SetCaption(CInstance*, int32_t, RValue* value)
{
    Run_State().*Field = StringOrEmpty(value);
    return true;
}

// The event being run.
bool GetEventType(CInstance*, int32_t, RValue* out) { return Var_Yield(out, CurrentEvent.type); }
bool GetEventNumber(CInstance*, int32_t, RValue* out) { return Var_Yield(out, CurrentEvent.number); }
bool GetEventObject(CInstance*, int32_t, RValue* out) { return Var_Yield(out, CurrentEvent.objectIndex); }
bool GetEventAction(CInstance*, int32_t, RValue* out) { return Var_Yield(out, CurrentEvent.action); }

// Errors.
bool GetErrorOccurred(CInstance*, int32_t, RValue* out) { return Var_Yield(out, Error_State().occurred); }
bool SetErrorOccurred(CInstance*, int32_t, RValue* value)
{
    // Compares the real directly rather than rounding it: exactly 0.5 gives true here, while the
    // flags that use Var_Rounded take it as false.
    Error_State().occurred = Var_Real(value) >= 0.5;
    return true;
}
// Answers the written text only while the last error record is the one remembered by SetErrorLast.
// A text written before any error has a null basis, which still matches while there is no record;
// the set flag tells that case from never written.
bool GetErrorLast(CInstance*, int32_t, RValue* out)
{
    const bool still_mine = g_error_last.set && Error_LastRecord() == g_error_last.basis;
    if (still_mine) return YieldString(out, g_error_last.text.c_str());
    return YieldString(out, Error_LastText());
}
// Drops the reference held on the remembered record and stores what the release returns. It must
// run before basis is overwritten, or that reference would never be given back.
void ReleaseErrorLastBasis()
{
    g_error_last.basis = RValueString_ReleaseRef(g_error_last.basis);
}
bool SetErrorLast(CInstance*, int32_t, RValue* value)
{
    ReleaseErrorLastBasis();
    // The const is cast away only to count a reference on the record; its text is not changed. The
    // reference is what lets GetErrorLast compare addresses, as a freed record's address could be
    // reused by a later error.
    g_error_last.basis = const_cast<RValueString*>(Error_LastRecord());
    if (g_error_last.basis != nullptr) ++g_error_last.basis->refCount;
    g_error_last.text = StringOrEmpty(value);
    g_error_last.set = true;
    return true;
}

// Services above the runner.
bool GetMouseX(CInstance*, int32_t, RValue* out)
{
    return Var_Yield(out, g_variable_services.mouse_x != nullptr ? g_variable_services.mouse_x() : 0);
}
bool GetMouseY(CInstance*, int32_t, RValue* out)
{
    return Var_Yield(out, g_variable_services.mouse_y != nullptr ? g_variable_services.mouse_y() : 0);
}
bool GetApplicationSurface(CInstance*, int32_t, RValue* out)
{
    return Var_Yield(out, g_variable_services.application_surface != nullptr ? g_variable_services.application_surface() : -1);
}
// Yields a 64-bit integer rather than a real, so the fields are set directly instead of through
// Var_Yield.
bool GetFontTexturePageSize(CInstance*, int32_t, RValue* out)
{
    out->v64 = g_font_texture_page_size;
    out->flags = 0;
    out->kind = VALUE_INT64;
    return true;
}
bool SetFontTexturePageSize(CInstance*, int32_t, RValue* value)
{
    // Narrowed to 32 bits, without the rounding and saturation that the Var_ helpers apply.
    g_font_texture_page_size = int32_t(KXGetInt64(value, 0));
    return true;
}

// Identity and folders.
bool GetGameId(CInstance*, int32_t, RValue* out) { return Var_Yield(out, Header_Settings().game_id); }
bool GetGameGuid(CInstance*, int32_t, RValue* out) { return YieldString(out, ""); }
bool GetDisplayName(CInstance*, int32_t, RValue* out)
{
    return YieldString(out, Header_Settings().display_name.c_str());
}
bool GetProjectName(CInstance*, int32_t, RValue* out) { return YieldString(out, Header_Settings().game_name.c_str()); }
bool GetProgramDirectory(CInstance*, int32_t, RValue* out)
{
    const std::string& exe = Runner_Settings().exe_path;
    const size_t slash = exe.find_last_of('/');
    // Cuts at the last '/' and drops the slash: /opt/demo/game gives /opt/demo, and a bare file
    // name gives an empty text. The temporary from substr lives to the end of the whole
    // expression, so its pointer is valid throughout the call.
    return YieldString(out, slash == std::string::npos ? "" : exe.substr(0, slash).c_str());
}

// Time.
bool GetFps(CInstance*, int32_t, RValue* out) { return Var_Yield(out, Run_State().fps); }
bool GetFpsReal(CInstance*, int32_t, RValue* out)
{
    return Var_Yield(out, g_variable_services.fps_real != nullptr ? g_variable_services.fps_real() : 0.0);
}
// Converts microseconds to the milliseconds that scripts read.
bool GetCurrentTime(CInstance*, int32_t, RValue* out)
{
    return Var_Yield(out, double(Timing_GetMicroseconds() / 1000));
}
// An installed date service comes first; if it is absent or answers false, the system's local time
// is used. Should localtime fail as well, the date keeps what it held.
VariableDate CurrentDate()
{
    VariableDate date;
    if (g_variable_services.current_date != nullptr && g_variable_services.current_date(&date)) return date;
    const std::time_t now = std::time(nullptr);
    if (const std::tm* t = std::localtime(&now)) {
        // The C library counts years from 1900 and months from 0, so a tm_year of 124 becomes 2024
        // and a tm_mon of 0 becomes 1. Weekdays are passed on unchanged, with 0 for Sunday.
        date.year = t->tm_year + 1900;
        date.month = t->tm_mon + 1;
        date.day = t->tm_mday;
        date.weekday = t->tm_wday;
        date.hour = t->tm_hour;
        date.minute = t->tm_min;
        date.second = t->tm_sec;
    }
    return date;
}
// The date is fetched afresh for each part, so two parts read one after the other may come from
// different seconds.
template <int32_t VariableDate::*Field>
bool GetDatePart(CInstance*, int32_t, RValue* out)
{
    return Var_Yield(out, CurrentDate().*Field);
}

// Views of the current room, one slot per array index.
bool GetViewEnabled(CInstance*, int32_t, RValue* out)
{
    const RunRoom* room = CurrentRunRoom();
    return Var_Yield(out, room != nullptr && room->views_enabled);
}
bool SetViewEnabled(CInstance*, int32_t, RValue* value)
{
    if (RunRoom* room = CurrentRunRoom()) room->views_enabled = Var_Rounded(value) > 0;
    return true;
}
bool GetViewCurrent(CInstance*, int32_t, RValue* out)
{
    return Var_Yield(out, g_variable_services.view_current != nullptr ? g_variable_services.view_current() : 0);
}
// An index outside 0..7 selects slot 0, so view_xview[9] and a plain view_xview reach the same
// view. The pointer leads into the room itself and must not be kept beyond the room's life; it is
// null when no room runs.
RoomView* ViewSlot(int32_t arrayIndex)
{
    RunRoom* room = CurrentRunRoom();
    return room != nullptr ? &room->views[Var_Slot(arrayIndex)] : nullptr;
}
// T lets one getter serve bool, integer and float fields; the cast to double turns a visible flag
// into 1 or 0.
template <typename T, T RoomView::*Field>
bool GetView(CInstance*, int32_t arrayIndex, RValue* out)
{
    const RoomView* view = ViewSlot(arrayIndex);
    return Var_Yield(out, view != nullptr ? double(view->*Field) : 0.0);
}
template <float RoomView::*Field>
bool SetViewFloat(CInstance*, int32_t arrayIndex, RValue* value)
{
    // Stored in single precision, so a script that writes 0.1 reads back about 0.1000000015.
    if (RoomView* view = ViewSlot(arrayIndex)) view->*Field = Var_Float(value);
    return true;
}
template <int32_t RoomView::*Field>
bool SetViewRounded(CInstance*, int32_t arrayIndex, RValue* value)
{
    // Ports, borders, speeds and ids are whole numbers, rounded with halves to even: 10.5 is
    // stored as 10 and 11.5 as 12.
    if (RoomView* view = ViewSlot(arrayIndex)) view->*Field = Var_Rounded(value);
    return true;
}
bool SetViewVisible(CInstance*, int32_t arrayIndex, RValue* value)
{
    if (RoomView* view = ViewSlot(arrayIndex)) view->visible = Var_Rounded(value) > 0;
    return true;
}

// The number gives both the script name and the template argument: ARG(3) becomes the row
// "argument3" with GetArgumentN<3> and SetArgumentN<3>.
#define ARG(n) {"argument" #n, GetArgumentN<n>, SetArgumentN<n>}
// Pairs a script name with a RoomView field held as float; VIEW_I does the same for int32_t
// fields. A field of the other type does not compile, because the pointer to member must match
// exactly.
#define VIEW_F(name, field) {name, GetView<float, &RoomView::field>, SetViewFloat<&RoomView::field>}
#define VIEW_I(name, field) {name, GetView<int32_t, &RoomView::field>, SetViewRounded<&RoomView::field>}

// Each row holds a script name, its getter and its setter, with null where there is no setter.
// Script names and fields need care: the h in view_hview means height, but in view_hborder and
// view_hspeed it means horizontal, so those map to border_x and speed_x.
const BuiltinAccessor kGlobalRows[] = {
    {"argument_relative", GetArgumentRelative, nullptr},
    {"argument", GetArgument, SetArgument},
    ARG(0), ARG(1), ARG(2), ARG(3), ARG(4), ARG(5), ARG(6), ARG(7),
    ARG(8), ARG(9), ARG(10), ARG(11), ARG(12), ARG(13), ARG(14), ARG(15),
    {"argument_count", GetArgumentCount, nullptr},
    {"debug_mode", GetDebugMode, nullptr},
    {"pointer_invalid", GetPointerInvalid, nullptr},
    {"pointer_null", GetPointerNull, nullptr},
    {"undefined", GetUndefined, nullptr},
    {"room", GetRoom, SetRoom},
    {"room_first", GetRoomFirst, nullptr},
    {"room_last", GetRoomLast, nullptr},
    {"transition_kind", GetTransitionKind, SetTransitionKind},
    {"transition_steps", GetZero, SetNothing},
    {"score", GetScore, SetScore},
    {"lives", GetLives, SetLives},
    {"health", GetHealth, SetHealth},
    {"game_id", GetGameId, nullptr},
    {"game_guid", GetGameGuid, nullptr},
    {"game_display_name", GetDisplayName, nullptr},
    {"game_project_name", GetProjectName, nullptr},
    {"program_directory", GetProgramDirectory, nullptr},
    {"instance_count", GetInstanceCount, nullptr},
    {"instance_id", GetInstanceId, nullptr},
    {"room_width", GetRoomInt<&RunRoom::width>, SetRoomIntRounded<&RunRoom::width>},
    {"room_height", GetRoomInt<&RunRoom::height>, SetRoomIntRounded<&RunRoom::height>},
    {"room_speed", GetRoomSpeed, SetRoomSpeed},
    {"room_persistent", GetRoomFlag<&RunRoom::persistent>, SetRoomFlag<&RunRoom::persistent>},
    {"view_enabled", GetViewEnabled, SetViewEnabled},
    {"view_current", GetViewCurrent, nullptr},
    {"view_visible", GetView<bool, &RoomView::visible>, SetViewVisible},
    VIEW_F("view_xview", view_x),
    VIEW_F("view_yview", view_y),
    VIEW_F("view_wview", view_width),
    VIEW_F("view_hview", view_height),
    VIEW_I("view_xport", port_x),
    VIEW_I("view_yport", port_y),
    VIEW_I("view_wport", port_width),
    VIEW_I("view_hport", port_height),
    VIEW_F("view_angle", angle),
    VIEW_I("view_hborder", border_x),
    VIEW_I("view_vborder", border_y),
    VIEW_I("view_hspeed", speed_x),
    VIEW_I("view_vspeed", speed_y),
    VIEW_I("view_object", followed),
    VIEW_I("view_surface_id", surface),
    VIEW_I("view_camera", camera_id),
    {"mouse_x", GetMouseX, nullptr},
    {"mouse_y", GetMouseY, nullptr},
    {"cursor_sprite", GetCursorSprite, SetCursorSprite},
    {"show_score", GetShow<&RunState::show_score>, SetShow<&RunState::show_score>},
    {"show_lives", GetShow<&RunState::show_lives>, SetShow<&RunState::show_lives>},
    {"show_health", GetShow<&RunState::show_health>, SetShow<&RunState::show_health>},
    {"caption_score", GetCaption<&RunState::score_caption>, SetCaption<&RunState::score_caption>},
    {"caption_lives", GetCaption<&RunState::lives_caption>, SetCaption<&RunState::lives_caption>},
    {"caption_health", GetCaption<&RunState::health_caption>, SetCaption<&RunState::health_caption>},
    {"fps", GetFps, nullptr},
    {"fps_real", GetFpsReal, nullptr},
    {"current_time", GetCurrentTime, nullptr},
    {"current_year", GetDatePart<&VariableDate::year>, nullptr},
    {"current_month", GetDatePart<&VariableDate::month>, nullptr},
    {"current_day", GetDatePart<&VariableDate::day>, nullptr},
    {"current_weekday", GetDatePart<&VariableDate::weekday>, nullptr},
    {"current_hour", GetDatePart<&VariableDate::hour>, nullptr},
    {"current_minute", GetDatePart<&VariableDate::minute>, nullptr},
    {"current_second", GetDatePart<&VariableDate::second>, nullptr},
    {"event_type", GetEventType, nullptr},
    {"event_number", GetEventNumber, nullptr},
    {"event_object", GetEventObject, nullptr},
    {"event_action", GetEventAction, nullptr},
    {"secure_mode", GetZero, nullptr},
    {"error_occurred", GetErrorOccurred, SetErrorOccurred},
    {"error_last", GetErrorLast, SetErrorLast},
    {"application_surface", GetApplicationSurface, nullptr},
    {"font_texture_page_size", GetFontTexturePageSize, SetFontTexturePageSize},
};

#undef ARG
#undef VIEW_F
#undef VIEW_I

}  // namespace

// These four hand out references to the file's own state, so whoever holds one changes what the
// accessors see. RunnerVariable_Reset assigns to the same objects, so the references stay valid
// across it, but installed services are gone and must be set again.
RunnerVariableServices& RunnerVariable_Services() { return g_variable_services; }
int32_t& RunnerVariable_EventData() { return g_event_data; }
int32_t& RunnerVariable_IapData() { return g_iap_data; }
bool& RunnerVariable_CaptionsSet() { return g_captions_set; }

void RunnerVariable_Reset()
{
    g_variable_services = RunnerVariableServices();
    g_event_data = -1;
    g_iap_data = -1;
    g_captions_set = false;
    g_font_texture_page_size = 0;
    // Must come before the assignment below, which clears the basis pointer and with it the only
    // way to release its reference.
    ReleaseErrorLastBasis();
    g_error_last = ErrorLastOverride();
}

// Registers the instance family first, then the rows above. The table has static storage, so its
// address stays good after this call, and std::size keeps the count in step when rows are added.
void Runner_AddVariableFamilies()
{
    RunnerVariable_AddInstanceFamily();
    Variable_AddAccessorFamily(kGlobalRows, int(std::size(kGlobalRows)));
}
