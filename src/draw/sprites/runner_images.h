// The pixels of the runner's own images: the blank image, the 14 particle
// shapes (64 x 64, white with soft alpha so colour and alpha tint them), the
// built-in font page and two splash images; and their packing into the
// runner's image table (u32 count, {u32 size, u32 offset} pairs, PNG data
// from offset 256). The build packs the table once and embeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kShapeImageSide = 64;
constexpr int kRunnerImageCount = 18;  // 0 blank, 1-14 shapes, 15 font, 16-17 splash

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Shape 0..13 as a 64 x 64 image.
RgbaImage RunnerImage_Shape(int shape);
// Image `index` of the table, before encoding.
RgbaImage RunnerImage_Pixels(int index);
// The whole table (empty when encoding fails).
std::vector<uint8_t> RunnerImage_BuildTable();
// The 14 shapes side by side on a grey ground, for looking at.
RgbaImage RunnerImage_ContactSheet();

// The table the build packed (library runner_image_table).
extern const uint8_t kRunnerImageTable[];
extern const size_t kRunnerImageTableSize;
