// "options.ini" as the runner reads it beside the game: its own keys and
// the input's sections (virtual buttons).
#include "data/options_ini.h"
#include "fuzz_support.h"
#include "runner/loading/game_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    Fuzz_WriteSaveFile("options.ini", data, size);
    std::unique_ptr<OptionsIniSource> ini = OptionsIni_Open("options.ini");
    if (!ini) return 0;
    OptionsIni_ReadDefault(*ini);
    OptionsIni_ReadWindows(*ini);
    if (GameData_Hooks().read_options) GameData_Hooks().read_options(*ini);
    return 0;
}
