// Sprites read from SPRT records built by the writer: the table and its
// names, record forms of both generations, frames on texture pages, masks
// and the per-pixel tests, and drawing with its culling.
#include <cmath>

#include "fixture.h"
#include "gfx/textures/texture.h"
#include "gfx/images/bitmap.h"
#include "gfx/textures/texture_page.h"
#include "gfx/pipeline/transform.h"

#include <cstring>

namespace {

class Sprites : public DrawTest {};

SpriteSpec SpecSprite(const std::string& name, int w, int h, std::vector<int> frames)
{
    SpriteSpec s;
    s.name = name;
    s.width = w;
    s.height = h;
    s.box_right = w - 1;
    s.box_bottom = h - 1;
    s.frames = std::move(frames);
    return s;
}

TEST_F(Sprites, TheTableHoldsSlotsNamesAndPageFrames)
{
    Assets a;
    std::vector<int> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(a.pages.AddImage(SolidPNG(10, 20, 0x000000FFu | (uint32_t)i << 8), 10, 20));  // blue i
    SpriteSpec hero = SpecSprite("hero", 10, 20, frames);
    hero.origin_x = 5;
    hero.origin_y = 10;
    a.sprites = {hero, std::nullopt, SpecSprite("coin", 10, 20, {frames[0]})};
    ASSERT_TRUE(Load(a.Build())) << Error();

    EXPECT_EQ(Sprite_Count(), 3);
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_STREQ(Sprite_GetName(1), "<undefined>");
    EXPECT_STREQ(Sprite_GetName(99), "<undefined>");
    EXPECT_EQ(Sprite_Find("coin"), 2);
    EXPECT_EQ(Sprite_Find("nobody"), -1);
    CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->frame_count, 4);
    EXPECT_EQ(s->rotation_radius, 12);  // ceil(sqrt(5^2 + 10^2))
    EXPECT_STREQ(s->name, "hero");
    // Page numbers became texture ids; frame -1 is frame 3.
    const TextureRef last = s->GetTexture(-1);
    ASSERT_EQ(last.entry, s->entries[3]);
    EXPECT_TRUE(GR_Texture_Exists(last.entry->texture));
    EXPECT_EQ(GR_Texture_Get(last.entry->texture)->pixels[0], 0xFF000003u);
    EXPECT_GT(TextureRef_ToValue(last), kTextureIdLimit);

    EXPECT_TRUE(Sprite_Delete(0));
    EXPECT_FALSE(Sprite_Delete(0));
    EXPECT_EQ(Sprite_Find("hero"), -1);
    EXPECT_EQ(Sprite_Count(), 3);
    EXPECT_EQ(Sprite_Append(new CSprite, "fresh"), 3);  // appended, slot 0 stays empty
    EXPECT_EQ(Sprite_Find("fresh"), 3);
}

TEST_F(Sprites, RecordFormsOfBothGenerations)
{
    // Second generation: a plain record with frame count 0 reads the count from
    // the next word; an extended record carries speed words and its own count.
    Assets second;
    second.second = true;
    const int page = second.pages.AddImage(SolidPNG(4, 4, 0xFFFFFFFFu), 4, 4);
    SpriteSpec plain = SpecSprite("plain", 4, 4, {});
    SpriteSpec ext = SpecSprite("ext", 4, 4, {page, page});
    ext.extended = true;
    ext.playback_speed = 12.5f;
    ext.speed_type = 1;
    second.sprites = {plain, ext};
    ASSERT_TRUE(Load(second.Build())) << Error();
    EXPECT_EQ(Sprite_Get(0)->frame_count, 0);
    EXPECT_EQ(Sprite_Get(1)->frame_count, 2);
    EXPECT_FLOAT_EQ(Sprite_Get(1)->playback_speed, 12.5f);
    EXPECT_EQ(Sprite_Get(1)->speed_type, 1);

    // First generation: an extended kind-0 record has no frames and no speed words.
    ResetData();
    Assets first;
    first.pages.AddImage(SolidPNG(4, 4, 0xFFFFFFFFu), 4, 4);
    SpriteSpec old = SpecSprite("old", 4, 4, {});
    old.extended = true;
    first.sprites = {old};
    ASSERT_TRUE(Load(first.Build())) << Error();
    EXPECT_EQ(Sprite_Get(0)->frame_count, 0);
    EXPECT_FLOAT_EQ(Sprite_Get(0)->playback_speed, 30.0f);
}

