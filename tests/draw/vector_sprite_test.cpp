// Vector sprites: the block reader (both header forms, hardened counts and
// indices), gradient colours and textures, a frame drawn with a clip mask
// through the stencil, the vertex cap that skips a path, shape hit tests,
// ".kxs" files in sprite_add and the shape built-ins.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "../support/builtin_call.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/sprites/sprite_runtime.h"
#include "draw/sprites/sprite_vector.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/textures/texture.h"
#include "manifest.h"
#include "script/builtins/builtin_registry.h"
#include "text_support.h"

namespace {

// A square of side `side` twips at (x, y), filled with style 0 in two triangles.
VectorPathSpec Square(float x, float y, float side, bool fringe = false)
{
    VectorPathSpec p;
    p.fill = 0;
    // Flat x, y pairs, so corner k sits at elements 2k and 2k + 1. The corners run round the
    // square from (x, y), and both triangles share the diagonal from corner 0 to corner 2.
    p.fill_vertices = {x, y, x + side, y, x + side, y + side, x, y + side};
    p.fill_triangles = {0, 1, 2, 0, 2, 3};
    if (fringe) {
        // Edges are pairs of corner indices that close the ring. The vectors are one x, y pair for
        // each corner, pointing diagonally out of the square: 4 corners give the 8 values that the
        // header test counts.
        p.fill_fringe_edges = {0, 1, 1, 2, 2, 3, 3, 0};
        p.fill_fringe_vectors = {-1, -1, 1, -1, 1, 1, -1, 1};
    }
    return p;
}

// A shape item: a solid square of 200 twips (10 pixels) and, beside it, a
// line of the same size drawn from line triangles only.
VectorItemSpec SquareShape(int id, uint32_t colour, bool fringe = false)
{
    VectorItemSpec item;
    item.id = id;
    VectorSubshapeSpec sub;
    VectorFillSpec fill;
    fill.colour = colour;
    sub.fills = {fill};
    sub.lines = {0xFF00FF00u};
    sub.paths.push_back(Square(0, 0, 200, fringe));
    VectorPathSpec line;
    line.line = 0;
    // With 20 twips to a pixel this covers x 20 to 30, while the fill covers 0 to 10. The gap
    // between them lets the hit tests tell fill, line and empty space apart.
    line.line_vertices = {400, 0, 600, 0, 600, 200, 400, 200};
    line.line_triangles = {0, 1, 2, 0, 2, 3};
    sub.paths.push_back(line);
    item.subshapes = {sub};
    return item;
}

// The smallest block that draws: one frame with one default object, which places item 0. Fringe
// data goes in only from version 5 on. Drawn without antialiasing it yields 12 vertices, 6 for the
// square and 6 for the line, and many counts below rest on that.
VectorBlockSpec OneShape(uint32_t version = 8)
{
    VectorBlockSpec b;
    b.version = version;
    b.items = {SquareShape(7, 0xFFFF0000u, version >= 5)};
    b.bounds[1] = 600;
    b.bounds[3] = 200;
    b.frames = {{VectorObjectSpec{}}};
    return b;
}

class VectorSprites : public DrawTest {
protected:
    LinesConsole log;
    tagIConsole* saved = nullptr;
    std::vector<std::string> errors;

    void SetUp() override
    {
        DrawTest::SetUp();
        saved = ErrorConsole;
        ErrorConsole = &log;
        // The settings are global and one test turns antialiasing on, so they are put back to
        // their defaults both before and after each test.
        Vector_Settings() = VectorSettings{};
    }
    void TearDown() override
    {
        ErrorConsole = saved;
        Vector_Settings() = VectorSettings{};
        DrawTest::TearDown();
    }

