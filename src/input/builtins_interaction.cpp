// The interaction built-ins: fetch the arguments, call the input routine or
// the dialog service, set the result. Truth values are the reals 1 and 0.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/console.h"
#include "runner/datafile/game_header.h"
#include "core/system/debug_capture.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/values/rvalue.h"
#include "core/text/text_utils.h"
#include "core/values/value_text.h"
#include "input/gesture.h"
#include "input/highscore.h"
#include "input/input_state.h"
#include "input/legacy_joystick.h"
#include "input/interaction_services.h"
#include "os/desktop/input_devices.h"
#include "os/system/termination.h"
#include "runner/base/command_line.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Callbacks that do the work of dialogs and scores. A member may be unset, so each use below tests
// it first, and those that owe an answer fall back to a fixed one.
InteractionServices g_interaction_services;
// The same text is assigned again on registration and in Interaction_ResetState, so the three
// places must change together.
std::string g_caption = "Made with Zarnik: Quorra";
std::vector<std::string> g_chosen_open, g_chosen_save;  // newest first

// Stored settings nothing else reads.
struct SplashSettings {
    std::string caption;
    bool fullscreen = false, border = true, adapt = false, top = false, main = true, cursor = true;
    bool interrupt = false, stop_key = false, stop_mouse = false, double_click = false;
    int32_t width = 0, height = 0, colour = 0;
    double scale = 1.0;
} g_splash;
bool g_headless_wait_noted = false;  // the log says once that headless waits return at once
void SetBool(RValue* r, bool b) { RValue_SetReal(r, b ? 1.0 : 0.0); }

void Pump()
{
    // The pump is optional, so callers may use this without asking whether the platform has one.
    if (IO_Platform().pump_messages) IO_Platform().pump_messages();
}

void Sleep(int32_t ms)
{
    if (IO_Platform().sleep_ms) IO_Platform().sleep_ms(ms);
}

// A value's text with every '#' turned into a line break.
std::string DialogText(const RValue* args, int index)
{
    // The converted text is owned here: it is copied into out and then released with MM_FREE, and
    // a null conversion becomes an empty text.
    char* text = Text_ValueToString(&args[index], 64, nullptr);
    std::string out = text != nullptr ? text : "";
    if (text != nullptr) MM_FREE(text);
    // Text_HashToNewline edits in place and gets no length, so it needs a writable copy that ends
    // in a zero. The returned string is built from that buffer up to its first zero byte.
    std::vector<char> buffer(out.begin(), out.end());
    buffer.push_back(0);
    Text_HashToNewline(buffer.data());
    return std::string(buffer.data());
}

const char* Text(const RValue* args, int index)
{
    const char* t = KXGetString(args, index);
    // Building a std::string from a null pointer is undefined, so callers that do so rely on this
    // never returning null.
    return t != nullptr ? t : "";
}

void Log(const char* line)
{
    // The line goes through %s so that a percent sign in it is printed, not read as a format
    // directive.
    if (ErrorConsole) ErrorConsole->Output("%s", line);
}

// Whether a wait for a key or button can ever end: not without a message
// pump, nor in a headless run, whose window gets no input (the debug output
// says so once). A request to end the process ends a wait as well.
bool InputCanArrive(const char* name)
{
    if (IO_Platform().pump_messages == nullptr) return false;
    if (!Runner_Settings().headless) return true;
    if (!g_headless_wait_noted && DebugConsole)
        DebugConsole->Output("%s: no input comes to a headless run; the waits return at once\n", name);
    g_headless_wait_noted = true;
    return false;
}

// Keyboard.
uint8_t KeyTest(int32_t key, uint8_t (*test)(int32_t))
{
    // Key 0 asks for no key and key 1 for any key, answered by scanning the whole table up to the
    // first hit. With only key 65 held, the held test gives 1 for key 1, 0 for key 0 and 1 for key
    // 65.
    if (key == 0 || key == 1) {
        bool any = false;
        for (int32_t k = 0; k < IO_KEY_COUNT && !any; ++k) any = test(k) != 0;
        return key == 1 ? any : !any;
    }
    // Numbers below 0 or from IO_KEY_COUNT up are answered with 0 and never reach the test
    // function.
    return key >= 2 && key < IO_KEY_COUNT ? test(key) : 0;
}

