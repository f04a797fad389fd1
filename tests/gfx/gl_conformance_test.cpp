// The OpenGL device against the rules the engine expects, drawn offscreen and
// read back: clears confined to the viewport, row 0 at the top of every
// target, ARGB read-back, the blend table, exact pixel coverage inside any
// viewport, the cull mapping, alpha test, fog, texture sampling and the
// streaming ring.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/gl_fixture.h"
#include "gfx/pipeline/batch.h"
#include "gfx/device/graphics_device.h"
#include "gfx/shapes/light.h"

namespace {

// Side of the square window and back buffer. The ring test stores coordinate x 4 in one byte of
// colour, and 63 x 4 = 252 still fits, so a larger size would break that test's colours.
constexpr int kSize = 64;

// One device serves the whole suite, started once in SetUpTestSuite, so states set by a test
// outlive it. SetUp brings back the back buffer, default states, no fog, 2D mode, a full viewport
// and black transparent pixels. It leaves a scene open that TearDown closes without presenting.
// Both leave the device alone when started_ is false.
class GLDevice : public GLTest {
protected:
    static void SetUpTestSuite() { StartGL(kSize, kSize); }

    void SetUp() override
    {
        GLTest::SetUp();
        if (!started_) return;
        device = GR_Device();
        // GetBackBuffer gives a reference to the caller, which is released once the target is
        // bound.
        DeviceRenderTarget* bb = device->GetBackBuffer();
        device->SetRenderTarget(0, bb);
        device->Release(bb);
        GL_DefaultState();
        GR_3D_SetFog(false, 0, 0, 0);
        GR_3D_SetMode(false);
        // The order matters. A clear reaches the viewport's pixels alone, so the viewport is
        // opened to the full size first, and it needs an open scene, so Start_Frame comes before
        // it. The tests count on the 0 it leaves wherever they draw nothing.
        target(kSize, kSize);
        Start_Frame();
        GR_D3D_Clear(0, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL);
    }

    void TearDown() override
    {
        if (started_) End_Frame(false);
    }

    // Viewport and 2D projection for a target of that size.
    static void target(int w, int h)
    {
        // With the projection as large as the viewport, one unit is one pixel and (0, 0) is the
        // top left corner. Both have to be set together, or the quads of the tests would be
        // scaled.
        GR_Viewport_Set(0, 0, w, h);
        GR_View_SetProjection(0, 0, (float)w, (float)h, 0);
    }

    // Writes two triangles into the batch, both clockwise on screen. Nothing reaches the target
    // until a flush, which read() does. The colour is in device order, red in bits 16 to 23,
    // whereas GR_D3D_Clear takes red in the low byte.
    static void quad(float x1, float y1, float x2, float y2, uint32_t argb)
    {
        auto* v = static_cast<VertexColour*>(GR_Batch_AllocVertices(PT_TRIANGLELIST, nullptr, kLayoutColour, 6));
        v[0] = {x1, y1, 0, argb};
        v[1] = {x2, y1, 0, argb};
        v[2] = {x1, y2, 0, argb};
        v[3] = {x2, y1, 0, argb};
        v[4] = {x2, y2, 0, argb};
        v[5] = {x1, y2, 0, argb};
    }

    // Stretches the whole texture over the rectangle, with (0, 0) at its top left. The batch keeps
    // the texture pointer until it is flushed, so a test must flush before it releases the
    // texture. A null texture is accepted.
    static void textured_quad(DeviceTexture* texture, float x1, float y1, float x2, float y2, uint32_t argb)
    {
        auto* v = static_cast<VertexColourTex*>(GR_Batch_AllocVertices(PT_TRIANGLELIST, texture, kLayoutColourTex, 6));
        v[0] = {x1, y1, 0, argb, 0, 0};
        v[1] = {x2, y1, 0, argb, 1, 0};
        v[2] = {x1, y2, 0, argb, 0, 1};
        v[3] = {x2, y1, 0, argb, 1, 0};
        v[4] = {x2, y2, 0, argb, 1, 1};
        v[5] = {x1, y2, 0, argb, 0, 1};
    }

