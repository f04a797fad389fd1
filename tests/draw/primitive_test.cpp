// Shapes and user primitives as they reach the device: vertex counts and
// primitive kinds, the +1 offset, rectangle and ellipse geometry, colours
// with the draw alpha, and the user primitive's limits and texture rules.
#include <cmath>

#include "core/errors/error.h"
#include "fixture.h"
#include "gfx/images/colour.h"
#include "gfx/images/colour_mix.h"
#include "gfx/shapes/primitive.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "../support/error_sink.h"

namespace {

std::vector<std::string> g_primitive_errors;
void SinkPrimitive(const char* text, bool) { g_primitive_errors.emplace_back(text); }

class Primitives : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        Primitive_Reset();
        g_primitive_errors.clear();
        error_sink::Install(SinkPrimitive);
    }
    void TearDown() override
    {
        DrawTest::TearDown();
    }

    struct Batch {
        uint32_t type, stride, count;
        std::vector<uint8_t> bytes;
    };
    // One record per draw since the last call.
    std::vector<Batch> Draws()
    {
        GraphicsFlush();
        std::vector<Batch> out;
        for (const FakeDraw& d : fake->draws)
            out.push_back({d.type, d.stride, d.stride ? uint32_t(d.vertices.size() / d.stride) : 0, d.vertices});
        fake->draws.clear();
        return out;
    }
    static const VertexColourTex* Tex(const Batch& b) { return reinterpret_cast<const VertexColourTex*>(b.bytes.data()); }
    static const VertexColour* Plain(const Batch& b) { return reinterpret_cast<const VertexColour*>(b.bytes.data()); }
};

TEST_F(Primitives, ColourAndAlphaState)
{
    EXPECT_EQ(GR_Draw_GetColour(), 0xFF000000u);
    GR_Draw_SetColour(0x0000FF);  // red in script order
    EXPECT_EQ(GR_Draw_GetDeviceColour(), 0xFFFF0000u);
    GR_Draw_SetAlpha(0.5f);
    EXPECT_EQ(GR_Draw_GetColour(), 0x7F0000FFu);
    EXPECT_FLOAT_EQ(GR_Draw_GetAlpha(), 127.0f / 255.0f);
    GR_Draw_SetAlpha(2.0f);
    EXPECT_EQ(GR_Draw_GetColour() >> 24, 255u);
    GR_Draw_SetAlpha(-1.0f);
    EXPECT_EQ(GR_Draw_GetColour() >> 24, 0u);
    GR_Draw_SetColour(16777216 + 255);  // bits above 24 are dropped
    EXPECT_EQ(GR_Draw_GetColour() & 0xFFFFFFu, 255u);
}

TEST_F(Primitives, CirclePrecisionIsAMultipleOfFourFrom4To64)
{
    const int cases[][2] = {{2, 4}, {5, 4}, {24, 24}, {30, 28}, {64, 64}, {100, 64}};
    for (const auto& c : cases) {
        GR_Draw_SetCirclePrecision(c[0]);
        EXPECT_EQ(GR_Draw_GetCirclePrecision(), c[1]) << c[0];
    }
}

TEST_F(Primitives, ShapeBatchRequests)
{
    struct Case {
        const char* what;
        void (*draw)();
        std::vector<std::pair<uint32_t, uint32_t>> batches;  // type, vertex count
        uint32_t stride;
    };
    const Case cases[] = {
        {"point", [] { GR_Draw_Point(1, 2); }, {{PT_POINTLIST, 1}}, 16},
        {"line", [] { GR_Draw_Line(1, 2, 3, 4); }, {{PT_LINELIST, 2}}, 16},
        {"wide line", [] { GR_Draw_LineWidth(1, 2, 30, 4, 3); }, {{PT_TRIANGLEFAN, 4}}, 16},
        {"zero wide line", [] { GR_Draw_LineWidth(5, 5, 5, 5, 3); }, {}, 16},
        {"filled circle", [] { GR_Draw_Circle(50, 50, 10, false); }, {{PT_TRIANGLELIST, 72}}, 16},
        {"circle outline", [] { GR_Draw_Circle(50, 50, 10, true); }, {{PT_LINESTRIP, 25}}, 16},
        {"filled rectangle", [] { GR_Draw_Rectangle(1, 2, 3, 4, false); }, {{PT_TRIANGLELIST, 6}}, 24},
        {"triangle outline", [] { GR_Draw_Triangle(1, 2, 3, 4, 5, 1, true); }, {{PT_LINESTRIP, 4}}, 24},
        {"filled triangle", [] { GR_Draw_Triangle(1, 2, 3, 4, 5, 1, false); }, {{PT_TRIANGLELIST, 3}}, 24},
        {"colour rectangle", [] { GR_Draw_RectangleColour(1, 2, 3, 4, 1, 2, 3, 4, false); }, {{PT_TRIANGLEFAN, 5}}, 24},
        {"round rectangle", [] { GR_Draw_RoundRect(0, 0, 40, 30, 10, 10, false); }, {{PT_TRIANGLEFAN, 30}}, 24},
        {"zero arrow", [] { GR_Draw_Arrow(3, 3, 3, 3, 5); }, {}, 16},
    };
    for (const Case& c : cases) {
        c.draw();
        const std::vector<Batch> got = Draws();
        ASSERT_EQ(got.size(), c.batches.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, c.batches[i].first) << c.what;
            EXPECT_EQ(got[i].count, c.batches[i].second) << c.what;
            EXPECT_EQ(got[i].stride, c.stride) << c.what;
        }
    }
    // The outline rectangle is a closed strip, then its four corners as points.
    GR_Draw_Rectangle(10, 10, 10, 10, true);
    const std::vector<Batch> outline = Draws();
    ASSERT_EQ(outline.size(), 2u);
    EXPECT_EQ(outline[0].type, (uint32_t)PT_LINESTRIP);
    EXPECT_EQ(outline[0].count, 5u);
    EXPECT_EQ(outline[1].type, (uint32_t)PT_POINTLIST);
    EXPECT_EQ(outline[1].count, 4u);
}