TEST_F(Sprites, ARecordReachingPastTheFileIsRefused)
{
    Assets a;
    SpriteSpec s = SpecSprite("big", 4, 4, {a.pages.AddImage(SolidPNG(4, 4, 0xFFFFFFFFu), 4, 4)});
    s.masks = {std::vector<uint8_t>(16, 1)};
    a.sprites = {s};
    Bytes bytes = a.Build();
    // Claim a huge height: the masks would run far past the file.
    const uint64_t sprt = [&] {
        for (uint64_t at = 8; at + 8 <= bytes.size();) {
            uint32_t tag, length;
            std::memcpy(&tag, bytes.data() + at, 4);
            std::memcpy(&length, bytes.data() + at + 4, 4);
            if (tag == tags::SPRT) return at;
            at += 8 + length;
        }
        return uint64_t(0);
    }();
    ASSERT_NE(sprt, 0u);
    uint32_t record;
    std::memcpy(&record, bytes.data() + sprt + 12, 4);
    const int32_t height = 1 << 24;
    std::memcpy(bytes.data() + record + 8, &height, 4);
    EXPECT_FALSE(Load(bytes));
    EXPECT_EQ(Sprite_Count(), 0);
}

// A 4 x 4 sprite of 5 frames sharing one mask with solid pixels (1, 0) and (2, 2).
void LoadDots()
{
    Assets a;
    const int page = a.pages.AddImage(SolidPNG(4, 4, 0xFFFFFFFFu), 4, 4);
    SpriteSpec dot = SpecSprite("dot", 4, 4, {page, page, page, page, page});
    dot.precise = true;
    std::vector<uint8_t> mask(16, 0);
    mask[1] = 1;
    mask[2 * 4 + 2] = 1;
    dot.masks = {mask};
    SpriteSpec block = SpecSprite("block", 4, 4, {page});
    a.sprites = {dot, block};
    ASSERT_TRUE(DrawTest::Load(a.Build())) << DrawTest::Error();
}

TEST_F(Sprites, PreciseCollisionComparesSolidPixelsOnly)
{
    LoadDots();
    CSprite* dot = Sprite_Get(0);
    const BBox a{10, 10, 13, 13};
    // One pixel apart: the boxes overlap, the solid pixels do not.
    EXPECT_FALSE(PreciseCollision(dot, 0, a, 10, 10, 1, 1, 0, dot, 0, BBox{11, 10, 14, 13}, 11, 10, 1, 1, 0));
    EXPECT_TRUE(PreciseCollision(dot, 0, a, 10, 10, 1, 1, 0, dot, 3, a, 10, 10, 1, 1, 0));
    EXPECT_TRUE(dot->masks_unpacked);
    EXPECT_EQ(dot->masks.size(), 1u);
    // A sprite without masks counts every pixel as solid.
    CSprite* block = Sprite_Get(1);
    EXPECT_TRUE(PreciseCollision(dot, 0, a, 10, 10, 1, 1, 0, block, 0, BBox{11, 10, 11, 10}, 11, 10, 1, 1, 0));
    EXPECT_FALSE(PreciseCollision(dot, 0, a, 10, 10, 1, 1, 0, block, 0, BBox{10, 10, 10, 10}, 10, 10, 1, 1, 0));
    // Scaled by 2: room (12, 10) maps to column trunc(2 * 0.5) = 1.
    EXPECT_TRUE(PreciseCollision(dot, 0, BBox{10, 10, 17, 17}, 10, 10, 2, 2, 0, block, 0, BBox{12, 10, 12, 10}, 12, 10,
                                 1, 1, 0));
}

TEST_F(Sprites, SingleSpriteTests)
{
    LoadDots();
    CSprite* dot = Sprite_Get(0);
    const BBox box{10, 10, 13, 13};
    struct Case {
        const char* what;
        int px, py;
        float angle;
        bool hit;
    };
    const Case points[] = {
        {"solid pixel, frame 3 uses mask 0", 11, 10, 0, true},
        {"empty pixel", 10, 10, 0, false},
        {"nearly unrotated takes the plain path", 11, 10, 0.00005f, true},
        {"a quarter turn: (x, y - 1) is column 1, row 0", 10, 9, 90, true},
    };
    for (const Case& c : points) EXPECT_EQ(dot->CollisionPoint(3, box, 10, 10, 1, 1, c.angle, c.px, c.py), c.hit) << c.what;

    EXPECT_TRUE(dot->CollisionRectangle(0, box, 10, 10, 1, 1, 0, BBox{11, 10, 11, 10}));
    EXPECT_FALSE(dot->CollisionRectangle(0, box, 10, 10, 1, 1, 0, BBox{10, 11, 13, 11}));
    EXPECT_TRUE(dot->CollisionLine(0, box, 10, 10, 1, 1, 0, 11, 8, 11, 15));   // vertical through (11, 10)
    EXPECT_TRUE(dot->CollisionLine(0, box, 10, 10, 1, 1, 0, 9, 9, 13, 13));    // the diagonal meets (12, 12)
    EXPECT_FALSE(dot->CollisionLine(0, box, 10, 10, 1, 1, 0, 10, 13, 13, 11));
    // An ellipse of horizontal radius 0 takes only its centre column.
    EXPECT_FALSE(dot->CollisionEllipse(0, box, 10, 10, 1, 1, 0, BBox{10, 9, 11, 11}));
    EXPECT_TRUE(dot->CollisionEllipse(0, box, 10, 10, 1, 1, 0, BBox{11, 9, 12, 11}));
    // Without masks the box decides.
    EXPECT_TRUE(Sprite_Get(1)->CollisionPoint(0, box, 10, 10, 1, 1, 0, 10, 10));
}