void F_KeyboardCheck(RValue* r, CInstance*, CInstance*, int, RValue* a) { SetBool(r, KeyTest(KXGetInt32(a, 0), IO_KeyHeld)); }
void F_KeyboardCheckPressed(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    SetBool(r, KeyTest(KXGetInt32(a, 0), IO_KeyPressed));
}
void F_KeyboardCheckReleased(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    SetBool(r, KeyTest(KXGetInt32(a, 0), IO_KeyReleased));
}
// Asks the operating system layer directly and skips KeyTest, so 0 and 1 get no any-key treatment
// here.
void F_KeyboardCheckDirect(RValue* r, CInstance*, CInstance*, int, RValue* a) { SetBool(r, OS_InputKeyDownNow(KXGetInt32(a, 0))); }
void F_KeyboardClear(RValue*, CInstance*, CInstance*, int, RValue* a)
{
    const int32_t key = KXGetInt32(a, 0);
    // Messages are handled before the clear; in the other order a press still waiting in the queue
    // could set the key again right after it was cleared.
    Pump();
    IO_ClearKey(key);
}
void F_KeyboardSetMap(RValue*, CInstance*, CInstance*, int, RValue* a) { IO_SetKeyMap(KXGetInt32(a, 0), KXGetInt32(a, 1)); }
void F_KeyboardGetMap(RValue* r, CInstance*, CInstance*, int, RValue* a) { RValue_SetReal(r, IO_MapKey(KXGetInt32(a, 0))); }
void F_KeyboardUnsetMap(RValue*, CInstance*, CInstance*, int, RValue*) { IO_ResetKeyMap(); }
void F_KeyboardGetNumlock(RValue* r, CInstance*, CInstance*, int, RValue*) { SetBool(r, OS_InputNumLock()); }
void F_KeyboardSetNumlock(RValue*, CInstance*, CInstance*, int, RValue* a)
{
    const bool on = KXGetBool(a, 0);
    if (on != OS_InputNumLock()) OS_InputSetNumLock(on);
}
// The flag is the new key state: this sends only the down half, and the matching release is a
// separate call.
void F_KeyboardKeyPress(RValue*, CInstance*, CInstance*, int, RValue* a) { OS_InputInjectKey(KXGetInt32(a, 0), true); }
void F_KeyboardKeyRelease(RValue*, CInstance*, CInstance*, int, RValue* a) { OS_InputInjectKey(KXGetInt32(a, 0), false); }
void F_KeyboardWait(RValue*, CInstance*, CInstance*, int, RValue*)
{
    // Zeroed before the check, so a key from before the call does not count and the value is
    // cleared even when the wait is skipped.
    IO_SetLastKey(0);
    if (!InputCanArrive("keyboard_wait")) return;
    // Two things end the loop: a nonzero last key or a request to end the process. The latter is
    // tested so that closing down does not hang on a key that never comes.
    while (IO_State().window_keys.last_key == 0 && !OS_TerminationRequested()) {
        Pump();
        // Tested again straight after the pump so that a key just received does not cost another
        // 50 ms of sleep.
        if (IO_State().window_keys.last_key != 0) break;
        Sleep(50);
    }
}
void F_IoClear(RValue*, CInstance*, CInstance*, int, RValue*)
{
    Pump();
    IO_Clear();
}
void F_IoHandle(RValue*, CInstance*, CInstance*, int, RValue*) { Pump(); }

// Mouse.
void MouseBuiltin(RValue* r, RValue* a, int32_t kind) { SetBool(r, IO_MouseCheck(kind, KXGetInt32(a, 0), 0)); }
// The last argument is the kind that IO_MouseCheck expects: 0 held, 1 pressed, 2 released.
// MouseBuiltin fixes the device at 0.
void F_MouseCheckButton(RValue* r, CInstance*, CInstance*, int, RValue* a) { MouseBuiltin(r, a, 0); }
void F_MouseCheckButtonPressed(RValue* r, CInstance*, CInstance*, int, RValue* a) { MouseBuiltin(r, a, 1); }
void F_MouseCheckButtonReleased(RValue* r, CInstance*, CInstance*, int, RValue* a) { MouseBuiltin(r, a, 2); }
void F_MouseWheelUp(RValue* r, CInstance*, CInstance*, int, RValue*) { SetBool(r, IO_WheelUp(0)); }
void F_MouseWheelDown(RValue* r, CInstance*, CInstance*, int, RValue*) { SetBool(r, IO_WheelDown(0)); }
void F_MouseClear(RValue*, CInstance*, CInstance*, int, RValue* a)
{
    const int32_t button = KXGetInt32(a, 0);
    Pump();
    if (button == -1) {
        // -1 stands for buttons 1 to 3, the same range that IO_MouseCheck scans for it. Any other
        // number is cleared as a single button.
        for (int32_t b = 1; b <= 3; ++b) IO_ClearMouseButton(b, 0);
    } else {
        IO_ClearMouseButton(button, 0);
    }
}
void F_MouseWait(RValue*, CInstance*, CInstance*, int, RValue*)
{
    // There are two records of the last button, one per device and one for the window. The loop
    // below watches only the window's, but both are zeroed so that neither keeps an old click.
    IO_State().mouse.last_button[0] = 0;
    IO_State().window_mouse.last_button = 0;
    if (!InputCanArrive("mouse_wait")) return;
    while (IO_State().window_mouse.last_button == 0 && !OS_TerminationRequested()) {
        Pump();
        if (IO_State().window_mouse.last_button != 0) break;
        Sleep(50);
    }
}
void F_DbClickEnable(RValue*, CInstance*, CInstance*, int, RValue*) { g_splash.double_click = true; }

