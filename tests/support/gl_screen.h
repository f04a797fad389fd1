// Reads back what a pixel test drew: the top-left w x h pixels of a
// target x target back buffer, after the pending draws are flushed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/memory/memory.h"
#include "gfx/pipeline/batch.h"
#include "gfx/frame/frame.h"

// ARGB, rows top down; rows and columns the device did not give back are
// left out, and the whole is empty when the read fails.
inline std::vector<uint32_t> GL_ReadScreen(int target, int w, int h)
{
    GraphicsFlush();
    int gw = w, gh = h;
    uint32_t* got = GR_Screen_ReadRect(target, target, 0, 0, &gw, &gh);
    std::vector<uint32_t> out;
    if (!got) return out;
    for (int y = 0; y < h && y < gh; ++y)
        for (int x = 0; x < w && x < gw; ++x) out.push_back(got[size_t(y) * size_t(gw) + size_t(x)]);
    MM_FREE(got);
    return out;
}
