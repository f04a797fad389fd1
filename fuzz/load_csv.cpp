// A CSV file through load_csv into a grid, every cell read back.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    Fuzz_WriteSaveFile("fuzz.csv", data, size);
    const double grid = Fuzz_CallReal("load_csv", {Fuzz_Text("fuzz.csv")});
    if (grid < 0) return 0;
    const double width = Fuzz_CallReal("ds_grid_width", {RValue_MakeReal(grid)});
    const double height = Fuzz_CallReal("ds_grid_height", {RValue_MakeReal(grid)});
    for (double y = 0; y < height; ++y)
        for (double x = 0; x < width; ++x) {
            RValue cell = Fuzz_Call("ds_grid_get", {RValue_MakeReal(grid), RValue_MakeReal(x), RValue_MakeReal(y)});
            RValue_Free(&cell);
        }
    Fuzz_Call("ds_grid_destroy", {RValue_MakeReal(grid)});
    return 0;
}
