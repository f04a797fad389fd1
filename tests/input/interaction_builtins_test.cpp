// The interaction built-ins and the keyboard and mouse variables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/values/rvalue.h"
#include "runner/base/command_line.h"
#include "input/highscore.h"
#include "input/input_setup.h"
#include "input/input_state.h"
#include "input/input_variables.h"
#include "input/interaction_services.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "../support/builtin_call.h"
#include "../support/line_console.h"

namespace {

// Calls the interaction built-ins by name through the registry and checks both their answers and
// what they do to the input state, the dialog and highscore services and the keyboard and mouse
// variables. SetUp resets the input, empties the registry, registers the set chosen by true and
// performs the first merge. Call passes ready-made values and leaves the result for the caller to
// free, while Real wraps plain numbers and frees the result itself. Tests queue input with calls
// such as IO_KeyDown, and it needs an IO_Update before the built-ins see it.
class Interaction : public ::testing::Test {
protected:
    void SetUp() override
    {
        Input_Reset();
        // The registry is emptied first so that the counts and ids checked below start from zero.
        Builtin_FreeAll();
        Interaction_RegisterFunctions(true);
        // The first merge after a reset drops pending input, so it is done here, before a test
        // queues anything.
        IO_Update();
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        Input_Reset();
    }

    // Calls a built-in with the given values (released after the call); the
    // result's text or real.
    RValue Call(const char* name, std::vector<RValue> args = {}) { return CallBuiltinWith(name, nullptr, std::move(args)); }
    // Turns a result that is not a real into NaN. NaN equals nothing, so an EXPECT_EQ on a wrong
    // kind of result fails, and isnan can detect an undefined one.
    double Real(const char* name, std::vector<double> args = {})
    {
        std::vector<RValue> values;
        for (double d : args) values.push_back(RValue_MakeReal(d));
        RValue r = Call(name, values);
        const double out = r.Kind() == VALUE_REAL ? r.val : NAN;
        RValue_Free(&r);
        return out;
    }
};

TEST_F(Interaction, RegistrationCountsByGeneration)
{
    EXPECT_EQ(Builtin_Count(), 108);
    // Registration appends to the registry, so the first set has to go before the second is
    // counted.
    Builtin_FreeAll();
    Interaction_RegisterFunctions(false);
    EXPECT_EQ(Builtin_Count(), 94 + 22) << "the gesture settings close the group";
    int id;
    EXPECT_FALSE(Builtin_Find("joystick_exists", &id));
    ASSERT_TRUE(Builtin_Find("gesture_drag_time", &id));
    // Ids follow registration order from 0. With 94 functions ahead of them, the 22 gesture
    // functions take ids 94 to 115.
    EXPECT_EQ(id, 94);
    ASSERT_TRUE(Builtin_Find("gesture_get_tap_count", &id));
    EXPECT_EQ(id, 94 + 21);
}

TEST_F(Interaction, KeyboardChecksOfNoKeyAndAnyKey)
{
    // Key 0 asks for no key at all, so it answers 1 while nothing is down, even in the pressed
    // form.
    EXPECT_EQ(Real("keyboard_check", {0}), 1.0);
    EXPECT_EQ(Real("keyboard_check_pressed", {0}), 1.0);
    IO_KeyDown(40, 0, false);
    IO_Update();
    EXPECT_EQ(Real("keyboard_check_pressed", {1}), 1.0);
    EXPECT_EQ(Real("keyboard_check", {0}), 0.0);
    // A second merge without new input ends the pressed edge but leaves key 40 held, so only the
    // pressed check changes.
    IO_Update();
    EXPECT_EQ(Real("keyboard_check_pressed", {1}), 0.0);
    EXPECT_EQ(Real("keyboard_check", {1}), 1.0);
    EXPECT_EQ(Real("keyboard_check", {40}), 1.0);
}

TEST_F(Interaction, MouseClearOfAnyButton)
{
    IO_MouseDown(1, 0, 0);
    IO_MouseDown(3, 0, 0);
    IO_Update();
    EXPECT_EQ(Real("mouse_check_button", {-1}), 1.0);
    // Clearing -1 releases buttons 1 and 3 together. Afterwards the any-button check fails and the
    // check for button 0, no button, succeeds.
    Real("mouse_clear", {-1});
    EXPECT_EQ(Real("mouse_check_button", {-1}), 0.0);
    EXPECT_EQ(Real("mouse_check_button", {0}), 1.0);
    EXPECT_TRUE(IO_MouseCheck(0, 0, 5)) << "other devices answer through the direct routine";
}

TEST_F(Interaction, LegacyJoysticksAnswerTheirDefaults)
{
    EXPECT_EQ(Real("joystick_exists", {1}), 0.0);
    // Joystick 1 does not exist, yet the answers are not all zero: the direction is 101 and the
    // POV is -1.
    EXPECT_EQ(Real("joystick_direction", {1}), 101.0);
    EXPECT_EQ(Real("joystick_pov", {2}), -1.0);
    EXPECT_EQ(Real("joystick_xpos", {1}), 0.0);
}

TEST_F(Interaction, StubsAnswerAndClearTheInput)
{
    IO_KeyDown(65, 0, false);
    IO_Update();
    RValue dir = Call("get_directory", {RValue_MakeReal(0)});
    EXPECT_STREQ(RValue_GetStringText(&dir), "");
    RValue_Free(&dir);
    // Key 65 was merged as held before the call, so this shows that get_directory itself cleared
    // it.
    EXPECT_EQ(IO_KeyHeld(65), 0);
    EXPECT_EQ(Real("show_message_ext", {0, 0, 0, 0}), 1.0);
    EXPECT_EQ(Real("get_color", {0}), 0.0);
    EXPECT_TRUE(std::isnan(Real("get_integer", {0, 0}))) << "Cancel leaves the result undefined";
    EXPECT_EQ(Real("show_question", {0}), 0.0);
}

TEST_F(Interaction, DialogServicesGetTextWithHashesAsLineBreaks)
{
    static std::string shown;
    Interaction_Services().show_message = [](const char* text) { shown = text; };
    Interaction_Services().get_string = [](const char*, const char*, std::string* out) {
        *out = "12.5";
        return true;
    };
    // A number is converted to text before it reaches the service, so 3 arrives as "3".
    Real("show_message", {3});
    EXPECT_EQ(shown, "3");
    RValue r = Call("show_message", {TextArgument("a#b")});
    RValue_Free(&r);
    EXPECT_EQ(shown, "a\rb");
    // The service's text is parsed as a real and not rounded: "12.5" comes back as 12.5 despite
    // the function's name.
    EXPECT_EQ(Real("get_integer", {0, 0}), 12.5);
}

TEST_F(Interaction, HighscoreSettingsAreStoredAndTheDefaultNameFillsAClearedTable)
{
    Highscore_Reset();
    Interaction_Services().score_reset = Score_Reset;
    Interaction_Services().score_name = Score_GetName;
    auto text = [](const char* t) {
        RValue v;
        RValue_CreateString(&v, t);
        return v;
    };
    std::vector<RValue> strings = {text("Best"), text("-empty-"), text("Esc")};
    RValue r = Call("highscore_set_strings", strings);
    RValue_Free(&r);
    // The clear comes after the new strings are set, because it fills the table with the
    // empty-name text in force at that moment.
    Real("highscore_clear");
    RValue name = Call("highscore_name", {RValue_MakeReal(10)});
    EXPECT_STREQ(RValue_GetStringText(&name), "-empty-");
    RValue_Free(&name);
    // Place 10 was filled by the clear. Place 11 lies past the table and gives an empty string
    // instead of the default name.
    name = Call("highscore_name", {RValue_MakeReal(11)});
    EXPECT_STREQ(RValue_GetStringText(&name), "");
    RValue_Free(&name);

    std::vector<RValue> ext = {RValue_MakeReal(0), RValue_MakeReal(3), RValue_MakeReal(0), RValue_MakeReal(111),
                               RValue_MakeReal(222), text(""), RValue_MakeReal(40)};
    r = Call("highscore_show_ext", ext);
    RValue_Free(&r);
    const HighscoreSettings& s = Highscore_Settings();
    // The caption and closing text come from highscore_set_strings and survive the later
    // highscore_show_ext call.
    EXPECT_EQ(s.caption, "Best");
    EXPECT_EQ(s.closing_text, "Esc");
    EXPECT_EQ(s.background, 3);
    EXPECT_FALSE(s.border);
    EXPECT_EQ(s.colours[0], 111);
    EXPECT_EQ(s.colours[1], 222);
    EXPECT_EQ(s.colours[2], 0);
    EXPECT_EQ(s.font_name, "Times New Roman") << "an empty font name keeps the font";
    // The call passed size 40, but with an empty font name the size is skipped along with the name
    // and stays at 12.
    EXPECT_EQ(s.font_size, 12);
    // TearDown has no highscore reset of its own, so the changed settings are put back here.
    Highscore_Reset();
}

TEST_F(Interaction, VariablesReadAndWriteDeviceZero)
{
    Input_AddVariableFamily();
    Variable_BuiltIn_Init();
    auto var = [](const char* name) { return Variable_FindBuiltin(name); };
    RValue text;
    RValue_CreateString(&text, "hello");
    ASSERT_TRUE(Variable_SetValue(nullptr, var("keyboard_string"), 0, &text));
    RValue_Free(&text);
    RValue out = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetValue(nullptr, var("keyboard_string"), 0, &out));
    EXPECT_STREQ(RValue_GetStringText(&out), "hello");
    RValue_Free(&out);