    // Returns a sprite that the caller must delete, or null when the block is refused. The byte
    // vector dies on return, so the loaded sprite must not keep pointers into it.
    static CSprite* FromBlock(const VectorBlockSpec& spec)
    {
        const std::vector<uint8_t> bytes = VectorBlock(spec);
        auto* s = new CSprite;
        if (!s->LoadVector(bytes.data(), bytes.size(), 0, 0)) {
            delete s;
            return nullptr;
        }
        return s;
    }
};

TEST_F(VectorSprites, TheHeaderGivesTheVersionOnlyWithBit31)
{
    struct Case {
        bool version_word;
        uint32_t version, expected;
        size_t fringe_vectors;
    };
    const Case cases[] = {
        {false, 8, 4, 0},  // no version word: version 4, paths without fringe words
        {true, 5, 5, 8},
        {true, 8, 8, 8},
    };
    for (const Case& c : cases) {
        VectorBlockSpec spec = OneShape(c.version);
        spec.version_word = c.version_word;
        CSprite* s = FromBlock(spec);
        ASSERT_NE(s, nullptr) << c.version;
        EXPECT_EQ(s->vector->version, c.expected);
        EXPECT_EQ(s->kind, kSpriteVector);
        EXPECT_EQ(s->frame_count, 1);
        const VectorPath& path = s->vector->items[0].subshapes[0].paths[0];
        EXPECT_EQ(path.fill_fringe_vectors.size(), c.fringe_vectors);
        EXPECT_TRUE(path.valid);
        EXPECT_EQ(s->width, 30);  // 600 twips
        EXPECT_EQ(s->height, 10);
        delete s;
    }
}

TEST_F(VectorSprites, MalformedBlocksAreRefusedAndBadIndicesSkipThePath)
{
    const std::vector<uint8_t> good = VectorBlock(OneShape());
    // One sprite takes all the refused loads and then a good one further down, so a failed load
    // must leave it fit for another try.
    CSprite s;
    for (size_t cut : {size_t(4), size_t(40), good.size() / 2, good.size() - 4}) {
        EXPECT_FALSE(s.LoadVector(good.data(), cut, 0, 0)) << "cut at " << cut;
    }
    // A count far beyond the block.
    std::vector<uint8_t> huge = good;
    // As a 32-bit product, this count times a 4-byte element wraps to 0, so a size check done in
    // 32 bits would let it through.
    const uint32_t items = 0x40000000u;
    std::memcpy(huge.data() + 8, &items, 4);
    EXPECT_FALSE(s.LoadVector(huge.data(), huge.size(), 0, 0));
    // Bounds no pixel size can hold, and masks no sprite can have.
    for (const float bound : {1e30f, -1e30f, INFINITY, NAN}) {
        VectorBlockSpec far = OneShape();
        far.bounds[1] = bound;
        const std::vector<uint8_t> bytes = VectorBlock(far);
        EXPECT_FALSE(s.LoadVector(bytes.data(), bytes.size(), 0, 0)) << "bound " << bound;
    }
    // The second side times the height of 16384 is 2 to the 44th, which is 0 in 32 bits; the sides
    // need checking before they are multiplied.
    for (const int32_t side : {16385, 1 << 30}) {
        VectorBlockSpec masked = OneShape();
        masked.mask_width = side;
        masked.mask_height = 16384;
        masked.masks = {{0x81}};
        const std::vector<uint8_t> bytes = VectorBlock(masked);
        EXPECT_FALSE(s.LoadVector(bytes.data(), bytes.size(), 0, 0)) << "mask width " << side;
    }

    VectorBlockSpec spec = OneShape();
    // Element 4 is the middle corner of the second triangle, 2 before the change. A bad index does
    // not refuse the block: the path is only marked invalid, and drawing passes over it.
    spec.items[0].subshapes[0].paths[0].fill_triangles[4] = 9;  // only 4 vertices
    ASSERT_TRUE(s.LoadVector(VectorBlock(spec).data(), VectorBlock(spec).size(), 0, 0));
    EXPECT_FALSE(s.vector->items[0].subshapes[0].paths[0].valid);
    fake->ClearLog();
    s.DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Drawn().size(), 6u);  // the line path only
}