    std::vector<uint32_t> read(int x, int y, int w, int h)
    {
        // Quads still waiting in the batch have to be drawn before the pixels are fetched. The
        // buffer is filled with 0xDEADBEEF so that pixels the device failed to write stand out
        // from the zeros of a cleared target.
        GraphicsFlush();
        std::vector<uint32_t> out((size_t)w * h, 0xDEADBEEFu);
        DeviceRenderTarget* t = device->GetRenderTarget(0);
        EXPECT_TRUE(device->ReadPixels(t, x, y, w, h, out.data()));
        device->Release(t);
        return out;
    }

    // Each call flushes, so tests can change a state between two calls without touching what was
    // drawn before.
    uint32_t pixel(int x, int y) { return read(x, y, 1, 1)[0]; }

    GfxDevice* device = nullptr;
};

TEST_F(GLDevice, ClearFillsOnlyTheViewportWhateverTheWriteMasks)
{
    // The masks go to the device with the flush, so they are in force when the clear comes. The
    // clear must fill its area in spite of them: columns 8 to 27 and rows 16 to 25.
    GR_Draw_SetColourWriteEnable(false, false, false, false);
    GR_3D_SetZWriteEnable(false);
    GraphicsFlush();
    GR_Viewport_Set(8, 16, 20, 10);
    GR_D3D_Clear(0xFF0000FFu, 1.0f, CLEAR_TARGET);  // red
    const std::vector<uint32_t> all = read(0, 0, kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= 8 && x < 28 && y >= 16 && y < 26;
            ASSERT_EQ(all[(size_t)y * kSize + x], inside ? 0xFFFF0000u : 0u) << x << "," << y;
        }
    // 40 + 25 = 65 is one column more than the target has.
    EXPECT_FALSE(device->SetViewport({40, 0, 25, 10, 0, 1}));  // reaches past the target
}

TEST_F(GLDevice, ManualClearsLeaveThePixelsOfTheDeviceClear)
{
    struct Case {
        const char* name;
        int x, y, w, h;  // viewport
        uint32_t colour;  // red in the low byte, alpha on top
        bool masked;      // colour writes switched off beforehand
    };
    const Case cases[] = {
        {"whole target", 0, 0, kSize, kSize, 0xFF0000FFu, false},
        {"part of it", 8, 16, 20, 10, 0xFF00FF00u, false},
        {"half alpha", 4, 4, 30, 30, 0x80332211u, false},
        {"with writes off", 10, 2, 12, 40, 0xFFFF0000u, true},
    };
    for (const Case& c : cases) {
        // Indexed by the flag itself: entry 0 is the device's clear and entry 1 the drawn one.
        // Comparing the two whole pictures finds wrong pixels outside the viewport as well as
        // inside.
        std::vector<uint32_t> pictures[2];
        for (bool manual : {false, true}) {
            // The background is cleared with the flag off and the viewport at full size, so that
            // both pictures start the same and a difference can come only from the clear under
            // test.
            GR_Graphics().manual_clears = false;
            target(kSize, kSize);
            GR_D3D_Clear(0, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER);
            GR_Draw_SetColourWriteEnable(!c.masked, !c.masked, !c.masked, !c.masked);
            GraphicsFlush();
            GR_Viewport_Set(c.x, c.y, c.w, c.h);
            GR_Graphics().manual_clears = manual;
            GR_D3D_Clear(c.colour, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER);
            GR_Graphics().manual_clears = false;
            pictures[manual] = read(0, 0, kSize, kSize);
            // Colour writes go back on before the next round, whose pictures would otherwise
            // depend on the masked case before it.
            GR_Draw_SetColourWriteEnable(true, true, true, true);
        }
        EXPECT_EQ(pictures[1], pictures[0]) << c.name;
    }

    // The transforms and states come back: a quad drawn afterwards lands where it should.
    target(kSize, kSize);
    GR_Graphics().manual_clears = true;
    GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER);
    GR_Graphics().manual_clears = false;
    quad(2, 2, 6, 6, 0xFF00FF00u);
    EXPECT_EQ(pixel(3, 3), 0xFF00FF00u);
    EXPECT_EQ(pixel(7, 3), 0xFF000000u);
}

