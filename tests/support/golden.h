// Compares the back buffer with a PNG kept in the tests, or rewrites the PNG
// when RUNNER_UPDATE_GOLDEN=1. A channel may differ by 3, and a few edge
// pixels by more (rasterisers differ on edges).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "png_file.h"
#include "core/memory/memory.h"
#include "gfx/frame/frame.h"
#include "gfx/images/image_codecs.h"

inline void Golden_Compare(const char* dir, const char* name, int size)
{
    int w = size, h = size;
    uint32_t* got = GR_Screen_ReadRect(size, size, 0, 0, &w, &h);
    ASSERT_NE(got, nullptr);
    const std::string path = std::string(dir) + "/" + name + ".png";
    const char* update = std::getenv("RUNNER_UPDATE_GOLDEN");
    if (update && *update == '1') {
        std::vector<uint8_t> rgba((size_t)w * h * 4);
        // Words become bytes in RGBA order: 0xFF102030 is stored as 10 20 30 FF.
        for (size_t i = 0; i < (size_t)w * h; ++i) {
            rgba[i * 4 + 0] = (uint8_t)(got[i] >> 16);
            rgba[i * 4 + 1] = (uint8_t)(got[i] >> 8);
            rgba[i * 4 + 2] = (uint8_t)got[i];
            rgba[i * 4 + 3] = (uint8_t)(got[i] >> 24);
        }
        EXPECT_TRUE(WritePngFile(path.c_str(), rgba.data(), w, h)) << path;
        MM_FREE(got);
        return;
    }
    // A file that does not open leaves this empty; the check after decoding reports it.
    std::vector<uint8_t> file;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) file.insert(file.end(), buffer, buffer + n);
        std::fclose(f);
    }
    int gw = 0, gh = 0;
    const uint32_t* want = PNG_LoadImage(file.data(), file.size(), &gw, &gh, false);
    if (!want || gw != w || gh != h) {
        PNG_FreeImage();
        MM_FREE(got);
        FAIL() << "missing or mis-sized golden " << path << " (run with RUNNER_UPDATE_GOLDEN=1)";
    }
    int off = 0;
    for (size_t i = 0; i < (size_t)w * h; ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            // Signed, so 10 against 12 gives -2 and not a huge unsigned number.
            const int d = (int)((got[i] >> shift) & 255) - (int)((want[i] >> shift) & 255);
            if (d > 3 || d < -3) {
                ++off;
                // A pixel counts once, however many of its channels differ.
                break;
            }
        }
    // Six differing pixels still pass, a seventh fails.
    EXPECT_LE(off, 6) << name << ": " << off << " pixels differ";
    PNG_FreeImage();
    MM_FREE(got);
}