// Legacy joysticks; a joystick that does not answer leaves the default.
void F_JoystickExists(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    OSLegacyJoystick j;
    SetBool(r, LegacyJoystick_Read(KXGetInt32(a, 0), &j));
}
void F_JoystickDirection(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    RValue_SetReal(r, LegacyJoystick_Direction(KXGetInt32(a, 0)));
}
void F_JoystickName(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    OSLegacyJoystick j;
    // The name is taken from j only after a successful read, and j lives until the result has been
    // set.
    RValue_SetString(r, LegacyJoystick_Read(KXGetInt32(a, 0), &j) ? j.name : "");
}
void F_JoystickAxes(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    OSLegacyJoystick j;
    RValue_SetReal(r, LegacyJoystick_Read(KXGetInt32(a, 0), &j) ? j.axis_count : 0);
}
void F_JoystickButtons(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    OSLegacyJoystick j;
    RValue_SetReal(r, LegacyJoystick_Read(KXGetInt32(a, 0), &j) ? j.button_count : 0);
}
void F_JoystickHasPov(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    OSLegacyJoystick j;
    // The order of the test matters: capabilities has a meaning only once the read has succeeded.
    SetBool(r, LegacyJoystick_Read(KXGetInt32(a, 0), &j) && j.capabilities != 0);
}
void F_JoystickCheckButton(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    const int32_t joystick = KXGetInt32(a, 0), button = KXGetInt32(a, 1);
    OSLegacyJoystick j;
    const bool read = LegacyJoystick_Read(joystick, &j);
    // Buttons count from 1 while bits count from 0, so button 3 tests mask 4. The range check
    // keeps the shift within 0 to 31; outside it the shift would be undefined. The unsigned 1u
    // lets button 32 use the top bit.
    SetBool(r, read && button >= 1 && button <= 32 && (j.buttons & (1u << (button - 1))) != 0);
}
// Axis is the index into axes, fixed at compile time. The table binds 0 to 5 to the x, y, z, r, u
// and v names.
template <int Axis>
void F_JoystickPos(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    OSLegacyJoystick j;
    // Maps a raw 0 to -1, 32767 to 0 and 65534 to 1. A failed read gives 0, which a script cannot
    // tell from a centred axis.
    RValue_SetReal(r, LegacyJoystick_Read(KXGetInt32(a, 0), &j) ? double(j.axes[Axis]) / 32767.0 - 1.0 : 0.0);
}
void F_JoystickPov(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    OSLegacyJoystick j;
    const bool read = LegacyJoystick_Read(KXGetInt32(a, 0), &j);
    // The raw value is in hundredths of a degree, so 9000 becomes 90. A failed read or anything
    // above 36000 gives -1.
    RValue_SetReal(r, read && j.pov <= 36000 ? double(j.pov) / 100.0 : -1.0);
}

// Dialogs.
void ClearAfter() { IO_Clear(); }