TEST_F(GLDevice, ReadBackGivesArgbWordsAndBgraBytes)
{
    GR_D3D_Clear(0x80332211u, 1.0f, CLEAR_TARGET);
    const uint32_t word = pixel(3, 3);
    // The clear's colour holds red 0x11, green 0x22 and blue 0x33 from the low byte up. The word
    // read back has them the other way round, and on a little-endian machine its lowest byte,
    // blue, comes first.
    EXPECT_EQ(word, 0x80112233u);
    uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    EXPECT_EQ(bytes[0], 0x33);  // blue first in memory
    EXPECT_EQ(bytes[3], 0x80);
}

TEST_F(GLDevice, RenderTargetsKeepRowZeroAtTheTop)
{
    DeviceRenderTarget* rt = device->CreateRenderTarget(32, 32);
    ASSERT_NE(rt, nullptr);
    // What is still in the batch belongs to the back buffer, so it is drawn before the target
    // changes.
    GraphicsFlush();
    ASSERT_TRUE(device->SetRenderTarget(0, rt));
    EXPECT_EQ(device->GetViewport().width, 32u);  // reset to the whole target
    // Binding has already reset the device's viewport, but the projection still fits 64 x 64.
    // Without this call the quad would come out at half its size.
    target(32, 32);
    GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET);
    quad(0, 0, 32, 4, 0xFFFF0000u);
    GraphicsFlush();
    std::vector<uint32_t> rows((size_t)32 * 32);
    ASSERT_TRUE(device->ReadPixels(rt, 0, 0, 32, 32, rows.data()));
    // The quad covers rows 0 to 3. Index 3 * 32 + 31 is its last pixel and 4 * 32 the first one
    // below it. An upside-down target would have the red in rows 28 to 31 instead.
    EXPECT_EQ(rows[0], 0xFFFF0000u);
    EXPECT_EQ(rows[3 * 32 + 31], 0xFFFF0000u);
    EXPECT_EQ(rows[4 * 32], 0xFF000000u);
    EXPECT_EQ(rows[31 * 32], 0xFF000000u);

    // Drawn as a texture the target keeps its top at the top.
    DeviceRenderTarget* bb = device->GetBackBuffer();
    // OpenGL leaves the result undefined when a texture is sampled while it is being drawn to, so
    // the back buffer is bound before the target is used as a texture.
    device->SetRenderTarget(0, bb);
    device->Release(bb);
    target(kSize, kSize);
    // The 32 rows are stretched over 64, so the four red ones fill rows 0 to 7 and row 8 is the
    // first black one.
    textured_quad(device->GetRenderTargetTexture(rt), 0, 0, kSize, kSize, 0xFFFFFFFFu);
    EXPECT_EQ(pixel(5, 0), 0xFFFF0000u);
    EXPECT_EQ(pixel(5, 7), 0xFFFF0000u);
    EXPECT_EQ(pixel(5, 8), 0xFF000000u);
    EXPECT_EQ(pixel(5, 63), 0xFF000000u);
    // The read above has flushed the quad that used this target, so nothing pending refers to it,
    // and the count must fall to 0.
    EXPECT_EQ(device->Release(rt), 0);
}