    RValue number = RValue_MakeReal(4);
    Variable_SetValue(nullptr, var("keyboard_string"), 0, &number);
    EXPECT_STREQ(IO_GetKeyboardString(), "") << "a non-string empties it";

    RValue_CreateString(&text, "Qx");
    Variable_SetValue(nullptr, var("keyboard_lastchar"), 0, &text);
    RValue_Free(&text);
    Variable_GetValue(nullptr, var("keyboard_lastchar"), 0, &out);
    // Only the first character of an assigned string is kept: "Qx" reads back as "Q".
    EXPECT_STREQ(RValue_GetStringText(&out), "Q");
    RValue_Free(&out);

    RValue button = RValue_MakeReal(3);
    Variable_SetValue(nullptr, var("mouse_button"), 0, &button);
    EXPECT_EQ(IO_GetMouseButton(0), 3);
    RValue key = RValue_MakeReal(77);
    Variable_SetValue(nullptr, var("keyboard_lastkey"), 0, &key);
    Variable_GetValue(nullptr, var("keyboard_lastkey"), 0, &out);
    EXPECT_EQ(out.val, 77.0);
    // The built-in variables and accessor families are global and TearDown does not remove them,
    // so the test undoes its own setup.
    Variable_BuiltIn_Free();
    Variable_ClearAccessorFamilies();
}

}  // namespace