void F_ShowMessage(RValue*, CInstance*, CInstance*, int, RValue* a)
{
    const std::string text = DialogText(a, 0);
    if (Header_DebugTagsWanted()) Debug_AddTag(DEBUG_TAG_MESSAGE, "Show modal dialog");
    if (g_interaction_services.show_message) g_interaction_services.show_message(text.c_str());
    // Clears the input state once the dialog is done, so that keys and clicks from around the
    // dialog are not seen by later checks.
    ClearAfter();
}
void F_ShowQuestion(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    const std::string text = DialogText(a, 0);
    if (Header_DebugTagsWanted()) Debug_AddTag(DEBUG_TAG_MESSAGE, "Show modal dialog");
    // A missing callback counts as the answer no. The answer is kept in a local so the input clear
    // can come before the result is set.
    const bool yes = g_interaction_services.show_question && g_interaction_services.show_question(text.c_str());
    ClearAfter();
    SetBool(r, yes);
}
void F_GetString(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    const std::string prompt = DialogText(a, 0), def = DialogText(a, 1);
    std::string out;
    const bool ok = g_interaction_services.get_string && g_interaction_services.get_string(prompt.c_str(), def.c_str(), &out);
    ClearAfter();
    // The default text is only handed to the dialog: when the callback is missing or reports
    // failure the result is empty, not def.
    RValue_SetString(r, ok ? out.c_str() : "");
}
void F_GetInteger(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    const std::string prompt = DialogText(a, 0), def = DialogText(a, 1);
    std::string out;
    const bool ok = g_interaction_services.get_string && g_interaction_services.get_string(prompt.c_str(), def.c_str(), &out);
    ClearAfter();
    // Uses the same text dialog and converts afterwards: 12abc gives 12, text without a leading
    // number gives 0. On failure the result is left as the caller prepared it.
    if (ok) RValue_SetReal(r, std::atof(out.c_str()));
}
void F_ShowMessageAsync(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    const std::string text = DialogText(a, 0);
    // The callback's number is passed through as the result, and -1 means there was no callback to
    // ask. Unlike F_ShowMessage this does not clear the input.
    RValue_SetReal(r, g_interaction_services.request_message ? g_interaction_services.request_message(text.c_str()) : -1);
}
void F_ShowQuestionAsync(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    const std::string text = DialogText(a, 0);
    RValue_SetReal(r, g_interaction_services.request_question ? g_interaction_services.request_question(text.c_str()) : -1);
}
void InputAsync(RValue* r, RValue* a, bool number)
{
    const std::string prompt = DialogText(a, 0), def = DialogText(a, 1);
    RValue_SetReal(r, g_interaction_services.request_input ? g_interaction_services.request_input(prompt.c_str(), def.c_str(), number) : -1);
}
void F_GetStringAsync(RValue* r, CInstance*, CInstance*, int, RValue* a) { InputAsync(r, a, false); }
void F_GetIntegerAsync(RValue* r, CInstance*, CInstance*, int, RValue* a) { InputAsync(r, a, true); }
void F_GetLoginAsync(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    const std::string user = DialogText(a, 0), password = DialogText(a, 1);
    RValue_SetReal(r, g_interaction_services.request_login ? g_interaction_services.request_login(user.c_str(), password.c_str()) : -1);
}
void FileDialog(RValue* r, RValue* a, bool save, bool ext)
{
    const std::string filter = Text(a, 0), name = Text(a, 1);
    // Arguments 2 and 3 exist only for the _ext names, which are registered with four arguments;
    // the plain ones have two, so reading further would go past them.
    const std::string dir = ext ? Text(a, 2) : "", title = ext ? Text(a, 3) : "";
    auto fn = save ? g_interaction_services.save_file : g_interaction_services.open_file;
    std::string out;
    // Without ext the directory and title go in as null, which the callback can tell apart from an
    // empty text given by a script.
    const bool ok = fn && fn(filter.c_str(), name.c_str(), ext ? dir.c_str() : nullptr, ext ? title.c_str() : nullptr, &out);
    if (ok) {
        std::vector<std::string>& list = save ? g_chosen_save : g_chosen_open;
        // Inserting at the front keeps the newest first and may move the stored strings, so
        // pointers taken from Interaction_ChosenFiles earlier must not be used afterwards.
        list.insert(list.begin(), out);
    }
    ClearAfter();
    RValue_SetString(r, ok ? out.c_str() : "");
}
void F_GetOpenFilename(RValue* r, CInstance*, CInstance*, int, RValue* a) { FileDialog(r, a, false, false); }
void F_GetSaveFilename(RValue* r, CInstance*, CInstance*, int, RValue* a) { FileDialog(r, a, true, false); }
void F_GetOpenFilenameExt(RValue* r, CInstance*, CInstance*, int, RValue* a) { FileDialog(r, a, false, true); }
void F_GetSaveFilenameExt(RValue* r, CInstance*, CInstance*, int, RValue* a) { FileDialog(r, a, true, true); }

void F_ShowError(RValue*, CInstance*, CInstance*, int, RValue* a)
{
    const std::string text = DialogText(a, 0);
    const bool abort = KXGetBool(a, 1);
    // The tag goes first so that it is recorded even if the report does not return.
    if (Header_DebugTagsWanted()) Debug_AddTag(DEBUG_TAG_MESSAGE, "Show error");
    Error_ReportRuntime(text.c_str(), abort);
}
void F_ShowInfo(RValue*, CInstance*, CInstance*, int, RValue*)
{
    // From here to F_GetDirectoryAlt nothing is shown: the routines log a line and give a fixed
    // result, 1 for show_message_ext, 0 or an empty text for the others. show_info sets no result
    // at all, and load_info is the one that does not clear the input.
    Log("show_info(str) not supported\n");
    ClearAfter();
}
void F_LoadInfo(RValue* r, CInstance*, CInstance*, int, RValue*)
{
    Log("load_info(str) not supported\n");
    RValue_SetReal(r, 0.0);
}
void F_ShowMessageExt(RValue* r, CInstance*, CInstance*, int, RValue*)
{
    Log("show_message_ext(str,but1,but2,but3) not impleneted\n");
    RValue_SetReal(r, 1.0);
    ClearAfter();
}
void F_ShowMenu(RValue* r, CInstance*, CInstance*, int, RValue*)
{
    Log("show_menu(str,default) not implemented.\n");
    RValue_SetReal(r, 0.0);
    ClearAfter();
}
void F_ShowMenuPos(RValue* r, CInstance*, CInstance*, int, RValue*)
{
    Log("show_menu_pos(X,Y,str,default) not implemented.\n");
    RValue_SetReal(r, 0.0);
    ClearAfter();
}
void F_GetColor(RValue* r, CInstance*, CInstance*, int, RValue*)
{
    Log("get_color(def) is not implemented\n");
    RValue_SetReal(r, 0.0);
    ClearAfter();
}
void F_GetDirectory(RValue* r, CInstance*, CInstance*, int, RValue*)
{
    Log("get_directory(dname) not implemented.\n");
    RValue_SetString(r, "");
    ClearAfter();
}
void F_GetDirectoryAlt(RValue* r, CInstance*, CInstance*, int, RValue*)
{
    Log("get_directory_alt(capt,root) not implemented.\n");
    RValue_SetString(r, "");
    ClearAfter();
}

