// A vector sprite frame on OpenGL, compared with tests/draw/golden/vector_*.png
// (RUNNER_UPDATE_GOLDEN=1 rewrites them): a clip object over depths 2 and 3
// (drawn only inside it) and 4 (outside its reach), a radial gradient, and
// the frame drawn with fringes off (left) and on (right).
#include "../../support/gl_fixture.h"
#include "../../support/golden.h"
#include "../fixture.h"
#include "draw/sprites/sprite_vector.h"

namespace {

constexpr int kVectorGoldenSize = 128;
constexpr float kTwips = 20.0f;

// A rectangle in pixels as a filled path of fill style 0, with outward fringe vectors.
VectorPathSpec Rect(float x0, float y0, float x1, float y1)
{
    VectorPathSpec p;
    p.fill = 0;
    p.fill_vertices = {x0 * kTwips, y0 * kTwips, x1 * kTwips, y0 * kTwips, x1 * kTwips, y1 * kTwips,
                       x0 * kTwips, y1 * kTwips};
    p.fill_triangles = {0, 1, 2, 0, 2, 3};
    p.fill_fringe_edges = {0, 1, 1, 2, 2, 3, 3, 0};
    p.fill_fringe_vectors = {-1, -1, 1, -1, 1, 1, -1, 1};
    return p;
}

VectorItemSpec Item(int id, VectorFillSpec fill, VectorPathSpec path)
{
    VectorItemSpec item;
    item.id = id;
    VectorSubshapeSpec sub;
    sub.fills = {fill};
    sub.paths = {path};
    item.subshapes = {sub};
    return item;
}

VectorFillSpec Solid(uint32_t colour)
{
    VectorFillSpec f;
    f.colour = colour;
    return f;
}

VectorBlockSpec Scene()
{
    VectorBlockSpec b;
    // The radial gradient spans its 40-pixel square: centre red, rim blue.
    VectorFillSpec radial;
    radial.type = 2;
    radial.gradient_kind = 1;
    const float span = 32768.0f / (40.0f * kTwips), cx = 30.0f * kTwips, cy = 60.0f * kTwips;
    const float m[6] = {span, 0, -cx * span, 0, span, -cy * span};
    std::copy(m, m + 6, radial.matrix);
    radial.stops = {{0, 0xFFFF2020u}, {128, 0xFFFFFF40u}, {255, 0xFF2040FFu}};
    b.items = {
        Item(1, Solid(0xFFFFFFFFu), Rect(4, 4, 30, 124)),      // the mask: the left part
        Item(2, Solid(0xFFE03030u), Rect(10, 12, 50, 32)),     // depth 2
        Item(3, radial, Rect(10, 40, 50, 80)),                 // depth 3
        Item(4, Solid(0xFF30C040u), Rect(10, 90, 50, 112)),    // depth 4
    };
    b.bounds[1] = 64 * kTwips;
    b.bounds[3] = 128 * kTwips;
    std::vector<VectorObjectSpec> frame;
    const int depths[4][3] = {{0, 1, 3}, {1, 2, 0}, {2, 3, 0}, {3, 4, 0}};  // item, depth, clip depth
    for (const auto& d : depths) {
        VectorObjectSpec o;
        o.item = d[0];
        o.depth = d[1];
        o.clip_depth = d[2];
        frame.push_back(o);
    }
    b.frames = {frame};
    return b;
}

class VectorGolden : public GLTest {
protected:
    static void SetUpTestSuite() { StartGL(kVectorGoldenSize, kVectorGoldenSize); }
    void SetUp() override
    {
        GLTest::SetUp();
        if (!started_) return;
        Vector_Settings() = VectorSettings{};
        GL_BeginScene(kVectorGoldenSize, 0xFF202020u);
        GR_D3D_Clear(0xFF202020u, 1.0f, CLEAR_STENCIL);
    }
    void TearDown() override
    {
        if (!started_) return;
        Vector_Settings() = VectorSettings{};
        End_Frame(false);
    }
};

TEST_F(VectorGolden, ClipMaskGradientAndFringes)
{
    const std::vector<uint8_t> block = VectorBlock(Scene());
    CSprite sprite;
    ASSERT_TRUE(sprite.LoadVector(block.data(), block.size(), 0, 0));
    sprite.DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    Vector_Settings().antialias = true;
    sprite.DrawVector(0, 0, 0, 64, 0, 1, 1, 0, 0xFFFFFF, 1);
    GraphicsFlush();
    Golden_Compare(GOLDEN_DIR, "vector_frame", kVectorGoldenSize);
}

}  // namespace