// The per-pixel tests as plain loops over every place: the answers the
// run-skipping tests must keep.
bool PixelSolid(const CSprite* s, double u, double v)
{
    const double col = std::floor((float)u), row = std::floor((float)v);
    return col >= 0 && col <= s->width - 1 && row >= 0 && row <= s->height - 1 &&
           s->masks[0].bytes[(size_t)row * s->width + (size_t)col] != 0;
}

bool PixelAt(const CSprite* s, int x, int y, float xs, float ys, float angle, double qx, double qy)
{
    const float a = (float)(-(double)angle * 3.1415927410125732 / 180.0);
    const float sn = std::sin(a), cs = std::cos(a);
    const double dx = qx - x, dy = qy - y;
    if (std::fabs(angle) >= 0.0001f)
        return PixelSolid(s, (dy * sn + dx * cs) / xs + s->origin_x, (dy * cs - dx * sn) / ys + s->origin_y);
    return PixelSolid(s, dx / xs + s->origin_x, dy / ys + s->origin_y);
}

bool PairAt(const CSprite* s, int px, int py, float xs, float ys, float angle, bool turned, int x, int y)
{
    const double ix = (float)(1.0 / (double)xs), iy = (float)(1.0 / (double)ys);
    const int dx = x - px, dy = y - py;
    int col, row;
    if (turned) {
        const float a = (float)(-(double)angle * 3.1415927410125732 / 180.0);
        const float sn = std::sin(a), cs = std::cos(a);
        const float u = (float)((dx * cs + dy * sn) * ix + s->origin_x);
        const float v = (float)((dy * cs - dx * sn) * iy + s->origin_y);
        if (u < 0 || u >= (float)s->width || v < 0 || v >= (float)s->height) return false;
        col = (int)u;
        row = (int)v;
    } else {
        col = (int)std::trunc(dx * ix + s->origin_x);
        row = (int)std::trunc(dy * iy + s->origin_y);
    }
    return col >= 0 && col < s->width && row >= 0 && row < s->height && s->masks[0].bytes[row * s->width + col] != 0;
}

