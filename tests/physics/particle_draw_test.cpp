// Particles drawn with a sprite frame through the vertex batch, read back
// from the recording fake: selection, vertex order, texture coordinates,
// colours, the _ext scale and turn, and requests of whole particles.
#include <string>

#include "draw/sprites/sprite.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/bitmap.h"
#include "gfx/fake/fake_device.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "physics_fixture.h"

namespace {

using namespace physics_fixture;

class ParticleDrawTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        ASSERT_TRUE(Load({Obj("thing")}));
        Graphics_ResetAll();
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        std::string error;
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0, &error)) << error;
        fake = static_cast<FakeDevice*>(GR_Device());
        w = &World(60, 0, 10);

        // Three 8 x 4 frames; frame 1 gets a trimmed placement.
        auto* s = new CSprite;
        s->width = 8;
        s->height = 4;
        s->frame_count = 3;
        s->origin_x = 2;
        s->origin_y = 5;
        s->bitmaps = {new CBitmap32(8, 4, 0xff), new CBitmap32(8, 4, 0xff00), new CBitmap32(8, 4, 0xff0000)};
        s->CreateTextures();
        s->BuildOwnEntries();
        TexturePageEntry& e = *s->entries[1];
        e.source_x = 1;
        e.source_y = 2;
        e.source_width = 4;
        e.source_height = 2;
        e.target_x = 3;
        e.target_y = 1;
        e.target_width = 0;  // counts as 1
        e.target_height = 6;
        sprite = Sprite_Append(s, "spr_drop");
        const TextureEntry* t = GR_Texture_Entry(e.texture);
        ASSERT_NE(t, nullptr);
        texel_w = t->inverse_width;
        texel_h = t->inverse_height;
        GraphicsFlush();
        fake->ClearLog();
        fake->draws.clear();
        g_errors.clear();
    }
    void TearDown() override
    {
        Sprite_FreeAll();
        PhysicsTest::TearDown();
        GR_Shutdown();
        Graphics_ResetAll();
    }

    // Vertices drawn since the last look, and the vertex count of each draw.
    std::vector<VertexColourTex> Drawn(std::vector<size_t>* counts = nullptr)
    {
        GraphicsFlush();
        std::vector<VertexColourTex> out;
        for (const FakeDraw& d : fake->draws) {
            if (d.stride != sizeof(VertexColourTex)) continue;
            const auto* v = reinterpret_cast<const VertexColourTex*>(d.vertices.data());
            const size_t n = d.vertices.size() / sizeof(VertexColourTex);
            out.insert(out.end(), v, v + n);
            if (counts != nullptr) counts->push_back(n);
        }
        fake->draws.clear();
        return out;
    }

    // A particle at (x, y) pixels.
    void Particle(double x, double y, uint32_t flags, int32_t colour, double alpha, int32_t category)
    {
        Call("physics_particle_create", {double(flags), x, y, 0, 0, double(colour), alpha, double(category)});
    }

    FakeDevice* fake = nullptr;
    CPhysicsWorld* w = nullptr;
    int32_t sprite = -1;
    float texel_w = 0, texel_h = 0;
};

struct Corner {
    float x, y, u, v;
};

void ExpectQuad(const VertexColourTex* v, const Corner (&corners)[4], uint32_t colour, const char* what)
{
    const int order[6] = {0, 1, 2, 2, 3, 0};  // TL, TR, BR, BR, BL, TL
    for (int k = 0; k < 6; ++k) {
        const Corner& c = corners[order[k]];
        EXPECT_NEAR(v[k].x, c.x, 1e-3) << what << " vertex " << k;
        EXPECT_NEAR(v[k].y, c.y, 1e-3) << what << " vertex " << k;
        EXPECT_FLOAT_EQ(v[k].u, c.u) << what << " vertex " << k;
        EXPECT_FLOAT_EQ(v[k].v, c.v) << what << " vertex " << k;
        EXPECT_EQ(v[k].colour, colour) << what << " vertex " << k;
    }
}