// These log their line and nothing else: arguments are not read, the result stays as prepared and
// the input is not cleared.
#define MESSAGE_STUB(fn, line) \
    void fn(RValue*, CInstance*, CInstance*, int, RValue*) { Log(line); }
MESSAGE_STUB(F_MessageBackground, "message_background(back) not impleneted\n")
MESSAGE_STUB(F_MessageButton, "message_button(spr) not impleneted\n")
MESSAGE_STUB(F_MessageAlpha, "message_alpha(alpha) not impleneted\n")
MESSAGE_STUB(F_MessageTextFont, "message_text_font(name,size,color,style) not impleneted\n")
MESSAGE_STUB(F_MessageButtonFont, "message_button_font(name,size,color,style) not impleneted\n")
MESSAGE_STUB(F_MessageInputFont, "message_input_font(name,size,color,style) not impleneted\n")
MESSAGE_STUB(F_MessageMouseColor, "message_mouse_color(col) not impleneted\n")
MESSAGE_STUB(F_MessageInputColor, "message_input_color(col) not impleneted\n")
MESSAGE_STUB(F_MessagePosition, "message_position(x,y) not impleneted\n")
MESSAGE_STUB(F_MessageSize, "message_size(w,h)not impleneted\n")
MESSAGE_STUB(F_MessageCaption, "message_caption(show,str) not impleneted\n")
#undef MESSAGE_STUB

// Highscores.
void F_HighscoreClear(RValue*, CInstance*, CInstance*, int, RValue*)
{
    if (g_interaction_services.score_reset) g_interaction_services.score_reset();
}
void F_HighscoreAdd(RValue*, CInstance*, CInstance*, int, RValue* a)
{
    const std::string name = Text(a, 0);
    const int32_t score = KXGetInt32(a, 1);
    if (g_interaction_services.score_add) g_interaction_services.score_add(name.c_str(), score);
}
void F_HighscoreAddCurrent(RValue*, CInstance*, CInstance*, int, RValue*)
{
    const int32_t score = g_interaction_services.current_score ? g_interaction_services.current_score() : 0;
    if (g_interaction_services.score_add) g_interaction_services.score_add("DEFAULT", score);
    ClearAfter();
}
void F_HighscoreValue(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    const int32_t position = KXGetInt32(a, 0);
    RValue_SetReal(r, g_interaction_services.score_value ? g_interaction_services.score_value(position) : 0);
}
void F_HighscoreName(RValue* r, CInstance*, CInstance*, int, RValue* a)
{
    const int32_t position = KXGetInt32(a, 0);
    const char* name = g_interaction_services.score_name ? g_interaction_services.score_name(position) : nullptr;
    // A missing callback and a null name both end up as an empty text.
    RValue_SetString(r, name != nullptr ? name : "");
}
void F_DrawHighscore(RValue*, CInstance*, CInstance*, int, RValue* a)
{
    const double x1 = KXGetReal(a, 0), y1 = KXGetReal(a, 1), x2 = KXGetReal(a, 2), y2 = KXGetReal(a, 3);
    if (g_interaction_services.score_draw) g_interaction_services.score_draw(x1, y1, x2, y2);
}
void F_HighscoreShow(RValue*, CInstance*, CInstance*, int, RValue*) { ClearAfter(); }
// The highscore window's look is stored; no window is shown.
void SetFont(const char* name, int32_t size)
{
    // An empty or null name leaves the size alone too, so a script cannot change the size without
    // naming a font.
    if (name == nullptr || *name == 0) return;
    Highscore_Settings().font_name = name;
    Highscore_Settings().font_size = size;
}
void F_HighscoreShowExt(RValue*, CInstance*, CInstance*, int, RValue* a)
{
    HighscoreSettings& s = Highscore_Settings();
    // Argument 0 is not read. Only the first two colours are set here; the third, which
    // highscore_set_colors also sets, keeps its value.
    s.background = KXGetInt32(a, 1);
    s.border = KXGetBool(a, 2);
    s.colours[0] = KXGetInt32(a, 3);
    s.colours[1] = KXGetInt32(a, 4);
    SetFont(KXGetString(a, 5), KXGetInt32(a, 6));
    ClearAfter();
}
void F_HighscoreSetBackground(RValue*, CInstance*, CInstance*, int, RValue* a)
{
    Highscore_Settings().background = KXGetInt32(a, 0);
}
void F_HighscoreSetBorder(RValue*, CInstance*, CInstance*, int, RValue* a) { Highscore_Settings().border = KXGetBool(a, 0); }
// The row registers three arguments, but the third is not read.
void F_HighscoreSetFont(RValue*, CInstance*, CInstance*, int, RValue* a) { SetFont(KXGetString(a, 0), KXGetInt32(a, 1)); }
void F_HighscoreSetStrings(RValue*, CInstance*, CInstance*, int, RValue* a)
{
    HighscoreSettings& s = Highscore_Settings();
    s.caption = Text(a, 0);
    s.default_name = Text(a, 1);
    s.closing_text = Text(a, 2);
}
void F_HighscoreSetColors(RValue*, CInstance*, CInstance*, int, RValue* a)
{
    for (int i = 0; i < 3; ++i) Highscore_Settings().colours[i] = KXGetInt32(a, i);
}
// Gives the gpio and browser names something to call, so scripts can still use them; the result
// stays as prepared.
void F_Nothing(RValue*, CInstance*, CInstance*, int, RValue*) {}