// A target's depth and stencil values hold from its clears on, whether or
// not anything tested against them in between: whole and part clears, then
// a quad over the whole target, read back on a fresh target each time.
TEST_F(GLDevice, DepthAndStencilClearsHoldUntilTheFirstTestedDraw)
{
    struct Case {
        const char* name;
        float depth;             // whole-target depth clear
        int part_width;          // then depth 0 in the left columns (0: none)
        uint32_t stencil;        // whole-target stencil clear
        bool depth_test, stencil_test;
        uint32_t stencil_ref;
        int drawn_from;          // first column the quad reaches (32: none)
    };
    const Case cases[] = {
        {"depth cleared to 0 rejects a less-than test", 0.0f, 0, 0, true, false, 0, 32},
        {"depth cleared to 1 passes it", 1.0f, 0, 0, true, false, 0, 0},
        {"a part cleared to 0 rejects only there", 1.0f, 12, 0, true, false, 0, 12},
        {"stencil cleared to 5 passes an equal-to-5 test", 1.0f, 0, 5, false, true, 5, 0},
        {"and rejects an equal-to-4 test", 1.0f, 0, 5, false, true, 4, 32},
    };
    for (const Case& c : cases) {
        DeviceRenderTarget* rt = device->CreateRenderTarget(32, 32);
        ASSERT_NE(rt, nullptr);
        GraphicsFlush();
        ASSERT_TRUE(device->SetRenderTarget(0, rt));
        target(32, 32);
        GraphicsFlush();
        // Called on the device itself to give the depth and stencil values, with the colour
        // already in device order. No draw comes between this clear and the tested quad, so the
        // quad meets the cleared values directly.
        device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000u, c.depth, c.stencil);
        // A clear is confined to the viewport, so narrowing it to 12 columns puts depth 0 there
        // and leaves 1 in the rest. The full viewport returns before the quad, which would
        // otherwise be cut off at column 12.
        if (c.part_width) {
            ASSERT_TRUE(device->SetViewport({0, 0, (uint32_t)c.part_width, 32, 0, 1}));
            device->Clear(CLEAR_ZBUFFER, 0, 0.0f, 0);
            ASSERT_TRUE(device->SetViewport({0, 0, 32, 32, 0, 1}));
        }
        GPUState::SetRenderState(GPU_ZENABLE, c.depth_test ? 1 : 0);
        // No depth is less than 0, so a quad over a clear to 0 is rejected wherever it lies in the
        // range, while one over a clear to 1 passes. Depth writes are off, so the quad leaves the
        // cleared values as they were.
        GPUState::SetRenderState(GPU_ZFUNC, CMP_LESS);
        GPUState::SetRenderState(GPU_ZWRITEENABLE, 0);
        GPUState::SetRenderState(GPU_STENCILENABLE, c.stencil_test ? 1 : 0);
        GPUState::SetRenderState(GPU_STENCILFUNC, CMP_EQUAL);
        GPUState::SetRenderState(GPU_STENCILREF, c.stencil_ref);
        quad(0, 0, 32, 32, 0xFF00FF00u);
        GraphicsFlush();
        std::vector<uint32_t> all((size_t)32 * 32);
        ASSERT_TRUE(device->ReadPixels(rt, 0, 0, 32, 32, all.data()));
        // Each row should look the same, so one in seven is enough. A drawn_from of 32 lies past
        // the last column and means that the whole row stays black.
        for (int y = 0; y < 32; y += 7)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(all[(size_t)y * 32 + x], x >= c.drawn_from ? 0xFF00FF00u : 0xFF000000u) << c.name << " at " << x << "," << y;
        // The tests for depth and stencil are undone before the next case clears and draws on a
        // new target.
        GL_DefaultState();
        DeviceRenderTarget* bb = device->GetBackBuffer();
        device->SetRenderTarget(0, bb);
        device->Release(bb);
        target(kSize, kSize);
        EXPECT_EQ(device->Release(rt), 0);
    }
}

// A pixel belongs to a shape when its centre does. The quad from 10 to 11 holds the single centre
// 10.5, and the one from 3 to 5 and 5 to 8 covers 2 x 3 pixels. The full scan finds coverage that
// spills over an edge.
TEST_F(GLDevice, OnePixelRectanglesCoverExactlyTheirPixels)
{
    quad(10, 10, 11, 11, 0xFFFFFFFFu);
    quad(3, 5, 5, 8, 0xFF00FF00u);
    const std::vector<uint32_t> all = read(0, 0, kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            uint32_t expected = 0;
            if (x == 10 && y == 10) expected = 0xFFFFFFFFu;
            if (x >= 3 && x < 5 && y >= 5 && y < 8) expected = 0xFF00FF00u;
            ASSERT_EQ(all[(size_t)y * kSize + x], expected) << x << "," << y;
        }
}

struct BlendCase {
    int source, destination;
    bool enabled;
    uint32_t expected;
};

