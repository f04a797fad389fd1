// JSON text through json_decode into maps and lists, written back with
// json_encode, then destroyed.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    const double map = Fuzz_CallReal("json_decode", {Fuzz_Text(data, size)});
    if (map >= 0) {
        RValue text = Fuzz_Call("json_encode", {RValue_MakeReal(map)});
        RValue_Free(&text);
        Fuzz_Call("ds_map_destroy", {RValue_MakeReal(map)});
    }
    return 0;
}