// Splash settings.
void F_SplashCaption(RValue*, CInstance*, CInstance*, int, RValue* a) { g_splash.caption = Text(a, 0); }
void F_SplashFullscreen(RValue*, CInstance*, CInstance*, int, RValue* a) { g_splash.fullscreen = KXGetBool(a, 0); }
void F_SplashBorder(RValue*, CInstance*, CInstance*, int, RValue* a) { g_splash.border = KXGetBool(a, 0); }
void F_SplashSize(RValue*, CInstance*, CInstance*, int, RValue* a)
{
    g_splash.width = KXGetInt32(a, 0);
    g_splash.height = KXGetInt32(a, 1);
}
void F_SplashAdapt(RValue*, CInstance*, CInstance*, int, RValue* a) { g_splash.adapt = KXGetBool(a, 0); }
void F_SplashTop(RValue*, CInstance*, CInstance*, int, RValue* a) { g_splash.top = KXGetBool(a, 0); }
void F_SplashColor(RValue*, CInstance*, CInstance*, int, RValue* a) { g_splash.colour = KXGetInt32(a, 0); }
void F_SplashMain(RValue*, CInstance*, CInstance*, int, RValue* a) { g_splash.main = KXGetBool(a, 0); }
void F_SplashScale(RValue*, CInstance*, CInstance*, int, RValue* a) { g_splash.scale = KXGetReal(a, 0); }
void F_SplashCursor(RValue*, CInstance*, CInstance*, int, RValue* a) { g_splash.cursor = KXGetBool(a, 0); }
void F_SplashInterrupt(RValue*, CInstance*, CInstance*, int, RValue* a) { g_splash.interrupt = KXGetBool(a, 0); }
void F_SplashStopKey(RValue*, CInstance*, CInstance*, int, RValue* a) { g_splash.stop_key = KXGetBool(a, 0); }
void F_SplashStopMouse(RValue*, CInstance*, CInstance*, int, RValue* a) { g_splash.stop_mouse = KXGetBool(a, 0); }
// Shared by the three splash_show names; nothing is shown and neither argument is read.
void F_SplashShow(RValue*, CInstance*, CInstance*, int, RValue*) { ClearAfter(); }
void F_ShowImageOrVideo(RValue*, CInstance*, CInstance*, int, RValue* a)
{
    g_splash.fullscreen = KXGetBool(a, 1);
    // Argument 1 is read twice, as a truth value and as a number. Only the integer 1 turns main
    // off: 0 and 2 both leave it true.
    g_splash.main = KXGetInt32(a, 1) != 1;
    ClearAfter();
}
void F_ShowText(RValue*, CInstance*, CInstance*, int, RValue* a)
{
    g_splash.fullscreen = KXGetBool(a, 1);
    g_splash.main = KXGetInt32(a, 1) != 1;
    // Does what F_ShowImageOrVideo does and also stores argument 2; arguments 0 and 3 are not
    // read.
    g_splash.colour = KXGetInt32(a, 2);
    ClearAfter();
}