TEST_F(GLDevice, BlendFactorsFollowTheTable)
{
    // Source opaque red over a destination of transparent cyan: every factor is 0 or 1.
    const uint32_t src = 0xFFFF0000u, dst = 0x0000FFFFu;
    // The result is source x first factor + destination x second, for alpha too. Destination alpha
    // is 0, so DESTALPHA drops the source and leaves the destination. BOTHINVSRCALPHA sets both
    // factors: the source gets 1 - 1 = 0 and the destination 1, although the row names ZERO for
    // it. With blending disabled the source is written as it is, despite two zero factors.
    const BlendCase table[] = {
        {BLEND_ONE, BLEND_ZERO, true, src},
        {BLEND_ZERO, BLEND_ONE, true, dst},
        {BLEND_ONE, BLEND_ONE, true, 0xFFFFFFFFu},
        {BLEND_SRCALPHA, BLEND_INVSRCALPHA, true, src},
        {BLEND_DESTALPHA, BLEND_ONE, true, dst},
        {BLEND_INVDESTALPHA, BLEND_ZERO, true, src},
        {BLEND_DESTCOLOR, BLEND_ZERO, true, 0u},
        {BLEND_INVDESTCOLOR, BLEND_ZERO, true, src},
        {BLEND_ZERO, BLEND_SRCCOLOR, true, 0u},
        {BLEND_ZERO, BLEND_INVSRCCOLOR, true, dst},
        {BLEND_BOTHSRCALPHA, BLEND_ZERO, true, src},
        {BLEND_BOTHINVSRCALPHA, BLEND_ZERO, true, dst},
        {BLEND_SRCALPHASAT, BLEND_ONE, true, 0xFFFFFFFFu},
        {BLEND_BLENDFACTOR, BLEND_ZERO, true, src},
        {BLEND_ZERO, BLEND_INVBLENDFACTOR, true, 0u},
        {99, BLEND_ONE, true, dst},  // unknown factors count as zero
        {BLEND_ZERO, BLEND_ZERO, false, src},
    };
    for (const BlendCase& c : table) {
        // Each row starts from a fresh destination, since the row before has overwritten it.
        GR_D3D_Clear(0x00FFFF00u, 1.0f, CLEAR_TARGET);  // script order: cyan, alpha 0
        GR_Draw_SetBlendModeExt(c.source, c.destination);
        GPUState::SetRenderState(GPU_ALPHABLENDENABLE, c.enabled ? 1 : 0);
        quad(0, 0, 4, 4, src);
        EXPECT_EQ(pixel(1, 1), c.expected) << "source " << c.source << " destination " << c.destination;
    }
    GPUState::SetRenderState(GPU_ALPHABLENDENABLE, 1);
    GR_Draw_SetBlendMode(0);
}

TEST_F(GLDevice, SecondSourceFactorsReadTheShadedColour)
{
    // Opaque white below, opaque red drawn: the second colour is the first.
    const struct {
        int source, destination;
        uint32_t expected;
    } table[] = {
        {BLEND_ZERO, BLEND_SRCCOLOR2, 0xFFFF0000u},
        {BLEND_ZERO, BLEND_INVSRCCOLOR2, 0x0000FFFFu},
        {BLEND_SRCCOLOR2, BLEND_ZERO, 0xFFFF0000u},
    };
    // With white below, the factor itself shows in the result. SRCCOLOR2 leaves red, and its
    // inverse leaves 1 - red, which is cyan with alpha 0. The green draw at the end of each round
    // shows that the second colour output does not linger once the blend mode is back to normal.
    for (const auto& c : table) {
        GR_D3D_Clear(0xFFFFFFFFu, 1.0f, CLEAR_TARGET);
        GR_Draw_SetBlendModeExt(c.source, c.destination);
        quad(0, 0, 4, 4, 0xFFFF0000u);
        EXPECT_EQ(pixel(1, 1), c.expected) << "source " << c.source << " destination " << c.destination;
        GR_Draw_SetBlendMode(0);
        quad(0, 0, 4, 4, 0xFF00FF00u);  // and a plain draw after it
        EXPECT_EQ(pixel(1, 1), 0xFF00FF00u);
    }
}

