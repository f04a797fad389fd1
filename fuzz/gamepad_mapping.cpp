// Gamepad mapping lines as gamepad_add_hardware_mapping_from_string and the
// mapping files give them; what was taken is listed and looked up again.
#include <string>

#include "fuzz_support.h"
#include "input/gamepad_mapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    const std::string text(reinterpret_cast<const char*>(data), size);
    GamepadMapping_ParseText(text.c_str(), text.size());
    GamepadMapping_ParseString(text.c_str());
    GamepadMapping_List();
    if (size >= 32) GamepadMapping_Find(text.substr(0, 32).c_str());
    GamepadMapping_Reset();
    return 0;
}