struct InteractionRow {
    const char* name;
    BuiltinRoutine routine;
    // The handlers do not check how many arguments they got, so this must be above the highest
    // index they read; highscore_show_ext reads index 6 and needs 7.
    int args;
};

// Split into three tables so that the joystick names can be left out without disturbing the order
// of the rest. Rows may share a routine, as the splash_show names do.
const InteractionRow kBeforeJoystick[] = {
    {"splash_set_caption", F_SplashCaption, 1}, {"splash_set_fullscreen", F_SplashFullscreen, 1},
    {"splash_set_border", F_SplashBorder, 1}, {"splash_set_size", F_SplashSize, 2},
    {"splash_set_adapt", F_SplashAdapt, 1}, {"splash_set_top", F_SplashTop, 1},
    {"splash_set_color", F_SplashColor, 1}, {"splash_set_main", F_SplashMain, 1},
    {"splash_set_scale", F_SplashScale, 1}, {"splash_set_cursor", F_SplashCursor, 1},
    {"splash_set_interrupt", F_SplashInterrupt, 1}, {"splash_set_stop_key", F_SplashStopKey, 1},
    {"splash_set_stop_mouse", F_SplashStopMouse, 1}, {"splash_show_video", F_SplashShow, 2},
    {"splash_show_image", F_SplashShow, 2}, {"splash_show_text", F_SplashShow, 2},
    {"show_image", F_ShowImageOrVideo, 3}, {"show_video", F_ShowImageOrVideo, 3}, {"show_text", F_ShowText, 4},
    {"show_message", F_ShowMessage, 1}, {"show_question", F_ShowQuestion, 1},
    {"show_message_async", F_ShowMessageAsync, 1}, {"show_question_async", F_ShowQuestionAsync, 1},
    {"show_error", F_ShowError, 2}, {"show_info", F_ShowInfo, 0}, {"load_info", F_LoadInfo, 1},
    {"highscore_show", F_HighscoreShow, 1}, {"highscore_set_background", F_HighscoreSetBackground, 1},
    {"highscore_set_border", F_HighscoreSetBorder, 1}, {"highscore_set_font", F_HighscoreSetFont, 3},
    {"highscore_set_strings", F_HighscoreSetStrings, 3}, {"highscore_set_colors", F_HighscoreSetColors, 3},
    {"highscore_show_ext", F_HighscoreShowExt, 7}, {"highscore_clear", F_HighscoreClear, 0},
    {"highscore_add", F_HighscoreAdd, 2}, {"highscore_add_current", F_HighscoreAddCurrent, 0},
    {"highscore_value", F_HighscoreValue, 1}, {"highscore_name", F_HighscoreName, 1},
    {"draw_highscore", F_DrawHighscore, 4}, {"show_message_ext", F_ShowMessageExt, 4},
    {"message_background", F_MessageBackground, 1}, {"message_button", F_MessageButton, 1},
    {"message_alpha", F_MessageAlpha, 1}, {"message_text_font", F_MessageTextFont, 4},
    {"message_button_font", F_MessageButtonFont, 4}, {"message_input_font", F_MessageInputFont, 4},
    {"message_mouse_color", F_MessageMouseColor, 1}, {"message_input_color", F_MessageInputColor, 1},
    {"message_position", F_MessagePosition, 2}, {"message_size", F_MessageSize, 2},
    {"message_caption", F_MessageCaption, 2}, {"show_menu", F_ShowMenu, 2}, {"show_menu_pos", F_ShowMenuPos, 4},
    {"get_integer", F_GetInteger, 2}, {"get_integer_async", F_GetIntegerAsync, 2}, {"get_string", F_GetString, 2},
    {"get_string_async", F_GetStringAsync, 2}, {"get_login_async", F_GetLoginAsync, 2},
    {"get_color", F_GetColor, 1}, {"get_open_filename", F_GetOpenFilename, 2},
    {"get_save_filename", F_GetSaveFilename, 2}, {"get_open_filename_ext", F_GetOpenFilenameExt, 4},
    {"get_save_filename_ext", F_GetSaveFilenameExt, 4}, {"get_directory", F_GetDirectory, 1},
    {"get_directory_alt", F_GetDirectoryAlt, 2}, {"keyboard_get_numlock", F_KeyboardGetNumlock, 0},
    {"keyboard_set_numlock", F_KeyboardSetNumlock, 1}, {"keyboard_key_press", F_KeyboardKeyPress, 1},
    {"keyboard_key_release", F_KeyboardKeyRelease, 1}, {"keyboard_set_map", F_KeyboardSetMap, 2},
    {"keyboard_get_map", F_KeyboardGetMap, 1}, {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
    {"keyboard_check", F_KeyboardCheck, 1}, {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
    {"keyboard_check_released", F_KeyboardCheckReleased, 1}, {"keyboard_check_direct", F_KeyboardCheckDirect, 1},
    {"mouse_check_button", F_MouseCheckButton, 1}, {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
    {"mouse_check_button_released", F_MouseCheckButtonReleased, 1}, {"mouse_wheel_up", F_MouseWheelUp, 0},
    {"mouse_wheel_down", F_MouseWheelDown, 0},
};

const InteractionRow kJoystick[] = {
    {"joystick_exists", F_JoystickExists, 1}, {"joystick_direction", F_JoystickDirection, 1},
    {"joystick_name", F_JoystickName, 1}, {"joystick_axes", F_JoystickAxes, 1},
    {"joystick_buttons", F_JoystickButtons, 1}, {"joystick_has_pov", F_JoystickHasPov, 1},
    {"joystick_check_button", F_JoystickCheckButton, 2}, {"joystick_xpos", F_JoystickPos<0>, 1},
    {"joystick_ypos", F_JoystickPos<1>, 1}, {"joystick_zpos", F_JoystickPos<2>, 1},
    {"joystick_rpos", F_JoystickPos<3>, 1}, {"joystick_upos", F_JoystickPos<4>, 1},
    {"joystick_vpos", F_JoystickPos<5>, 1}, {"joystick_pov", F_JoystickPov, 1},
};

const InteractionRow kAfterJoystick[] = {
    {"keyboard_clear", F_KeyboardClear, 1}, {"mouse_clear", F_MouseClear, 1}, {"io_clear", F_IoClear, 0},
    {"io_handle", F_IoHandle, 0}, {"device_mouse_dbclick_enable", F_DbClickEnable, 0},
    {"keyboard_wait", F_KeyboardWait, 0}, {"mouse_wait", F_MouseWait, 0},
    {"browser_input_capture", F_Nothing, 1}, {"gpio_set", F_Nothing, 2}, {"gpio_clear", F_Nothing, 1},
    {"gpio_get", F_Nothing, 1}, {"gpio_set_mode", F_Nothing, 2}, {"F_GPIO_Set_Function", F_Nothing, 2},
};

// Takes the table by reference so that N comes from the array itself; adding a row needs no count
// to be updated.
template <size_t N>
void RegisterRows(const InteractionRow (&rows)[N])
{
    for (const InteractionRow& row : rows) Builtin_Register(row.name, row.routine, row.args, 1);
}

}  // namespace

// Hands out the live table, so the caller installs callbacks by assigning to its members.
InteractionServices& Interaction_Services() { return g_interaction_services; }
// Replaces the whole set with a default-built one, so callbacks must be installed again
// afterwards.
void Interaction_ResetServices() { g_interaction_services = InteractionServices{}; }
const char* Interaction_Caption() { return g_caption.c_str(); }

// count must not be null, since it is written without a test. The strings stay owned by the lists
// here, and the pointer holds only until the next chosen file or reset. For a count of 0 it must
// not be read.
const std::string* Interaction_ChosenFiles(bool save, int32_t* count)
{
    const std::vector<std::string>& list = save ? g_chosen_save : g_chosen_open;
    *count = int32_t(list.size());
    return list.data();
}

// Clears what the built-ins have stored, but leaves the installed callbacks and the highscore
// settings as they are.
void Interaction_ResetState()
{
    g_chosen_open.clear();
    g_chosen_save.clear();
    g_splash = SplashSettings{};
    g_headless_wait_noted = false;
    g_caption = "Made with Zarnik: Quorra";
}

bool IO_MouseCheck(int32_t kind, int32_t button, int32_t device)
{
    // Every kind other than 0 and 1 means released.
    uint8_t (*test)(int32_t, int32_t) =
        kind == 0 ? IO_MouseButtonHeld : kind == 1 ? IO_MouseButtonPressed : IO_MouseButtonReleased;
    // -1 asks for any button and 0 for none, over buttons 1 to 3. With only button 2 held, -1
    // gives true and 0 gives false. The keyboard test differs: there 1 means any.
    if (button == 0 || button == -1) {
        bool any = false;
        for (int32_t b = 1; b <= 3; ++b) any = any || test(b, device) != 0;
        return button == -1 ? any : !any;
    }
    return test(button, device) != 0;
}

void Interaction_RegisterFunctions(bool first_generation)
{
    g_caption = "Made with Zarnik: Quorra";
    RegisterRows(kBeforeJoystick);
    // Exactly one of the two optional groups is registered: joysticks for the first generation,
    // gestures otherwise.
    if (first_generation) RegisterRows(kJoystick);
    RegisterRows(kAfterJoystick);
    if (!first_generation) Gesture_RegisterFunctions();
}