TEST_F(Sprites, ScaledAndTurnedTestsAnswerAsEveryPixelAndStayCheapWhenHuge)
{
    LoadDots();
    CSprite* dot = Sprite_Get(0);
    ASSERT_FALSE(dot->CollisionPoint(0, BBox{0, 0, 3, 3}, 0, 0, 1, 1, 0, 0, 0));  // unpacks the masks
    const float scales[] = {1, 2, 2.5f, -1.5f, 0.5f, 3};
    const float angles[] = {0, 30, 90};
    const BBox area{-12, -12, 12, 12};
    int hits = 0, cases = 0;
    for (float xs : scales)
        for (float ys : {1.0f, 2.5f, -2.0f})
            for (float angle : angles)
                for (int at = -3; at <= 3; at += 3) {
                    const int x = at, y = -at / 2;
                    // Rectangles, ellipses and lines over the area against every place in them.
                    for (int l = -10; l <= 6; l += 4)
                        for (int t = -9; t <= 7; t += 4) {
                            const BBox r{l, t, l + 5, t + 3};
                            bool in_rect = false, in_ellipse = false;
                            const float cx = (float)((r.left + r.right) / 2), cy = (float)((r.top + r.bottom) / 2);
                            const float rx = (float)((r.right - r.left) / 2), ry = (float)((r.bottom - r.top) / 2);
                            for (int qx = r.left; qx <= r.right; ++qx)
                                for (int qy = r.top; qy <= r.bottom; ++qy) {
                                    if (!PixelAt(dot, x, y, xs, ys, angle, qx, qy)) continue;
                                    in_rect = true;
                                    const double ex = ((double)((float)qx - cx) / rx), ey = ((double)((float)qy - cy) / ry);
                                    if (ex * ex + ey * ey <= 1.0) in_ellipse = true;
                                }
                            bool on_line = false;
                            const float slope = 3.0f / 5.0f;
                            for (int qx = r.left; qx <= r.right; ++qx)
                                on_line = on_line || PixelAt(dot, x, y, xs, ys, angle, qx, (double)(qx - r.left) * slope + r.top);
                            const bool turned = angle != 0 || xs != 1 || ys != 1;
                            if (!turned) continue;  // the unscaled forms are the plain cases above
                            ++cases;
                            hits += in_rect;
                            EXPECT_EQ(dot->CollisionRectangle(0, area, x, y, xs, ys, angle, r), in_rect)
                                << xs << " " << ys << " " << angle << " at " << x << " rect " << l << "," << t;
                            EXPECT_EQ(dot->CollisionEllipse(0, area, x, y, xs, ys, angle, r), in_ellipse)
                                << xs << " " << ys << " " << angle << " at " << x << " ellipse " << l << "," << t;
                            EXPECT_EQ(dot->CollisionLine(0, area, x, y, xs, ys, angle, r.left, r.top, r.right,
                                                         r.top + 3),
                                      on_line)
                                << xs << " " << ys << " " << angle << " at " << x << " line " << l << "," << t;
                        }
                    // Two placed sprites against every place of the area.
                    for (int bx = -6; bx <= 6; bx += 3) {
                        bool both = false;
                        const bool turned = angle != 0;
                        for (int qx = area.left; qx <= area.right; ++qx)
                            for (int qy = area.top; qy <= area.bottom; ++qy)
                                both = both || (PairAt(dot, x, y, xs, ys, angle, turned, qx, qy) &&
                                                PairAt(dot, bx, 1, 1.5f, 1, 0, turned, qx, qy));
                        EXPECT_EQ(PreciseCollision(dot, 0, area, x, y, xs, ys, angle, dot, 0, area, bx, 1, 1.5f, 1, 0),
                                  both)
                            << xs << " " << ys << " " << angle << " at " << x << " against " << bx;
                    }
                }
    EXPECT_GT(hits, cases / 10);
    EXPECT_LT(hits, cases);

    // Scaled 2^30 times (its inverse exact), boxes of 2^31 places a side:
    // runs of 2^30 places map to one cell, so each answer takes a few
    // hundred mask reads (place by place it took minutes).
    const float huge = 1073741824.0f;
    // (The far end stays clear of where a float rounds up to the next cell.)
    const int32_t cell = 1073741824, end = 2147482647;
    const BBox wide{0, 0, end, end};
    // The second placed one cell right: its solid cells lie past the boxes.
    EXPECT_FALSE(PreciseCollision(dot, 0, wide, 0, 0, huge, huge, 0, dot, 0, wide, cell, 0, huge, huge, 0));
    EXPECT_TRUE(PreciseCollision(dot, 0, wide, 0, 0, huge, huge, 0, dot, 0, wide, 0, 0, huge, huge, 0));
    // Row 1 of the mask is empty; row 0 is solid at column 1.
    const BBox row1{0, cell, end, end}, row0{0, 0, end, cell - 1};
    EXPECT_FALSE(dot->CollisionRectangle(0, wide, 0, 0, huge, huge, 0, row1));
    EXPECT_FALSE(dot->CollisionEllipse(0, wide, 0, 0, huge, huge, 0, row1));
    EXPECT_FALSE(dot->CollisionLine(0, wide, 0, 0, huge, huge, 0, 0, cell, end, end));
    EXPECT_TRUE(dot->CollisionRectangle(0, wide, 0, 0, huge, huge, 0, row0));
    EXPECT_TRUE(dot->CollisionEllipse(0, wide, 0, 0, huge, huge, 0, row0));
    EXPECT_TRUE(dot->CollisionLine(0, wide, 0, 0, huge, huge, 0, 0, 500000000, end, 600000000));
}

