// Legacy 3D drawing: the primitive builder's pieces and their continuation,
// vertex colours and texture mapping, the six shapes, and the light tables.
#include <cmath>
#include <cstring>

#include "gfx/device/gpu_state.h"
#include "gfx/shapes/light.h"
#include "gfx/shapes/primitive3d.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "three_d_fixture.h"

namespace {

// One draw as the recorder saw it, with its own copy of the vertices.
struct Piece {
    int type;
    std::vector<LegacyVertex> vertices;
};

class Legacy3D : public ThreeDTest {
protected:
    std::vector<Piece> pieces;

    void SetUp() override
    {
        ThreeDTest::SetUp();
        // The d3d_ names exist only in the older set, so the newer set from the base fixture is
        // replaced here.
        Register(false);
        // The lambda captures nothing and gets the fixture through the context pointer instead.
        // The vertices are copied during the call, so a test does not depend on the builder's
        // buffer afterwards.
        GR_3D_SetRecorder(
            [](void* context, int type, int count, const LegacyVertex* v) {
                static_cast<Legacy3D*>(context)->pieces.push_back({type, std::vector<LegacyVertex>(v, v + count)});
            },
            this);
    }
    void TearDown() override
    {
        // The recorder holds a pointer to this fixture, so it is removed before anything is torn
        // down.
        GR_3D_SetRecorder(nullptr, nullptr);
        ThreeDTest::TearDown();
    }