TEST_F(Primitives, GeometryAndOffsets)
{
    // A filled rectangle covers x1..x2 inclusive: left and top not offset, right and bottom + 1.
    GR_Draw_SetColour(0x00FF00);
    GR_Draw_Rectangle(20, 12, 10, 10, false);  // corners given backwards
    std::vector<Batch> d = Draws();
    ASSERT_EQ(d.size(), 1u);
    const VertexColourTex* v = Tex(d[0]);
    EXPECT_FLOAT_EQ(v[0].x, 10);
    EXPECT_FLOAT_EQ(v[0].y, 10);
    EXPECT_FLOAT_EQ(v[2].x, 21);
    EXPECT_FLOAT_EQ(v[2].y, 13);
    EXPECT_EQ(v[0].colour, 0xFF00FF00u);

    // Lines and points are shifted by one; colours take the draw alpha.
    GR_Draw_SetAlpha(0.5f);
    GR_Draw_LineColour(0, 0, 10, 0, 0x0000FF, 0xFF0000);
    d = Draws();
    const VertexColour* l = Plain(d[0]);
    EXPECT_FLOAT_EQ(l[0].x, 1);
    EXPECT_FLOAT_EQ(l[1].x, 11);
    EXPECT_EQ(l[0].colour, 0x7FFF0000u);
    EXPECT_EQ(l[1].colour, 0x7F0000FFu);

    // The colour rectangle's right edge gets +1 and then 0.01 when integral.
    GR_Draw_RectangleColour(0, 0, 20, 20, 0, 0, 0, 0, false);
    d = Draws();
    EXPECT_FLOAT_EQ(Tex(d[0])[1].x, 21.01f);

    // A filled ellipse: centre first, rim points on the half-axes.
    GR_Draw_SetCirclePrecision(4);
    GR_Draw_EllipseColour(0, 0, 20, 10, 0x000001, 0x000002, false);
    d = Draws();
    ASSERT_EQ(d[0].count, 12u);
    const VertexColour* e = Plain(d[0]);
    EXPECT_FLOAT_EQ(e[0].x, 11);
    EXPECT_FLOAT_EQ(e[0].y, 6);
    EXPECT_FLOAT_EQ(e[1].x, 21);  // cos 0 x 10 + 11
    EXPECT_NEAR(e[2].y, 11, 1e-5);
    EXPECT_EQ(e[0].colour & 0xFFFFFFu, 0x010000u);
    EXPECT_EQ(e[1].colour & 0xFFFFFFu, 0x020000u);
}

TEST_F(Primitives, HealthbarFillsAFractionInTheMergedColour)
{
    // Amount 50 from the left: half the box in the middle colour.
    GR_Draw_Healthbar(0, 0, 100, 10, 50, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0, false, false);
    std::vector<Batch> d = Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FLOAT_EQ(Tex(d[0])[1].x, 51.01f);
    EXPECT_EQ(Tex(d[0])[0].colour & 0xFFFFFFu, Colour_SwapRedBlue(0x00FF00) & 0xFFFFFFu);
    // Amount 0 with the back shown: back and border only.
    GR_Draw_Healthbar(0, 0, 100, 10, 0, 0x808080, 0, 0, 0, 0, true, true);
    d = Draws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].type, (uint32_t)PT_TRIANGLEFAN);
    EXPECT_EQ(d[1].type, (uint32_t)PT_LINESTRIP);
    // Above 100 counts as 100, in the max colour.
    GR_Draw_Healthbar(0, 0, 100, 10, 150, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0, false, false);
    d = Draws();
    EXPECT_EQ(Tex(d[0])[0].colour & 0xFFFFFFu, 0x0000FFu);
}