TEST_F(GLDevice, TrianglesStayInsideAViewportOfOddSizeAtItsExactPixels)
{
    // A quad far larger than the viewport, then a triangle whose short edges
    // run between pixel centres and whose long edge passes near some of
    // them (no closer than 0.07 pixels): half a pixel off moves those.
    const int vx = 7, vy = 9, vw = 21, vh = 13;
    // The triangle's legs run from -0.5 to these values, so its long edge joins (17.9, -0.5) and
    // (-0.5, 11.6).
    const float a = 17.9f, b = 11.6f;
    GR_Viewport_Set(vx, vy, vw, vh);
    GR_View_SetProjection(0, 0, (float)vw, (float)vh, 0);
    // Reaches well past the viewport on each side, so the viewport alone decides where the red
    // ends.
    quad(-40, -40, 90, 90, 0xFFFF0000u);
    auto* v = static_cast<VertexColour*>(GR_Batch_AllocVertices(PT_TRIANGLELIST, nullptr, kLayoutColour, 3));
    v[0] = {-0.5f, -0.5f, 0, 0xFF00FF00u};
    v[1] = {a, -0.5f, 0, 0xFF00FF00u};
    v[2] = {-0.5f, b, 0, 0xFF00FF00u};
    // Both shapes are drawn before target() changes the viewport and projection they were laid out
    // for.
    GraphicsFlush();
    target(kSize, kSize);
    const std::vector<uint32_t> all = read(0, 0, kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int px = x - vx, py = y - vy;
            const float cx = (float)px + 0.5f, cy = (float)py + 0.5f;  // the pixel's centre
            uint32_t expected = 0;
            // A centre is inside when its shares along the two legs, 18.4 and 12.1 long, add up to
            // less than 1. Pixel (0, 0) gives 1 / 18.4 + 1 / 12.1 = 0.14 and is green. Pixel (10,
            // 5) gives 11 / 18.4 + 6 / 12.1 = 1.09 and stays red.
            if (px >= 0 && px < vw && py >= 0 && py < vh) expected = (cx + 0.5f) / (a + 0.5f) + (cy + 0.5f) / (b + 0.5f) < 1.0f ? 0xFF00FF00u : 0xFFFF0000u;
            ASSERT_EQ(all[(size_t)y * kSize + x], expected) << x << "," << y;
        }
}

TEST_F(GLDevice, CullModesMapToScreenWinding)
{
    struct Case {
        uint32_t engine;
        bool clockwise_drawn, counter_drawn;
    } cases[] = {{0, true, true}, {1, false, true}, {2, true, false}};
    // Mode 0 draws both windings, 1 drops the clockwise triangle and 2 the other one. The same
    // three corners are used for both, with the last two exchanged, so coverage cannot explain a
    // difference.
    for (const Case& c : cases) {
        GPUState::SetRenderState(GPU_CULLMODE, c.engine);
        for (bool clockwise : {true, false}) {
            GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET);
            auto* v = static_cast<VertexColour*>(GR_Batch_AllocVertices(PT_TRIANGLELIST, nullptr, kLayoutColour, 3));
            // On screen (y down): top-left, top-right, bottom-left turns clockwise.
            v[0] = {8, 8, 0, 0xFFFFFFFFu};
            v[1] = clockwise ? VertexColour{56, 8, 0, 0xFFFFFFFFu} : VertexColour{8, 56, 0, 0xFFFFFFFFu};
            v[2] = clockwise ? VertexColour{8, 56, 0, 0xFFFFFFFFu} : VertexColour{56, 8, 0, 0xFFFFFFFFu};
            // (16, 16) lies well inside the triangle in either winding. Reading it also flushes
            // the batch, so the triangle is drawn with the cull mode set for this case.
            const bool drawn = pixel(16, 16) == 0xFFFFFFFFu;
            EXPECT_EQ(drawn, clockwise ? c.clockwise_drawn : c.counter_drawn)
                << "engine cull " << c.engine << (clockwise ? " clockwise" : " counter-clockwise");
        }
    }
    GPUState::SetRenderState(GPU_CULLMODE, 0);
}