TEST_F(Sprites, BoxModesAndMasksOfRunTimeFrames)
{
    auto* s = new CSprite;
    s->width = 10;
    s->height = 10;
    s->frame_count = 1;
    auto* frame = new CBitmap32(10, 10, 0xFFFFFF);
    for (int i = 0; i < 100; ++i) frame->GetPixels()[i] &= 0x00FFFFFF;  // transparent
    frame->GetPixels()[3 * 10 + 2] |= 0xFF000000u;
    frame->GetPixels()[6 * 10 + 7] |= 0xFF000000u;
    s->bitmaps.push_back(frame);
    s->ComputeBoundingBox();
    EXPECT_EQ(s->box_left, 2);
    EXPECT_EQ(s->box_top, 3);
    EXPECT_EQ(s->box_right, 7);
    EXPECT_EQ(s->box_bottom, 6);
    s->SetBBoxMode(1);
    EXPECT_EQ(s->box_right, 9);
    s->SetBBoxMode(3);  // ignored
    EXPECT_EQ(s->bbox_mode, 1);
    s->ComputeMasks();
    ASSERT_TRUE(s->masks_unpacked);
    EXPECT_EQ(s->masks[0].bytes[3 * 10 + 2], 1);
    EXPECT_EQ(s->masks[0].bytes[0], 0);
    // An ellipse mask of a 10 x 10 box: centre (4, 4), radii 5.
    const int32_t rect[4] = {0, 0, 9, 9};
    s->SetCollisionMask(true, 1, rect, 2, 0);
    EXPECT_EQ(s->masks[0].bytes[4 * 10 + 4], 1);
    EXPECT_EQ(s->masks[0].bytes[4 * 10 + 8], 1);
    EXPECT_EQ(s->masks[0].bytes[4 * 10 + 9], 0);  // radius 4.5 from the centre column
    EXPECT_EQ(s->masks[0].bytes[0], 0);
    EXPECT_EQ(s->masks[0].bytes[9 * 10 + 9], 0);
    s->CreateTextures();
    s->BuildOwnEntries();
    ASSERT_EQ(s->entries.size(), 1u);
    EXPECT_TRUE(s->own_entries);
    EXPECT_EQ(s->entries[0]->bounding_width, 10);
    EXPECT_TRUE(GR_Texture_Exists(s->entries[0]->texture));
    delete s;
}

// A data file's sizes and origins are outside input: squares past the int
// range are taken exactly, and a radius past it is the 32-bit INT32_MIN.
TEST_F(Sprites, RotationRadiusOfHugeSpritesHasNoOverflow)
{
    const struct {
        int32_t width, height, origin_x, origin_y, radius;
    } cases[] = {
        {12, 16, 0, 0, 20},
        {50000, 50000, 0, 0, 70711},                       // 50000^2 is past the int range
        {838860803, 838860803, 0, 0, 1186328320},          // the sizes a fuzzed data file gave
        {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN},  // width - origin past it
    };
    for (const auto& c : cases) {
        CSprite s;
        s.width = c.width;
        s.height = c.height;
        s.origin_x = c.origin_x;
        s.origin_y = c.origin_y;
        s.ComputeRotationRadius();
        EXPECT_EQ(s.rotation_radius, c.radius) << c.width << " x " << c.height;
    }
}

TEST_F(Sprites, DrawingCullsAgainstTheVisibleBounds)
{
    Assets a;
    const int page = a.pages.AddImage(SolidPNG(12, 16, 0xFFFFFFFFu), 12, 16);
    a.sprites = {SpecSprite("wide", 12, 16, {page, page, page, page})};  // radius ceil(sqrt(144 + 256)) = 20
    ASSERT_TRUE(Load(a.Build())) << Error();
    CSprite* s = Sprite_Get(0);
    ASSERT_EQ(s->rotation_radius, 20);
    s->Draw(0, -25, 100, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(Drawn().empty());
    s->Draw(0, -25, 100, 2, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Drawn().size(), 6u);
    s->Draw(0, -25, 100, 1, -3, 0, 0xFFFFFF, 1);  // R = 3 x radius
    EXPECT_EQ(Drawn().size(), 6u);
    s->DrawSimple(0, -25, 100);
    EXPECT_TRUE(Drawn().empty());
    GR_3D_SetMode(true);
    s->Draw(0, -25, 100, 1, 1, 0, 0xFFFFFF, 1);  // never skipped in 3D mode
    EXPECT_EQ(Drawn().size(), 6u);
    s->DrawSimple(0, -25, 100);
    EXPECT_TRUE(Drawn().empty());
    GR_3D_SetMode(false);
    s->DrawStretched(0, 0, 0, 0, 10, 0xFFFFFF, 1);
    EXPECT_TRUE(Drawn().empty());
    s->DrawStretched(-1, 10, 20, 24, 8, 0xFFFFFF, 1);
    const std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 10);
    EXPECT_FLOAT_EQ(v[2].x, 34);
    EXPECT_FLOAT_EQ(v[2].y, 28);
    s->DrawGeneral(0, 0, 0, 12, 16, 160, 120, -1, -1, 0, 1, 2, 3, 4, 1);
    EXPECT_EQ(Drawn().size(), 6u);
}

}  // namespace
