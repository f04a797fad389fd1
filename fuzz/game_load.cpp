// A saved game through game_load, applied as the next step applies it; the
// game's own save is loaded after it, so every input starts from the same
// game.
#include "fuzz_support.h"
#include "room/saving/room_save_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    Fuzz_SaveBaseGame();
    Fuzz_WriteSaveFile("fuzz.sav", data, size);
    Fuzz_Call("game_load", {Fuzz_Text("fuzz.sav")}, nullptr);
    Game_ProcessPendingLoad();
    Fuzz_LoadBaseGame();
    return 0;
}