TEST_F(VectorSprites, GradientColoursAndTexels)
{
    VectorGradient g;
    g.ratios = {0, 255};
    g.colours = {0xFFFF0000u, 0xFF0000FFu};
    // Each stop's share is cut to a whole number before the two are added: 255 x 128 / 256 gives
    // 127. Alpha takes that from both stops and becomes 254 (0xFE), while red and blue get it from
    // one stop each (0x7F).
    EXPECT_EQ(VectorGradient_ColourAt(g, 128), 0xFE7F007Fu);  // t = 128 on every channel
    // Ratios outside the stops take the nearest end colour, and a gradient without stops gives
    // clear black.
    EXPECT_EQ(VectorGradient_ColourAt(g, -5), 0xFFFF0000u);
    EXPECT_EQ(VectorGradient_ColourAt(g, 400), 0xFF0000FFu);
    EXPECT_EQ(VectorGradient_ColourAt(VectorGradient{}, 10), 0u);
    g.kind = 1;
    int w = 0, h = 0;
    const std::vector<uint32_t> radial = VectorGradient_Texels(g, &w, &h);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 64);
    // Row 31, column 31 is one of the four texels round the middle of the 64 x 64 square. The
    // corner lies further out than the circle reaches, hence the clamp.
    EXPECT_EQ(radial[31 * 64 + 31], 0xFFFF0000u);  // the centre: ratio 0
    EXPECT_EQ(radial[0], 0xFF0000FFu);             // the corner: clamped to 255
    g.kind = 0;
    const std::vector<uint32_t> linear = VectorGradient_Texels(g, &w, &h);
    EXPECT_EQ(w, 256);
    // The linear strip has one texel for each ratio, so texel 128 must equal the colour computed
    // for ratio 128 above.
    EXPECT_EQ(linear[128], 0xFE7F007Fu);
}

TEST_F(VectorSprites, APathOfTooManyVerticesIsSkippedAndTheOthersDraw)
{
    VectorBlockSpec spec = OneShape();
    VectorPathSpec big;
    big.fill = 0;
    // More vertices than a 16-bit index can name (65536). Elements 2 and 5 move vertex 1 to (100,
    // 0) and vertex 2 to (0, 100), so the one triangle has an area and valid indices, and only the
    // vertex count is left as a ground for skipping the path.
    big.fill_vertices.assign(70000 * 2, 0.0f);
    big.fill_vertices[2] = 100;
    big.fill_vertices[5] = 100;
    big.fill_triangles = {0, 1, 2};
    // The oversized path goes first, so the test fails if skipping it also ends the subshape.
    spec.items[0].subshapes[0].paths.insert(spec.items[0].subshapes[0].paths.begin(), big);
    CSprite* s = FromBlock(spec);
    ASSERT_NE(s, nullptr);
    fake->ClearLog();
    s->DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(log.Has("SWF subshape has too many verts!!"));
    EXPECT_EQ(Drawn().size(), 12u);  // the square and the line
    delete s;
}

TEST_F(VectorSprites, TiledOnlyHorizontallyDrawsOneRowCoveringTheAreaFromItsLeftEdge)
{
    CSprite* s = FromBlock(OneShape());
    ASSERT_NE(s, nullptr);
    s->width = 10;  // one tile a column
    fake->ClearLog();
    // The start at 37 steps back by tiles of 10 to -3, and six columns end with the one at 47,
    // past the right edge. The row at y 50 lies below the area's bottom of 45 and is still drawn,
    // since nothing is tiled or wrapped vertically.
    s->DrawTiled(0, 37, 50, 1, 1, true, false, 0, 0, 45, 45, 0xFFFFFF, 1);
    const std::vector<VertexColourTex> v = Drawn();
    // ceil(45 / 10) + 1 columns of the square and the line (12 vertices each),
    // the first at 37 wrapped below the area's left edge: -3.
    ASSERT_EQ(v.size(), 6u * 12u);
    std::vector<VertexColourTex> plain;
    // Six single draws at -3, 7, 17, 27, 37 and 47 form the reference. The log is cleared before
    // each, so every column is collected once, and the comparison below also fixes the
    // left-to-right order.
    for (int j = 0; j < 6; ++j) {
        fake->ClearLog();
        s->DrawVector(0, 0, 0, -3.0f + 10.0f * float(j), 50, 1, 1, 0, 0xFFFFFF, 1);
        const std::vector<VertexColourTex> one = Drawn();
        plain.insert(plain.end(), one.begin(), one.end());
    }
    ASSERT_EQ(plain.size(), v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_FLOAT_EQ(v[i].x, plain[i].x) << "vertex " << i;
        EXPECT_FLOAT_EQ(v[i].y, plain[i].y) << "vertex " << i;
    }
    fake->ClearLog();
    s->DrawTiled(0, 37, 50, 0, 1, true, true, 0, 0, 45, 45, 0xFFFFFF, 1);
    EXPECT_TRUE(Drawn().empty());  // a scale of 0 draws nothing
    // The scaled tile is 0 or 0.5 pixels wide. Dividing the area by such a width would give an
    // endless or needlessly large number of columns, so the draw must stop before it counts them.
    for (const int width : {0, 1}) {
        s->width = width;  // a block's bounds may make it 0 wide
        fake->ClearLog();
        s->DrawTiled(0, 37, 50, 0.5f, 1, true, true, 0, 0, 45, 45, 0xFFFFFF, 1);
        EXPECT_TRUE(Drawn().empty()) << "tiles under a pixel, width " << width;
    }
    delete s;
}