// Headless, no key or button can come: the waits return at once, and the
// log says so once. The pump here brings a key and a button after a few
// rounds, so a wait that does not return at once still ends, and fails.
TEST_F(Interaction, WaitsForInputReturnAtOnceInAHeadlessRun)
{
    static int pumps;
    pumps = 0;
    IO_Platform().pump_messages = [] {
        // The first two pumps bring nothing; from the third on, a key and a button are there.
        if (++pumps < 3) return;
        IO_State().window_keys.last_key = 65;
        IO_State().window_mouse.last_button = 1;
    };
    // The sleep does nothing, so a waiting loop runs through its rounds without real delay.
    IO_Platform().sleep_ms = [](int32_t) {};
    LineConsole log;
    tagIConsole* kept = DebugConsole;
    DebugConsole = &log;
    Runner_Settings().headless = true;
    for (const char* name : {"keyboard_wait", "mouse_wait", "keyboard_wait"}) {
        RValue r = Call(name);
        RValue_Free(&r);
        EXPECT_EQ(pumps, 0) << name << " waited for input";
    }
    // Three waits give a single line, which carries the name of the first one called.
    EXPECT_EQ(log.lines, std::vector<std::string>{"keyboard_wait: no input comes to a headless run; the waits return at once\n"});

    // With a window, the wait lasts until the key comes.
    Runner_Settings().headless = false;
    RValue r = Call("keyboard_wait");
    RValue_Free(&r);
    // Exactly three pumps: the wait kept going through the two empty rounds and stopped at the one
    // that brought the key.
    EXPECT_EQ(pumps, 3);
    // DebugConsole points at a local object, so it must be restored before that object goes out of
    // scope.
    DebugConsole = kept;
    Runner_ResetSettings();
}