TEST_F(Primitives, UserPrimitiveCountsAndLimits)
{
    struct Case {
        int type, vertices;
        bool drawn;
    };
    const Case cases[] = {{4, 2, false}, {4, 3, true}, {2, 1, false}, {2, 2, true}, {1, 1, true},
                          {3, 1, false}, {5, 3, true}, {6, 2, false}, {7, 9, false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(GR_Draw_PrimitiveBegin(c.type, -1));
        for (int i = 0; i < c.vertices; ++i) GR_Draw_Vertex(float(i), float(i * 2));
        GR_Draw_PrimitiveEnd();
        const std::vector<Batch> d = Draws();
        EXPECT_EQ(d.size(), c.drawn ? 1u : 0u) << c.type << " x " << c.vertices;
        if (c.drawn && !d.empty()) {
            EXPECT_EQ(d[0].count, uint32_t(c.vertices));
            EXPECT_FLOAT_EQ(Tex(d[0])[c.vertices - 1].x, float(c.vertices - 1));  // no offset
        }
    }
    // Past 1001 vertices the rest is dropped.
    GR_Draw_PrimitiveBegin(1, -1);
    for (int i = 0; i < 1200; ++i) GR_Draw_Vertex(0, 0);
    EXPECT_EQ(GR_Draw_PrimitiveVertexCount(), kPrimitiveMaxVertices);
}

TEST_F(Primitives, UserPrimitiveTextures)
{
    // A small number that names no texture is refused, and so below is a
    // large one that names no entry.
    error_sink::ExpectFatal expect("Illegal texture supplied.", 2);
    EXPECT_FALSE(GR_Draw_PrimitiveBegin(4, 0));
    ASSERT_EQ(g_primitive_errors.size(), 1u);
    EXPECT_EQ(g_primitive_errors[0], "Illegal texture supplied.");
    // So is a large number that is no live entry handle.
    EXPECT_FALSE(GR_Draw_PrimitiveBegin(4, 123456789));

    // A texture-page entry maps u and v into its rectangle of the page.
    std::vector<uint32_t> pixels(64 * 32, 0xFFFFFFFFu);
    const int id = GR_Texture_CreateFromPixels(64, 32, pixels.data(), uint32_t(pixels.size() * 4));
    ASSERT_GE(id, 0);
    TexturePageEntry entry{16, 8, 32, 16, 0, 0, 32, 16, 32, 16, int16_t(id)};
    const int64_t handle = TexturePage_Handle(&entry);
    ASSERT_TRUE(GR_Draw_PrimitiveBegin(4, handle));
    GR_Draw_VertexTextureColour(0, 0, 0, 0, 0xFFFFFF, 1);
    GR_Draw_VertexTextureColour(1, 0, 1, 0, 0xFFFFFF, 1);
    GR_Draw_VertexTextureColour(1, 1, 1, 1, 0x0000FF, 0.5f);
    GR_Draw_PrimitiveEnd();
    std::vector<Batch> d = Draws();
    ASSERT_EQ(d.size(), 1u);
    const VertexColourTex* v = Tex(d[0]);
    EXPECT_FLOAT_EQ(v[0].u, 16.0f / 64);
    EXPECT_FLOAT_EQ(v[0].v, 8.0f / 32);
    EXPECT_FLOAT_EQ(v[2].u, 48.0f / 64);
    EXPECT_FLOAT_EQ(v[2].v, 24.0f / 32);
    EXPECT_EQ(v[2].colour, 0x7FFF0000u);
    TexturePage_Forget(&entry);
}

TEST(ColourMix, MergeAndHSV)
{
    EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 0.5f), 0x808080u);
    EXPECT_EQ(Colour_Merge(0, 1, 0.5f), 0u);
    EXPECT_EQ(Colour_Merge(0, 3, 0.5f), 2u);
    EXPECT_EQ(Colour_Merge(255, 0, 0.25f), 191u);
    const struct {
        uint32_t colour;
        uint8_t h, s, v;
    } hsv[] = {{0x0000FF, 0, 255, 255}, {0x00FF00, 85, 255, 255}, {0xFF0000, 170, 255, 255},
               {0x808080, 0, 0, 128}, {0x00FFFF, 43, 255, 255}};
    for (const auto& c : hsv) {
        ColourTriple t;
        Colour_RGBToHSV(&t, c.colour);
        EXPECT_EQ(t.b[0], c.h) << std::hex << c.colour;
        EXPECT_EQ(t.b[1], c.s) << std::hex << c.colour;
        EXPECT_EQ(t.b[2], c.v) << std::hex << c.colour;
    }
    ColourTriple t;
    Colour_SetBytes(&t, 255, 255, 255);
    const uint32_t wrapped = Colour_HSVToRGB(t);
    Colour_SetBytes(&t, 0, 255, 255);
    EXPECT_EQ(wrapped, Colour_HSVToRGB(t));
}

}  // namespace