TEST_F(VectorSprites, SolidFillsTakeTheDrawColourTheTransformAndTheFringe)
{
    VectorBlockSpec spec = OneShape();
    // The offset is in twips and is scaled with the sprite: 20 twips are 1 pixel, and the x scale
    // of 2 makes it 2. Multipliers count in 256ths, so 128 is a half; the colour arrays run red,
    // green, blue, alpha.
    spec.frames[0][0].matrix[2] = 20;  // tx: one pixel right
    spec.frames[0][0].mult[1] = 128;   // green halved
    spec.frames[0][0].add[2] = 16;     // blue raised
    spec.items[0].subshapes[0].fills[0].colour = 0xFF80FF00u;
    CSprite* s = FromBlock(spec);
    ASSERT_NE(s, nullptr);
    fake->ClearLog();
    s->DrawVector(0, 0, 0, 100, 50, 2, 1, 0, 0xFFFFFF, 1);
    std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[0].x, 100 + 2.0f);  // (20 twips) x 2 = 2 pixels
    EXPECT_FLOAT_EQ(v[1].x, 100 + 2.0f + 20.0f);
    EXPECT_FLOAT_EQ(v[2].y, 50 + 10.0f);
    // Each channel: add + mult x ((style x draw) / 256) / 256, with draw 255:
    // red 0x80 -> 127, green 0xFF halved -> 127, blue 0 + 16, alpha 254.
    EXPECT_EQ(v[0].colour, 0xFE7F7F10u);

    // Transform words at the ends of their range saturate each channel.
    VectorBlockSpec saturated = spec;
    // Products such as 127 x INT32_MAX do not fit in 32 bits, so the colour sum needs wider
    // arithmetic and a clamp to 0..255 at the end. The untouched blue multiplier shows that a huge
    // addend saturates by itself.
    saturated.frames[0][0].mult[0] = INT32_MAX;  // red full
    saturated.frames[0][0].mult[1] = INT32_MIN;  // green none
    saturated.frames[0][0].add[2] = INT32_MAX;   // blue full
    saturated.frames[0][0].add[3] = INT32_MAX;   // alpha full
    CSprite* extreme = FromBlock(saturated);
    ASSERT_NE(extreme, nullptr);
    fake->ClearLog();
    extreme->DrawVector(0, 0, 0, 100, 50, 2, 1, 0, 0xFFFFFF, 1);
    const std::vector<VertexColourTex> w = Drawn();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w[0].colour, 0xFFFF00FFu);
    delete extreme;

    // The sprite was loaded before this is switched on and still gains its fringe, so the setting
    // is read at draw time.
    Vector_Settings().antialias = true;
    fake->ClearLog();
    s->DrawVector(0, 0, 0, 100, 50, 1, 1, 0, 0xFFFFFF, 1);
    v = Drawn();
    ASSERT_EQ(v.size(), 6u + 4 * 6 + 6);  // fill, four fringe quads, line
    // The first fringe quad: the top edge, out by one pixel at level 1.
    const VertexColourTex& outer = v[6 + 2];
    EXPECT_EQ(outer.colour >> 24, 0u);  // the fringe fades out
    // The top right corner is at 100 + 1 (the offset) + 10 (the side) = 111. Its fringe vector (1,
    // -1) pushes it one pixel right and one up.
    EXPECT_NEAR(outer.x, 111.0f + 1.0f, 0.01f);
    EXPECT_NEAR(outer.y, 50.0f - 1.0f, 0.01f);
    delete s;
}