TEST_F(ParticleDrawTest, DrawsEachSelectedParticleAsAQuadOfItsFrameInIndexOrder)
{
    Particle(10, 20, 0, 0x0000ff, 0.5, 1);   // red, flags 0
    Particle(50, 60, 4, 0x00ff00, 1.0, 2);   // green, flags 4
    Particle(90, 90, 8, 0xff0000, 1.0, 1);   // flags 8
    // Image 4 of 3 frames is frame 1.
    Call("physics_particle_draw", {4, 0, double(sprite), 4});
    const std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    const float u0 = 1 * texel_w, v0 = 2 * texel_h, u1 = 5 * texel_w, v1 = 4 * texel_h;
    // Corner: position + target offset - origin; size: target width (0 made 1) and height.
    ExpectQuad(&v[0], {{11, 16, u0, v0}, {12, 16, u1, v0}, {12, 22, u1, v1}, {11, 22, u0, v1}}, 0x7fff0000u, "red");
    ExpectQuad(&v[6], {{51, 56, u0, v0}, {52, 56, u1, v0}, {52, 62, u1, v1}, {51, 62, u0, v1}}, 0xff00ff00u, "green");
    EXPECT_EQ(Sprite_Get(sprite)->entries[1]->target_width, 1);

    struct Case {
        double mask, category, image;
        size_t quads;
    };
    const Case cases[] = {
        {0, 0, 4, 1},    // mask 0: only particles whose flags are 0
        {12, 0, 4, 3},   // every particle
        {12, 1, 4, 2},   // category 1
        {8, 2, 4, 0},    // nothing selected
        {12, 0, -2, 3},  // a negative image wraps
    };
    for (const Case& c : cases) {
        Call("physics_particle_draw", {c.mask, c.category, double(sprite), c.image});
        EXPECT_EQ(Drawn().size(), 6 * c.quads) << c.mask << " " << c.category;
    }
    // Frame 0 covers the whole 8 x 4 image.
    Call("physics_particle_draw", {0, 0, double(sprite), 3});
    const std::vector<VertexColourTex> whole = Drawn();
    ASSERT_EQ(whole.size(), 6u);
    ExpectQuad(&whole[0], {{8, 15, 0, 0}, {16, 15, 8 * texel_w, 0}, {16, 19, 8 * texel_w, 4 * texel_h}, {8, 19, 0, 4 * texel_h}},
               0x7fff0000u, "frame 0");
    // No such sprite: nothing, and no report.
    Call("physics_particle_draw", {12, 0, 99, 0});
    EXPECT_TRUE(Drawn().empty());
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(ParticleDrawTest, ExtScalesTurnsAndColoursEveryParticleAlike)
{
    Particle(100, 50, 0, 0x00ff00, 1.0, 0);
    Particle(10, 20, 0, 0x0000ff, 0.5, 0);
    // Red script colour (low byte) goes out with red and blue swapped.
    Call("physics_particle_draw_ext", {0, 0, double(sprite), 1, 2, 3, 0, 0x0000ff, 0.25});
    const std::vector<VertexColourTex> flat = Drawn();
    ASSERT_EQ(flat.size(), 12u);
    const float u0 = 1 * texel_w, v0 = 2 * texel_h, u1 = 5 * texel_w, v1 = 4 * texel_h;
    // Corners relative to the particle: D = (3 - 2) * 2, E = (1 - 5) * 3, F = 1 * 2 + D, G = 6 * 3 + E.
    ExpectQuad(&flat[6], {{12, 8, u0, v0}, {14, 8, u1, v0}, {14, 26, u1, v1}, {12, 26, u0, v1}}, 0x3fff0000u, "flat");
    EXPECT_EQ(flat[0].colour, 0x3fff0000u);

    // A positive angle turns the quad counter-clockwise on screen: (x, y) -> (y, -x) for 90 degrees.
    Call("physics_particle_draw_ext", {0, 0, double(sprite), 1, 2, 3, 90, 0xff0000, 2});
    const std::vector<VertexColourTex> turned = Drawn();
    ASSERT_EQ(turned.size(), 12u);
    ExpectQuad(&turned[6], {{-2, 18, u0, v0}, {-2, 16, u1, v0}, {16, 16, u1, v1}, {16, 18, u0, v1}}, 0xff0000ffu,
               "turned");
    // Below a thousandth of a radian the quad stays axis-aligned.
    Call("physics_particle_draw_ext", {0, 0, double(sprite), 1, 2, 3, 0.05, 0xffffff, 1});
    const std::vector<VertexColourTex> tiny = Drawn();
    ASSERT_EQ(tiny.size(), 12u);
    EXPECT_FLOAT_EQ(tiny[6].x, 12);
    EXPECT_FLOAT_EQ(tiny[6].y, 8);
}

TEST_F(ParticleDrawTest, RequestsHoldWholeParticlesOnly)
{
    // More particles than one request of the batch's vertex limit holds.
    const int32_t n = GR_Batch_GetMaxVertices() / 6 + 100;
    w->particles.radius = 0.01f;
    for (int32_t i = 0; i < n; ++i) w->CreateParticle(0, float(i % 300), float(i / 300), 0, 0, 0xffffff, 1, 0);
    for (const char* name : {"physics_particle_draw", "physics_particle_draw_ext"}) {
        std::vector<double> args = {0, 0, double(sprite), 0, 1, 1, 0, 0xffffff, 1};
        if (name == std::string("physics_particle_draw")) args.resize(4);
        Call(name, args);
        std::vector<size_t> counts;
        const std::vector<VertexColourTex> v = Drawn(&counts);
        EXPECT_EQ(v.size(), size_t(n) * 6) << name;
        for (size_t c : counts) EXPECT_EQ(c % 6, 0u) << name;
        // The last particle's top-left corner closes the last quad.
        EXPECT_NEAR(v.back().x, float((n - 1) % 300) - 2, 1e-3) << name;
    }
}

}  // namespace
