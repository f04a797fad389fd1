// A CSV file through load_csv into a grid, cells read back. A few kilobytes
// make a grid at the element bound (16 M cells, most of them real 0): every
// cell is read back up to 65,536 of them, past that the first rows that
// many hold and the last row, so that the reading back costs no more than
// a file of that size.
#include <algorithm>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    Fuzz_WriteSaveFile("fuzz.csv", data, size);
    const double grid = Fuzz_CallReal("load_csv", {Fuzz_Text("fuzz.csv")});
    if (grid < 0) return 0;
    const double width = Fuzz_CallReal("ds_grid_width", {RValue_MakeReal(grid)});
    const double height = Fuzz_CallReal("ds_grid_height", {RValue_MakeReal(grid)});
    auto read_row = [&](double y) {
        for (double x = 0; x < width; ++x) {
            RValue cell = Fuzz_Call("ds_grid_get", {RValue_MakeReal(grid), RValue_MakeReal(x), RValue_MakeReal(y)});
            RValue_Free(&cell);
        }
    };
    constexpr double kCells = 65536;
    const double rows = std::min(height, std::max(1.0, kCells / std::max(width, 1.0)));
    for (double y = 0; y < rows; ++y) read_row(y);
    if (rows < height) read_row(height - 1);
    Fuzz_Call("ds_grid_destroy", {RValue_MakeReal(grid)});
    return 0;
}