TEST_F(VectorSprites, AClipObjectMasksTheDepthsUpToItsClipDepth)
{
    VectorBlockSpec spec = OneShape();
    spec.items.push_back(SquareShape(8, 0xFF0000FFu));
    VectorObjectSpec mask;
    // Objects name items by position in the list, not by id: 1 is the square with id 8 pushed
    // above, and the objects made in the loop keep the default item 0.
    mask.item = 1;
    mask.depth = 1;
    mask.clip_depth = 3;
    std::vector<VectorObjectSpec> frame = {mask};
    for (int depth : {2, 3, 4}) {
        VectorObjectSpec o;
        o.depth = depth;
        o.matrix[2] = float(depth * 1000);  // apart, so each is its own run of vertices
        frame.push_back(o);
    }
    spec.frames = {frame};
    CSprite* s = FromBlock(spec);
    ASSERT_NE(s, nullptr);
    // Vertices are batched, so work left from before is pushed out ahead of clearing the log. The
    // flush after the draw sends the last batch to the fake; without it the final draws would be
    // missing from the list.
    GraphicsFlush();
    fake->ClearLog();
    s->DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    GraphicsFlush();
    // The stencil state in force at every draw.
    uint64_t enable = 0, func = CMP_ALWAYS, pass = STENCILOP_KEEP, ref = 0, colour = 15;
    std::vector<std::string> draws;
    for (const FakeCall& c : fake->calls) {
        if (c.op == "SetRenderState") {
            if (c.a == RS_STENCILENABLE) enable = c.b;
            if (c.a == RS_STENCILFUNC) func = c.b;
            if (c.a == RS_STENCILPASS) pass = c.b;
            if (c.a == RS_STENCILREF) ref = c.b;
            if (c.a == RS_COLORWRITEENABLE) colour = c.b;
        }
        // A prefix test, so each variant of the draw call counts.
        if (c.op.rfind("DrawPrimitive", 0) == 0) {
            std::string d = enable ? "stencil" : "plain";
            if (enable) {
                d += func == CMP_ALWAYS ? " always" : func == CMP_EQUAL ? " equal" : " other";
                d += pass == STENCILOP_INCR ? " incr" : pass == STENCILOP_DECR ? " decr" : pass == STENCILOP_KEEP ? " keep" : " other";
                d += " ref " + std::to_string(ref);
            }
            d += colour ? " colour" : " no-colour";
            // Equal neighbours fold into one entry. Depths 2 and 3 are drawn under the same state
            // and appear once, and the list does not depend on how many batches the drawer makes.
            if (draws.empty() || draws.back() != d) draws.push_back(d);
        }
    }
    const std::vector<std::string> expected = {
        "stencil always incr ref 0 no-colour",  // the mask counts itself in
        "stencil equal keep ref 1 colour",      // depths 2 and 3 inside it
        "stencil always decr ref 1 no-colour",  // taken out before depth 4
        "plain colour",                         // depth 4 unmasked
    };
    EXPECT_EQ(draws, expected);
    EXPECT_EQ(GPUState::GetRenderState(GPU_STENCILENABLE), 0u);
    delete s;
}