TEST_F(GLDevice, FogWithStartEqualToEndPaintsTheFogColour)
{
    // Drawn without fog first, to show that the red comes through unchanged.
    quad(0, 0, 4, 4, 0xFFFF0000u);
    EXPECT_EQ(pixel(1, 1), 0xFFFF0000u);
    // With start equal to end the usual ratio, (end - distance) / (end - start), would divide by
    // zero, so this case needs an answer of its own: full fog from the end on and none before it.
    GR_3D_SetFog(true, 0xFFFFFF, 0, 0);
    quad(0, 0, 4, 4, 0xFFFF0000u);
    EXPECT_EQ(pixel(1, 1), 0xFFFFFFFFu);
    GR_3D_SetFog(true, 0x00FF00, 32000, 32000);  // everything before the end: no fog
    quad(0, 0, 4, 4, 0xFFFF0000u);
    EXPECT_EQ(pixel(1, 1), 0xFFFF0000u);
    GR_3D_SetFog(false, 0, 0, 0);
}

TEST_F(GLDevice, AlphaTestComparesTheByteWithTheReference)
{
    // The source replaces the destination, so the alpha that passes the test can be read back
    // unchanged.
    GR_Draw_SetBlendModeExt(BLEND_ONE, BLEND_ZERO);
    GR_Draw_SetAlphaTest(true);
    GR_Draw_SetAlphaTestRef(128);  // the default function is "greater"
    // 0x80 is 128, which is not greater than the reference, so this quad is dropped and the pixel
    // keeps the 0 from SetUp. 0x81 is 129 and passes.
    quad(0, 0, 4, 4, 0x80FF0000u);
    quad(4, 0, 8, 4, 0x81FF0000u);
    EXPECT_EQ(pixel(1, 1), 0u);
    EXPECT_EQ(pixel(5, 1), 0x81FF0000u);
    GR_Draw_SetAlphaTest(false);
    GR_Draw_SetBlendMode(0);
}

TEST_F(GLDevice, DrawsWithoutATextureSampleOpaqueWhite)
{
    // White times the vertex colour is the vertex colour, so a missing texture leaves 0x8000FF00
    // as it is. With texture blending off the vertex colour no longer counts, and the white itself
    // is seen.
    GR_Draw_SetBlendModeExt(BLEND_ONE, BLEND_ZERO);
    textured_quad(nullptr, 0, 0, 4, 4, 0x8000FF00u);
    EXPECT_EQ(pixel(1, 1), 0x8000FF00u);
    GR_Texture_SetBlending(false);  // the texture alone
    textured_quad(nullptr, 0, 0, 4, 4, 0x8000FF00u);
    EXPECT_EQ(pixel(1, 1), 0xFFFFFFFFu);
    GR_Texture_SetBlending(true);
    GR_Draw_SetBlendMode(0);
}

// Vertices promised white draw the texture alone; the promise covers one
// draw (even one that draws nothing), and lighting still colours them.
TEST_F(GLDevice, WhiteVerticesDrawTheTextureForOneDrawAndStillLight)
{
    const uint32_t texel = 0x80FF8040u;
    // A single texel gives the same sample at each coordinate, so the filter and the quad's size
    // have no part in the result.
    DeviceTexture* t = device->CreateTexture(1, 1, &texel);
    GR_Draw_SetBlendModeExt(BLEND_ONE, BLEND_ZERO);
    auto white_quad = [&](float x) {
        // The final argument is the promise that these vertices are white. The caller has to keep
        // it, as the device may then leave the vertex colour out.
        auto* v = static_cast<VertexColourTex*>(GR_Batch_AllocVertices(PT_TRIANGLELIST, t, kLayoutColourTex, 6, true));
        const float x2 = x + 4;
        v[0] = {x, 0, 0, 0xFFFFFFFFu, 0, 0};
        v[1] = {x2, 0, 0, 0xFFFFFFFFu, 1, 0};
        v[2] = {x, 4, 0, 0xFFFFFFFFu, 0, 1};
        v[3] = {x2, 0, 0, 0xFFFFFFFFu, 1, 0};
        v[4] = {x2, 4, 0, 0xFFFFFFFFu, 1, 1};
        v[5] = {x, 4, 0, 0xFFFFFFFFu, 0, 1};
    };
    white_quad(0);
    EXPECT_EQ(pixel(1, 1), texel);

    // The empty draw must use up the promise. If it stayed, the green quad would show the bare
    // texel. Multiplied properly, 0x80FF8040 by opaque green keeps the alpha 0x80 and green 0x80
    // and loses red and blue.
    device->HintWhiteVertices();
    device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, nullptr, 24);  // draws nothing
    textured_quad(t, 8, 0, 12, 4, 0xFF00FF00u);
    EXPECT_EQ(pixel(9, 1), 0x80008000u);  // tinted green

    GR_Light_SetAmbient(0x00000000u);
    GR_Light_SetLighting(true);
    white_quad(16);
    // Read before lighting is switched off, since the read is what flushes the quad. A draw that
    // trusted the promise and skipped the vertex colour would show the texel here instead of
    // black.
    const uint32_t lit = pixel(17, 1);
    GR_Light_SetLighting(false);
    EXPECT_EQ(lit, 0x80000000u) << std::hex << lit;  // no light, no ambient: black, the texel's alpha

    GR_Draw_SetBlendMode(0);
    // Flushed first, so that no pending draw still points to the texture when it is released.
    GraphicsFlush();
    device->ReleaseTexture(t);
}