    std::vector<size_t> Counts() const
    {
        std::vector<size_t> out;
        for (const Piece& p : pieces) out.push_back(p.vertices.size());
        return out;
    }
};

TEST_F(Legacy3D, LongListsAreDrawnInWholePieces)
{
    // Pieces of a triangle list must end on a whole triangle. 999 is the largest multiple of 3
    // within 1000, so 1500 vertices split into 999 and 501, and no vertex is repeated.
    Call("d3d_primitive_begin", {4});
    for (int i = 0; i < 1500; ++i) Call("d3d_vertex", {double(i), 0, 0});
    Call("d3d_primitive_end");
    EXPECT_EQ(Counts(), (std::vector<size_t>{999, 501}));
    EXPECT_EQ(pieces[1].vertices[0].x, 999.0f);
}

TEST_F(Legacy3D, StripsAndFansContinueAcrossPieces)
{
    // A strip's next triangle needs the two vertices before it. The first piece holds 0 to 999,
    // and the second repeats 998 and 999 before adding 1000, which makes 3.
    Call("d3d_primitive_begin", {5});
    for (int i = 0; i < 1001; ++i) Call("d3d_vertex", {double(i), 0, 0});
    Call("d3d_primitive_end");
    ASSERT_EQ(Counts(), (std::vector<size_t>{1000, 3}));
    EXPECT_EQ(pieces[1].vertices[0].x, 998.0f);
    EXPECT_EQ(pieces[1].vertices[1].x, 999.0f);
    EXPECT_EQ(pieces[1].vertices[2].x, 1000.0f);

    pieces.clear();
    Call("d3d_primitive_begin", {6});
    // A fan piece after the first starts with the centre and the last vertex of the piece before,
    // leaving room for 998 new ones. 2000 vertices are used up as 1000 + 998 + 2, hence three
    // pieces.
    for (int i = 0; i < 2000; ++i) Call("d3d_vertex", {double(i), 0, 0});
    Call("d3d_primitive_end");
    ASSERT_EQ(pieces.size(), 3u);
    for (const Piece& p : pieces) EXPECT_EQ(p.vertices[0].x, 0.0f);
    EXPECT_EQ(pieces[1].vertices[1].x, 999.0f);  // the last of the piece before

    pieces.clear();
    // A line strip needs just one repeated vertex, so the second piece is 999 and 1000.
    Call("d3d_primitive_begin", {3});
    for (int i = 0; i < 1001; ++i) Call("d3d_vertex", {double(i), 0, 0});
    Call("d3d_primitive_end");
    ASSERT_EQ(Counts(), (std::vector<size_t>{1000, 2}));
    EXPECT_EQ(pieces[1].vertices[0].x, 999.0f);
}

TEST_F(Legacy3D, OwnColoursAreMarkedAndDrawColoursAreNot)
{
    GR_Draw_SetColour(0x00FF00);
    GR_Draw_SetAlpha(1.0f);
    Call("d3d_primitive_begin", {1});
    Call("d3d_vertex", {0, 0, 0});
    // The alphas 1.5 and -1 lie outside 0 to 1 and are clamped, giving 0xFF and 0x00 in the top
    // byte.
    Call("d3d_vertex_colour", {0, 0, 0, 0x0000FF, 1.5});
    Call("d3d_vertex_colour", {0, 0, 0, 0x000000, -1});
    Call("d3d_vertex_normal_texture_colour", {1, 2, 3, 0, 0, 1, 0.5, 0.25, 0xFFFFFF, 0.5});
    Call("d3d_primitive_end");
    ASSERT_EQ(pieces.size(), 1u);
    const std::vector<LegacyVertex>& v = pieces[0].vertices;
    EXPECT_EQ(v[0].colour, GR_Draw_GetDeviceColour() & ~1u);
    EXPECT_EQ(v[1].colour, 0xFFFF0000u | 0x10000u);
    // Black with zero alpha would be plain 0, so here the mark for a vertex's own colour shows by
    // itself as bit 16.
    EXPECT_EQ(v[2].colour, 0x00010000u);
    // An alpha of 0.5 becomes 127, or 0x7F. The mark changes nothing visible, because white
    // already has that bit set.
    EXPECT_EQ(v[3].colour, 0x7FFFFFFFu);
    EXPECT_EQ(v[3].nz, 1.0f);
    EXPECT_EQ(v[3].u, 0.5f);
}

TEST_F(Legacy3D, EntryTexturesMapCoordinatesOntoTheirPage)
{
    std::vector<uint32_t> pixels(256 * 128, 0xFFFFFFFFu);
    const int id = GR_Texture_CreateFromPixels(256, 128, pixels.data(), uint32_t(pixels.size() * 4));
    ASSERT_GE(id, 0);
    TexturePageEntry entry{};
    // Coordinates of 1, 1 mean the far corner of the entry, not of the page. On the 256 by 128
    // page that is u = (64 + 32) / 256 = 0.375 and v = (32 + 16) / 128 = 0.375.
    entry.source_x = 64;
    entry.source_y = 32;
    entry.target_width = 32;
    entry.target_height = 16;
    entry.texture = int16_t(id);
    const double handle = double(TexturePage_Handle(&entry));
    Call("d3d_primitive_begin_texture", {4, handle});
    Call("d3d_vertex_texture", {0, 0, 0, 1, 1});
    Call("d3d_primitive_end");
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_FLOAT_EQ(pieces[0].vertices[0].u, 0.375f);
    EXPECT_FLOAT_EQ(pieces[0].vertices[0].v, 0.375f);
    // The entry lives on the stack and its handle was made from its address, so it must be
    // forgotten before the test returns.
    TexturePage_Forget(&entry);
}

TEST_F(Legacy3D, ShapesHaveTheirVertexCounts)
{
    // A block is 6 faces of 2 triangles, 36 vertices. With n steps a side strip has 2 * (n + 1)
    // vertices and a cap fan n + 2, so 3 steps give 5, 8, 5 and a cone of 8 gives 18 and 10. Steps
    // are held between 3 and 128, so 500 gives 2 * 129 = 258. The last wall has no length and
    // draws nothing.
    const struct {
        const char* name;
        std::vector<double> args;
        std::vector<size_t> counts;
    } kCases[] = {
        {"d3d_draw_block", {0, 0, 0, 1, 1, 1, -1, 1, 1}, {36}},
        {"d3d_draw_cylinder", {0, 0, 0, 2, 2, 2, -1, 1, 1, 1, 2}, {5, 8, 5}},      // steps 2 -> 3
        {"d3d_draw_cylinder", {0, 0, 0, 2, 2, 2, -1, 1, 1, 0, 500}, {258}},        // 128, side only
        {"d3d_draw_cone", {0, 0, 0, 2, 2, 2, -1, 1, 1, 1, 8}, {18, 10}},
        {"d3d_draw_wall", {0, 0, 0, 4, 0, 4, -1, 1, 1}, {4}},
        {"d3d_draw_floor", {0, 0, 0, 4, 4, 0, -1, 1, 1}, {4}},
        {"d3d_draw_wall", {1, 1, 0, 1, 1, 4, -1, 1, 1}, {}},
    };
    for (const auto& c : kCases) {
        pieces.clear();
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(RValue_MakeReal(a));
        CallValues(c.name, args);
        EXPECT_EQ(Counts(), c.counts) << c.name << " " << c.args.back();
    }
    pieces.clear();
    // 24 steps give 24 / 2 = 12 rings, each a strip of 2 * (24 + 1) = 50 vertices.
    Call("d3d_draw_ellipsoid", {-1, -1, -1, 1, 1, 1, -1, 1, 1, 24});
    ASSERT_EQ(pieces.size(), 12u);
    for (const Piece& p : pieces) EXPECT_EQ(p.vertices.size(), 50u);
    EXPECT_FLOAT_EQ(pieces[0].vertices[0].z, 1.0f);  // the first ring starts at z2
    // A wall that draws nothing still restores the repeat setting.
    GR_Texture_SetRepeat(false);
    Call("d3d_draw_wall", {1, 1, 0, 1, 1, 4, -1, 1, 1});
    EXPECT_FALSE(GR_Texture_GetRepeat());
}

TEST_F(Legacy3D, BlockFacesPointOutwards)
{
    Call("d3d_draw_block", {0, 0, 0, 2, 4, 6, -1, 3, 5});
    ASSERT_EQ(pieces.size(), 1u);
    const std::vector<LegacyVertex>& v = pieces[0].vertices;
    for (size_t face = 0; face < 6; ++face) {
        const LegacyVertex& a = v[face * 6];
        // Every vertex of a face lies on the side its normal points to.
        const float centre[3] = {1, 2, 3};
        // The dot product of the way from the centre to the vertex with the normal is positive
        // when the normal points outwards. For the face at z = 6 it is (6 - 3) * 1 = 3, and a
        // flipped normal would give -3.
        const float d = (a.x - centre[0]) * a.nx + (a.y - centre[1]) * a.ny + (a.z - centre[2]) * a.nz;
        EXPECT_GT(d, 0) << "face " << face;
    }
    // The last two arguments are the texture repeats, so the far corner of a face carries 3 and 5
    // instead of 1 and 1.
    EXPECT_EQ(v[2].u, 3.0f);
    EXPECT_EQ(v[2].v, 5.0f);
}

TEST_F(Legacy3D, LightTablesReadBackThroughTheDrawNames)
{
    // The draw_light_ names belong to the newer set, while SetUp left the older one registered.
    Register(true);
    // The vector 0, 0, 2 is scaled to length 1. The device gets +1 in z, but the getter returns
    // the direction negated, so z reads -1.
    Call("draw_light_define_direction", {0, 0, 0, 2, 0xFFFFFF});
    Call("draw_light_enable", {0, 1});
    const std::vector<double> light = ArrayCall("draw_light_get", {0});
    ASSERT_EQ(light.size(), 7u);
    EXPECT_EQ(light[0], 1);
    EXPECT_EQ(light[1], 0);
    EXPECT_EQ(light[2], 0);
    // Negating the zero x gives -0.0, which compares equal to 0, so only signbit can tell them
    // apart.
    EXPECT_TRUE(std::signbit(light[2]));
    EXPECT_EQ(light[4], -1);
    EXPECT_EQ(light[5], 1);
    EXPECT_EQ(light[6], 4294967295.0);
    EXPECT_EQ(fake->lights[0].type, LIGHT_DIRECTIONAL);
    EXPECT_EQ(fake->lights[0].direction[2], 1.0f);
    EXPECT_TRUE(fake->light_enabled[0]);

    Call("draw_light_define_point", {3, 10, 20, 30, 50, 0x0000FF});
    // Light 3 was never enabled, so the first value is 0, and the 1 after it marks a point light.
    // The colour gains full alpha but keeps its byte order, unlike the fog colour of the gpu_
    // getters.
    EXPECT_EQ(ArrayCall("draw_light_get", {3}), (std::vector<double>{0, 1, 10, 20, 30, 50, 0xFF0000FFu}));
    // The linear attenuation is the inverse of the range, 1 / 50 = 0.02.
    EXPECT_FLOAT_EQ(fake->lights[3].attenuation[1], 1.0f / 50);

    Call("draw_light_define_direction", {1, 0, 0, 0, 0xFFFFFF});  // a zero vector stays zero
    // Scaling a zero vector to length 1 would divide by zero and fill the direction with NaN.
    for (double d : ArrayCall("draw_light_get", {1})) EXPECT_FALSE(std::isnan(d));

    // The device gets the colour with red and blue swapped, 0x302010, while the getter returns it
    // in script order.
    Call("draw_light_define_ambient", {0x102030});
    EXPECT_EQ(Real("draw_light_get_ambient"), 0x102030);
    EXPECT_EQ(fake->render_state[RS_AMBIENT], 0x00302010u);
    EXPECT_EQ(fake->material.ambient[0], 1.0f);
    Call("draw_set_lighting", {1});
    EXPECT_EQ(Real("draw_get_lighting"), 1);

    // 8 and -1 lie just outside the valid 0 to 7 on either side. The last row passes no argument
    // at all and must report the count, not the range.
    const struct {
        const char* name;
        std::vector<double> args;
        const char* text;
    } kErrors[] = {
        {"draw_light_define_direction", {8, 0, 0, 1, 0}, "Light index out of range - must be between 0 and 7 (inclusive)"},
        {"draw_light_define_point", {-1, 0, 0, 1, 1, 0}, "Light index out of range - must be between 0 and 7 (inclusive)"},
        {"draw_light_enable", {8, 1}, "Light index out of range - must be between 0 and 7 (inclusive)"},
        {"draw_light_get", {8}, "draw_light_get() - light index out of range"},
        {"draw_light_get", {}, "draw_light_get() - wrong number of arguments - should take light index"},
    };
    for (const auto& e : kErrors) {
        // Without this, a call that reported nothing could pass on the message left by the row
        // before.
        g_3d_errors.clear();
        std::vector<RValue> args;
        for (double a : e.args) args.push_back(RValue_MakeReal(a));
        CallValues(e.name, args);
        EXPECT_EQ(LastError(), e.text) << e.name;
        EXPECT_FALSE(LastFatal());
    }
}

}  // namespace
