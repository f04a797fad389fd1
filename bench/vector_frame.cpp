// A vector sprite frame of 20,000 fill triangles (a 100 x 100 grid of
// quads over 800 x 600 pixels) drawn each frame, beside a user primitive of
// the same 20,000 triangles with the same colour (in begin/end runs of 333
// triangles, the most a primitive holds). Frames are drawn and
// flushed on OpenGL without presenting (run under Xvfb).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_writers.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_vector.h"
#include "gfx/pipeline/batch.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/shapes/primitive.h"
#include "gfx/frame/startup.h"

namespace {

// Draws one triangle grid in two ways and times whole frames of each. Grid builds shared vertices
// and indices; one benchmark packs them into a vector block loaded as a sprite, the other sends
// them vertex by vertex through the primitive calls. Both run inside Frames, so clearing,
// projection and flushing weigh on them alike and only the draw callback differs. StartGraphics
// has to succeed before either draws, and each stops graphics at its end.
constexpr int kWidth = 800, kHeight = 600, kCells = 100;

// Grid vertices in pixels and its triangles.
void Grid(std::vector<float>* xy, std::vector<uint16_t>* triangles)
{
    // Inclusive bounds give 101 x 101 = 10,201 vertices, 8 pixels apart across and 6 down, which
    // 16-bit indices can address.
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i) {
            xy->push_back(float(i) * kWidth / kCells);
            xy->push_back(float(j) * kHeight / kCells);
        }
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            // Corners of one cell, with a row of vertices being 101 long: cell i = 1, j = 0 has a
            // = 1, b = 2, c = 102, d = 103, giving triangles 1, 2, 103 and 1, 103, 102.
            const uint16_t a = uint16_t(j * (kCells + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + kCells + 1),
                           d = uint16_t(c + 1);
            for (uint16_t k : {a, b, d, a, d, c}) triangles->push_back(k);
        }
}

bool StartGraphics(benchmark::State& state)
{
    GraphicsStartOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.headless = std::getenv("DISPLAY") == nullptr;
    std::string error;
    if (Graphics_Start(options, &error) && Graphics_IsRendering()) {
        Display_SetVSync(false);
        return true;
    }
    // A start that succeeds without rendering also ends here. Graphics are stopped before
    // returning, so callers just return on false.
    state.SkipWithError(("no OpenGL window: " + error).c_str());
    Graphics_Stop();
    return false;
}

template <typename Draw>
void Frames(benchmark::State& state, Draw draw)
{
    for (auto _ : state) {
        Start_Frame();
        GR_Viewport_Set(0, 0, kWidth, kHeight);
        GR_View_SetProjection(0, 0, kWidth, kHeight, 0);
        GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL);
        draw();
        // Submits the batched triangles within the timed iteration.
        GraphicsFlush();
        End_Frame(false);
    }
    state.counters["triangles"] = kCells * kCells * 2;
}

void BM_VectorFrame(benchmark::State& state)
{
    if (!StartGraphics(state)) return;
    std::vector<float> xy;
    std::vector<uint16_t> triangles;
    Grid(&xy, &triangles);
    VectorBlockSpec spec;
    VectorItemSpec item;
    item.id = 1;
    VectorSubshapeSpec sub;
    VectorFillSpec fill;
    fill.colour = 0xFF3080C0u;
    sub.fills = {fill};
    VectorPathSpec path;
    path.fill = 0;
    // Twenty twips make a pixel, so the right edge at 800 becomes 16000, the same scale as the
    // bounds below.
    for (float v : xy) path.fill_vertices.push_back(v * 20.0f);  // twips
    path.fill_triangles = triangles;
    sub.paths = {path};
    item.subshapes = {sub};
    spec.items = {item};
    spec.bounds[1] = kWidth * 20.0f;
    spec.bounds[3] = kHeight * 20.0f;
    spec.frames = {{VectorObjectSpec{}}};
    const std::vector<uint8_t> block = VectorBlock(spec);
    {
        // The inner scope destroys the sprite before Graphics_Stop runs.
        CSprite sprite;
        if (!sprite.LoadVector(block.data(), block.size(), 0, 0)) {
            state.SkipWithError("the block did not load");
        } else {
            Frames(state, [&] { sprite.DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
        }
    }
    Graphics_Stop();
}
BENCHMARK(BM_VectorFrame)->Unit(benchmark::kMillisecond);

void BM_UserPrimitiveFrame(benchmark::State& state)
{
    if (!StartGraphics(state)) return;
    std::vector<float> xy;
    std::vector<uint16_t> triangles;
    Grid(&xy, &triangles);
    // A primitive holds at most 1001 vertices: 333 triangles a begin and end.
    const size_t per_primitive = size_t(kPrimitiveMaxVertices / 3) * 3;
    Frames(state, [&] {
        // With 999 indices a run, the 60,000 indices take 61 primitives, the last holding 60
        // indices or 20 triangles.
        for (size_t from = 0; from < triangles.size(); from += per_primitive) {
            GR_Draw_PrimitiveBegin(PT_TRIANGLELIST, -1);
            const size_t end = std::min(triangles.size(), from + per_primitive);
            // Every index sends a full vertex, so shared corners are repeated. The colour is the
            // fill's 0x3080C0 with its outer bytes swapped, as this call orders red and blue the
            // other way.
            for (size_t k = from; k < end; ++k)
                GR_Draw_VertexColour(xy[triangles[k] * 2u], xy[triangles[k] * 2u + 1], 0xC08030, 1.0f);
            GR_Draw_PrimitiveEnd();
        }
    });
    Graphics_Stop();
}
BENCHMARK(BM_UserPrimitiveFrame)->Unit(benchmark::kMillisecond);

}  // namespace