TEST_F(GLDevice, TexturesMapTexelsToPixelsWithoutMipmaps)
{
    const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    DeviceTexture* t = device->CreateTexture(2, 2, texels);
    for (bool linear : {false, true}) {
        GR_Texture_SetInterpolation(linear);
        // Each pixel centre falls on a texel centre: 0.5 of 2 pixels is 0.25, the middle of the
        // first texel. The linear filter therefore gives its neighbours no weight.
        textured_quad(t, 0, 0, 2, 2, 0xFFFFFFFFu);  // one texel a pixel: exact with either filter
        const std::vector<uint32_t> got = read(0, 0, 2, 2);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], texels[i]) << (linear ? "linear" : "point") << " texel " << i;
    }
    // Minified with the point filter: one texel, never a blend of a smaller level.
    GR_Texture_SetInterpolation(false);
    // The one pixel's centre samples (0.5, 0.5), where the four texels meet. Which of them wins is
    // left open, but a mixed colour would mean that a smaller level was used.
    textured_quad(t, 10, 10, 11, 11, 0xFFFFFFFFu);
    const uint32_t p = pixel(10, 10);
    EXPECT_TRUE(p == texels[0] || p == texels[1] || p == texels[2] || p == texels[3]) << std::hex << p;
    GraphicsFlush();
    device->ReleaseTexture(t);
}

// 5 x 64 x 64 one-pixel quads make 20,480 draws' worth of geometry, 122,880 vertices. The colour
// encodes pass, column and row, so vertices overwritten before they were drawn would show up as a
// wrong word at a known place.
TEST_F(GLDevice, StreamingRingKeepsEveryDrawAcrossWraps)
{
    // Five passes over every pixel: far more than the shared ring holds.
    for (int pass = 0; pass < 5; ++pass)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                quad((float)x, (float)y, (float)x + 1, (float)y + 1, 0xFF000000u | (uint32_t)(pass * 40) << 16 | (uint32_t)(x * 4) << 8 | (uint32_t)(y * 4));
    // The last pass has red 4 x 40 = 160 and covers each pixel again. A lower red means that one
    // of its quads was lost or came too early.
    const std::vector<uint32_t> all = read(0, 0, kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ASSERT_EQ(all[(size_t)y * kSize + x], 0xFF000000u | 160u << 16 | (uint32_t)(x * 4) << 8 | (uint32_t)(y * 4))
                << x << "," << y;
}

TEST_F(GLDevice, FramesPresentToTheWindow)
{
    quad(0, 0, kSize, kSize, 0xFF336699u);
    // Each present closes the scene, so a new one must open after it. The last Start_Frame also
    // gives TearDown the open scene that its End_Frame expects.
    EXPECT_TRUE(End_Frame(true));
    EXPECT_TRUE(Start_Frame());
    EXPECT_TRUE(Graphics_ShowClearFrame(0x00FF00));
    EXPECT_TRUE(Start_Frame());
}

}  // namespace
