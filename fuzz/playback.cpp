// A -playback recording as the runner plays it back: the demo game steps
// once per frame of the file, each step's input read from it (a last frame
// cut short applied as far as it goes, then a step past the end), and the
// keyboard and mouse variables read as a game reads them. The game saved
// at the first input is loaded back after each, so every input starts from
// the same game.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "input/input_record.h"
#include "input/input_state.h"
#include "runner/loop/run_loop.h"
#include "script/variables/builtin_variables.h"

namespace {

// What a game reads of the input each step.
const char* const kVariables[] = {"keyboard_string", "keyboard_lastchar", "keyboard_key", "keyboard_lastkey",
                                  "mouse_x", "mouse_y", "mouse_button", "mouse_lastbutton"};

void ReadVariables()
{
    for (const char* name : kVariables) {
        RValue value = RValue_MakeUndefined();
        Variable_GetValue(nullptr, Variable_FindBuiltin(name), 0, &value);
        RValue_Free(&value);
    }
    Fuzz_CallReal("keyboard_check", {RValue_MakeReal(1)});  // vk_anykey
    Fuzz_CallReal("mouse_check_button", {RValue_MakeReal(-1)});  // mb_any
    Fuzz_CallReal("device_mouse_x", {RValue_MakeReal(0)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    Fuzz_SaveBaseGame();
    Fuzz_WriteSaveFile("fuzz.rec", data, size);
    const std::string path = Fuzz_SaveArea() + "fuzz.rec";
    IO_RecordConfigure(nullptr, path.c_str());
    if (!IO_Start()) return 0;
    const size_t frames = std::min<size_t>(size / IO_RECORD_FRAME_SIZE + 2, 12);
    for (size_t frame = 0; frame < frames; ++frame) {
        DoAStep();
        ReadVariables();
    }
    IO_RecordReset();
    IO_Clear();
    Fuzz_LoadBaseGame();
    return 0;
}