TEST_F(VectorSprites, ShapeHitsAreInsideFillTrianglesOnly)
{
    CSprite* s = FromBlock(OneShape());
    ASSERT_NE(s, nullptr);
    struct Case {
        int id;
        float x, y, angle, xscale, yscale, px, py;
        bool hit;
        const char* what;
    };
    // The moved case maps back to (118 - 100) / 2 = 9, just inside the 10 pixel square. In the
    // turned case a quarter turn in either direction swings the square out of the quadrant that
    // holds (5, 5).
    const Case cases[] = {
        {7, 0, 0, 0, 1, 1, 5, 5, true, "inside the fill"},
        {7, 0, 0, 0, 1, 1, 25, 5, false, "inside the line only"},
        {7, 0, 0, 0, 1, 1, 12, 5, false, "between them"},
        {7, 100, 100, 0, 2, 2, 118, 118, true, "moved and scaled"},
        {7, 0, 0, 90, 1, 1, 5, 5, false, "turned away"},
        {8, 0, 0, 0, 1, 1, 5, 5, false, "no item of that id"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s->CollisionShape(c.id, c.x, c.y, c.angle, c.xscale, c.yscale, c.px, c.py), c.hit) << c.what;
    delete s;
}

TEST_F(VectorSprites, BitmapItemsOfOlderBlocksBecomeTexturesAndFillShapes)
{
    const uint32_t red = 0xFFFF0000u, clear_green = 0x8000FF00u;
    // Raw pixels and palette entries are stored as the bytes red, green, blue, alpha, while
    // textures hold ARGB words. The reader must therefore swap them, which the pixel checks below
    // confirm.
    auto rgba = [](uint32_t argb) {
        return std::vector<uint8_t>{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
    };
    struct Case {
        int32_t type;
        std::vector<uint8_t> a, c;
        bool textured;
        const char* what;
    };
    std::vector<uint8_t> raw;
    // Both rows are red, then half-clear green, so pixel 0 and pixel 1 differ and a mix-up in
    // column order shows.
    for (uint32_t p : {red, clear_green, red, clear_green}) {
        const std::vector<uint8_t> b = rgba(p);
        raw.insert(raw.end(), b.begin(), b.end());
    }
    std::vector<uint8_t> png;
    {
        const Bytes file = SolidPNG(2, 2, 0xFF0000FFu);  // RGBA red
        png.assign(file.begin(), file.end());
    }
    std::vector<uint8_t> palette = rgba(red);
    const std::vector<uint8_t> second = rgba(clear_green);
    palette.insert(palette.end(), second.begin(), second.end());
    // Palette rows hold two indices and two bytes of padding: {0, 1, 0, 0} is red, green. In the
    // type 8 case, index 7 lies past the two entries, and its pixel comes out as 0 instead of
    // reading beyond the palette.
    const Case cases[] = {
        {3, png, {}, true, "PNG"},
        {6, raw, {}, true, "raw pixels"},
        {9, raw, {}, true, "raw pixels (type 9)"},
        {5, {0, 1, 0, 0, 0, 1, 0, 0}, palette, true, "palette rows padded to 4"},
        {8, {0, 7, 0, 0, 0, 1, 0, 0}, palette, true, "palette index beyond it: clear"},
        {6, {1, 2, 3}, {}, false, "raw pixels cut short"},
        {1, {0xFF, 0xD8, 0xFF}, {}, false, "a broken JPEG"},
        {10, raw, {}, false, "an unknown type"},
    };
    for (const Case& c : cases) {
        VectorBlockSpec spec = OneShape(6);
        VectorItemSpec bitmap;
        bitmap.kind = 2;
        bitmap.id = 40;
        bitmap.image_type = c.type;
        bitmap.width = bitmap.height = 2;
        bitmap.blobs[0] = c.a;
        bitmap.blobs[2] = c.c;
        // Putting the bitmap first moves the shape to position 1, so the fill is set on item 1 and
        // the frame's object is pointed there as well. The fill finds its bitmap by id, 40, so the
        // order does not matter to it.
        spec.items.insert(spec.items.begin(), bitmap);
        VectorFillSpec fill;
        fill.type = 3;
        fill.bitmap_kind = 1;
        fill.bitmap_id = 40;
        spec.items[1].subshapes[0].fills = {fill};
        spec.frames[0][0].item = 1;
        CSprite* s = FromBlock(spec);
        // An image that cannot be decoded does not refuse the block. The item is kept without a
        // texture, and only the fill that uses it drops out.
        ASSERT_NE(s, nullptr) << c.what;
        const VectorItem& item = s->vector->items[0];
        EXPECT_EQ(GR_Texture_Exists(item.texture), c.textured) << c.what;
        if (c.textured) {
            const uint32_t* pixels = GR_Texture_Get(item.texture)->pixels;
            ASSERT_NE(pixels, nullptr);
            EXPECT_EQ(pixels[0], red) << c.what;
        }
        if (c.type == 5 || c.type == 8) {
            const uint32_t second_pixel = c.type == 5 ? clear_green : 0u;
            EXPECT_EQ(GR_Texture_Get(item.texture)->pixels[1], second_pixel) << c.what;
        }
        fake->ClearLog();
        s->DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        // The fill draws only with its texture; the line always.
        EXPECT_EQ(Drawn().size(), c.textured ? 12u : 6u) << c.what;
        delete s;
    }
}

TEST_F(VectorSprites, DataFileRecordsAndVectorFilesLoad)
{
    Assets a;
    SpriteSpec spec;
    spec.name = "spr_vector";
    spec.extended = true;
    spec.kind = kSpriteVector;
    spec.vector_block = VectorBlock(OneShape());
    a.sprites = {spec};
    ASSERT_TRUE(Load(a.Build())) << Error();
    const CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, kSpriteVector);
    ASSERT_NE(s->vector, nullptr);
    EXPECT_EQ(s->frame_count, 1);

    // A cut block refuses the file.
    spec.vector_block.resize(spec.vector_block.size() / 2);
    a.sprites = {spec};
    // Clears the sprite of the first load, so the second starts from empty data.
    ResetData();
    EXPECT_FALSE(Load(a.Build()));

    GameFolder folder;
    // The upper-case extension checks that the file type is recognised whatever its case.
    folder.Write("shape.KXS", VectorBlock(OneShape()));
    std::vector<uint8_t> cut = VectorBlock(OneShape());
    cut.resize(20);
    folder.Write("cut.kxs", cut);
    const int index = Sprite_Add("shape.KXS", 1, false, false, false, 3, 4);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Sprite_Get(index)->kind, kSpriteVector);
    EXPECT_EQ(Sprite_Get(index)->origin_x, 3);
    EXPECT_FALSE(Sprite_Get(index)->precise);
    // A vector file that fails to load gives -1, not an index to an empty sprite.
    EXPECT_EQ(Sprite_Add("cut.kxs", 1, false, false, false, 0, 0), -1);
}

