// What the GL tests read back from the screen or the application surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/memory/memory.h"
#include "core/values/rvalue.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/bitmap.h"
#include "gfx/frame/frame.h"
#include "gfx/textures/surface.h"
#include "script/variables/builtin_variables.h"

namespace gltest {

struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // ARGB, rows top down
    uint32_t At(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
    // Mean of the red, green and blue channels over a rectangle given in
    // room pixels (the picture may be scaled up from the 288 x 216 room).
    double Brightness(int x0, int y0, int x1, int y1) const
    {
        const double sx = w / 288.0, sy = h / 216.0;
        x0 = int(x0 * sx), x1 = int(x1 * sx), y0 = int(y0 * sy), y1 = int(y1 * sy);
        double sum = 0;
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++n) {
                const uint32_t c = At(x, y);
                sum += ((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255);
            }
        return n > 0 ? sum / (3.0 * n) : 0;
    }
};

// The application surface after the pending drawing; empty when there is none.
inline Picture ApplicationSurface()
{
    GraphicsFlush();
    RValue v = RValue_MakeUndefined();
    Variable_GetValue(nullptr, Variable_FindBuiltin("application_surface"), 0, &v);
    const int id = v.Kind() == VALUE_REAL ? int(v.val) : -1;
    Picture p;
    if (!Surface_Exists(id)) return p;
    p.w = Surface_GetWidth(id);
    p.h = Surface_GetHeight(id);
    CBitmap32* b = Surface_GrabPixels(id, 0, 0, p.w, p.h);
    if (b == nullptr) return Picture();
    const uint32_t* words = b->GetPixels();
    p.px.assign(words, words + size_t(p.w) * p.h);
    delete b;
    return p;
}

// The w x h window contents after the pending drawing.
inline Picture Screen(int w, int h)
{
    GraphicsFlush();
    int gw = w, gh = h;
    uint32_t* got = GR_Screen_ReadRect(w, h, 0, 0, &gw, &gh);
    Picture p;
    if (got == nullptr) return p;
    p.w = gw, p.h = gh;
    p.px.assign(got, got + size_t(gw) * size_t(gh));
    MM_FREE(got);
    return p;
}

}  // namespace gltest