TEST_F(VectorSprites, AManifestSpriteDescribesItsBlock)
{
    // The second frame is empty and still counts, so the sprite has two frames. Colours are
    // strings in hexadecimal, with alpha in the top byte.
    const std::string manifest = R"({"sprites": [ {"name": "spr_flag", "vector": {
        "version": 6, "bounds": [0, 400, 0, 200],
        "items": [ {"id": 3, "subshapes": [ {
            "fills": [ {"type": "solid", "colour": "0xFFFF8000"},
                       {"type": "gradient", "kind": 1, "stops": [[0, "0xFFFF0000"], [255, "0xFF0000FF"]]} ],
            "lines": ["0xFF000000"],
            "paths": [ {"fill": 0, "fill_vertices": [0, 0, 400, 0, 400, 200], "fill_triangles": [0, 1, 2],
                        "fill_fringe_edges": [0, 1], "fill_fringe_vectors": [0, -1, 0, -1, 0, 1]} ] } ] } ],
        "frames": [ [ {"item": 0, "depth": 1, "add": [0, 0, 16, 0]} ], [] ],
        "masks": {"size": [20, 10], "runs": [[127, 127, 199], [255]]} } } ]})";
    ASSERT_TRUE(Load(BuildDataFile(manifest, "."))) << Error();
    const CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->kind, kSpriteVector);
    EXPECT_EQ(s->frame_count, 2);
    EXPECT_EQ(s->vector->version, 6u);
    const VectorSubshape& sub = s->vector->items[0].subshapes[0];
    EXPECT_EQ(sub.fills[0].colour, 0xFFFF8000u);
    EXPECT_EQ(sub.fills[1].gradient.kind, 1);
    EXPECT_EQ(sub.fills[1].gradient.colours[1], 0xFF0000FFu);
    EXPECT_EQ(sub.paths[0].fill_fringe_vectors.size(), 6u);
    EXPECT_EQ(s->vector->frames[0].objects[0].add[2], 16);
    // Runs fill a 20 x 10 mask in order: two empty runs of 128 already pass
    // its 200 bytes, so the solid run after them is dropped.
    ASSERT_EQ(s->vector->masks.size(), 2u);
    // A run byte has its solid flag in the top bit and its length less one in the other seven: 127
    // is 128 empty, 199 is 72 solid and 255 is 128 solid. The first mask has 256 empty against 200
    // places, so nothing solid is left in it.
    ASSERT_EQ(s->vector->masks[0].size(), 200u);
    EXPECT_EQ(std::count(s->vector->masks[0].begin(), s->vector->masks[0].end(), 1), 0);
    EXPECT_EQ(s->vector->masks[1][127], 1);  // one solid run of 128
    EXPECT_EQ(s->vector->masks[1][128], 0);
    // Two indices form no triangle, and the path has no vertices for them to name. The manifest
    // builder reports this by throwing rather than by returning a data file.
    EXPECT_THROW(BuildDataFile(R"({"sprites": [ {"name": "x", "vector": {"items": [ {"id": 1, "subshapes": [
        {"paths": [ {"fill_triangles": [0, 1]} ]} ]} ]}} ]})", "."), std::runtime_error);
}

TEST_F(VectorSprites, AFileWithMasksIsPreciseAndCollidesByThem)
{
    // A 20 x 10 mask whose left half of each row is solid.
    VectorBlockSpec spec = OneShape();
    spec.mask_width = 20;
    spec.mask_height = 10;
    // Two run bytes a row: 0x80 | 9 means 10 solid and 9 means 10 empty. Ten rows cover the 200
    // pixels exactly.
    std::vector<uint8_t> runs;
    for (int row = 0; row < 10; ++row) {
        runs.push_back(0x80 | 9);  // 10 solid
        runs.push_back(9);         // 10 empty
    }
    spec.masks = {runs};
    GameFolder folder;
    folder.Write("masked.kxs", VectorBlock(spec));
    const int index = Sprite_Add("masked.kxs", 1, false, false, false, 0, 0);
    ASSERT_GE(index, 0);
    CSprite* s = Sprite_Get(index);
    // The same false flags left the sprite without masks imprecise in the loading test, so it is
    // the masks that switch this on. The size also follows the mask: 20 wide, not the 30 that the
    // bounds of 600 twips would give.
    EXPECT_TRUE(s->precise);
    EXPECT_EQ(s->width, 20);
    EXPECT_EQ(s->height, 10);
    // The box reaches to x 29, so both points lie within it and only the mask decides: x 4 is in
    // the solid half and x 15 in the empty one.
    const BBox box{0, 0, 29, 9};
    EXPECT_TRUE(s->CollisionPoint(0, box, 0, 0, 1, 1, 0, 4, 5));
    EXPECT_FALSE(s->CollisionPoint(0, box, 0, 0, 1, 1, 0, 15, 5));
}

TEST_F(VectorSprites, TheShapeBuiltinsTestAndDrawAndPendMasks)
{
    // The registry is global, so names left by other tests go first, and the last line of this
    // test empties it again.
    Builtin_FreeAll();
    Graphics_RegisterFunctions();
    Assets a;
    SpriteSpec spec;
    spec.name = "spr_vector";
    spec.extended = true;
    spec.kind = kSpriteVector;
    spec.vector_block = VectorBlock(OneShape());
    a.sprites = {spec};
    ASSERT_TRUE(Load(a.Build())) << Error();
    auto call = [](const char* name, std::vector<double> reals) {
        std::vector<RValue> args;
        for (double r : reals) args.push_back(RValue_MakeReal(r));
        return CallBuiltinWith(name, nullptr, std::move(args));
    };
    RValue hit = call("collision_shape", {0, 7, 0, 0, 0, 1, 1, 5, 5});
    EXPECT_EQ(hit.kind, uint32_t(VALUE_BOOL));
    EXPECT_EQ(hit.val, 1.0);
    EXPECT_EQ(call("collision_shape", {0, 7, 0, 0, 0, 1, 1, 25, 5}).val, 0.0);

    fake->ClearLog();
    // Id -1 opens a run of shapes and -2 closes it. In between, the third number is the depth and
    // the fourth the clip depth, where a value other than 0 makes the shape a mask. The mask stays
    // pending, with the stencil on, until -2 takes it out.
    call("draw_shape", {0, -1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1});
    call("draw_shape", {0, 7, 1, 2, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1});  // a mask up to depth 2
    EXPECT_EQ(GPUState::GetRenderState(GPU_STENCILENABLE), 1u);
    call("draw_shape", {0, 7, 2, 0, 50, 0, 1, 1, 0, 0xFFFFFF, 0x000010, 1});
    call("draw_shape", {0, -2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1});
    EXPECT_EQ(GPUState::GetRenderState(GPU_STENCILENABLE), 0u);
    EXPECT_EQ(Drawn().size(), 12u + 12u + 12u);  // the mask in and out, and the shape

    // The pending table holds 64 masks; a further one is refused with a line.
    call("draw_shape", {0, -1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1});
    // A clip depth of 100 keeps each mask pending while the others are added at depth 1, so the
    // table fills exactly and the next call is the first to be refused.
    for (int i = 0; i < kMaxPendingMasks; ++i) call("draw_shape", {0, 7, 1, 100, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1});
    EXPECT_FALSE(log.Has("draw_shape: no room"));
    call("draw_shape", {0, 7, 1, 100, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1});
    EXPECT_TRUE(log.Has("draw_shape: no room for another mask (64 pending)"));
    // Closing the run must take out all 64 masks, which brings the stencil reference back to 0. A
    // count left over would clip whatever is drawn next.
    call("draw_shape", {0, -2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1});
    EXPECT_EQ(GPUState::GetRenderState(GPU_STENCILENABLE), 0u);
    EXPECT_EQ(GPUState::GetRenderState(GPU_STENCILREF), 0u);

    Builtin_FreeAll();
}

}  // namespace
