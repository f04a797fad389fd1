// A skeleton sprite from a data file drawn on OpenGL, checked pixel by
// pixel: a region, a region tinted by its slot's colour, a mesh triangle
// (inside it and beside its slanted edge), and a region cut by a clipping
// attachment; slots over a premultiplied page under each blend mode.
#include "../../support/gl_fixture.h"
#include "../../support/gl_screen.h"
#include "../fixture.h"
#include "draw/sprites/sprite_skeleton.h"

namespace {

constexpr int kSkeletonGlSize = 64;
constexpr uint32_t kBackground = 0x202020;

// A 16 x 16 page: an 8 x 8 white square at the top left, a green one beside it.
Bytes PagePNG()
{
    std::vector<uint8_t> rgba(16 * 16 * 4, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = &rgba[size_t(y * 16 + x) * 4];
            p[0] = x < 8 ? 255 : 0, p[1] = 255, p[2] = x < 8 ? 255 : 0, p[3] = 255;
        }
    return EncodePNG(rgba, 16, 16);
}

const char kAtlas[] = "page.png\nsize: 16,16\nwhite\n  xy: 0, 0\n  size: 8, 8\ngreen\n  xy: 8, 0\n  size: 8, 8\n";

// One root bone. Slots in draw order: a green region left of the root, a
// white one on it tinted red, a white mesh triangle tinted blue to its
// right, a clip keeping x >= 0 of the region above the root tinted yellow.
const char kJson[] = R"({"skeleton":{"width":64,"height":64},
"bones":[{"name":"root"}],
"slots":[{"name":"plain","bone":"root","attachment":"green"},
  {"name":"tinted","bone":"root","attachment":"white","color":"ff0000ff"},
  {"name":"mesh","bone":"root","attachment":"triangle","color":"0000ffff"},
  {"name":"clip","bone":"root","attachment":"clip"},
  {"name":"clipped","bone":"root","attachment":"white","color":"ffff00ff"}],
"skins":{"default":{
  "plain":{"green":{"x":-20,"width":8,"height":8}},
  "tinted":{"white":{"width":8,"height":8}},
  "mesh":{"triangle":{"type":"mesh","path":"white","uvs":[0,0,1,0,0,1],"triangles":[0,1,2],"hull":3,
          "vertices":[12,-8,28,-8,12,8]}},
  "clip":{"clip":{"type":"clipping","end":"clipped","vertexCount":4,"vertices":[0,10,20,10,20,30,0,30]}},
  "clipped":{"white":{"y":20,"width":16,"height":8}}}}})";

class SkeletonGl : public GLTest {
protected:
    static void SetUpTestSuite() { StartGL(kSkeletonGlSize, kSkeletonGlSize); }
    void SetUp() override
    {
        GLTest::SetUp();
        if (!started_) return;
        ResetData();
    }
    void TearDown() override { ResetData(); }
};

TEST_F(SkeletonGl, RegionsMeshSlotColoursAndClippingReachThePixels)
{
    Assets a;
    SpriteSpec s;
    s.name = "spr_parts";
    s.extended = true;
    s.kind = kSpriteSkeleton;
    s.skeleton_json = kJson;
    s.skeleton_atlas = kAtlas;
    s.skeleton_page = PagePNG();
    s.skeleton_page_width = s.skeleton_page_height = 16;
    a.sprites = {s};
    ASSERT_TRUE(DrawTest::Load(a.Build())) << DrawTest::Error();
    CSprite* sprite = Sprite_Get(Sprite_Find("spr_parts"));
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(sprite->skeleton->IsValid()) << sprite->skeleton->error;

    GL_BeginScene(kSkeletonGlSize, 0xFF000000u | kBackground);
    GR_Draw_SetBlendMode(0);
    sprite->Draw(0, 32, 32, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<uint32_t> screen = GL_ReadScreen(kSkeletonGlSize, kSkeletonGlSize, kSkeletonGlSize);
    ASSERT_EQ(screen.size(), size_t(kSkeletonGlSize * kSkeletonGlSize));
    // Skeleton y is up: a bone-space y of +20 is 20 pixels above the root.
    struct Case {
        const char* what;
        int x, y;
        uint32_t rgb;
    };
    const Case cases[] = {
        {"the green region", 12, 32, 0x00FF00},
        {"left of the green region", 6, 32, kBackground},
        {"the white region tinted red by its slot", 32, 32, 0xFF0000},
        {"the mesh, near its right angle", 46, 34, 0x0000FF},
        {"the mesh, near its far corner", 56, 38, 0x0000FF},
        {"beside the mesh's slanted edge", 58, 26, kBackground},
        {"the clipped region inside the clip, tinted yellow", 36, 12, 0xFFFF00},
        {"the clipped region outside the clip", 28, 12, kBackground},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t got = screen[size_t(c.y * kSkeletonGlSize + c.x)] & 0xFFFFFFu;
        EXPECT_EQ(got, c.rgb) << std::hex << got;
    }
    End_Frame(false);
}

// A 16 x 16 page premultiplied by its alpha: white at half alpha at the top
// left, red at half alpha beside it.
Bytes PremultipliedPagePNG()
{
    std::vector<uint8_t> rgba(16 * 16 * 4, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = &rgba[size_t(y * 16 + x) * 4];
            p[0] = 128, p[1] = p[2] = x < 8 ? 128 : 0, p[3] = 128;
        }
    return EncodePNG(rgba, 16, 16);
}

// Two pages from the one embedded image: the first says it is premultiplied,
// the second does not.
const char kPremultipliedAtlas[] = "page.png\nsize: 16,16\npma: true\nwhite\n  xy: 0, 0\n  size: 8, 8\n"
                                   "red\n  xy: 8, 0\n  size: 8, 8\n\n"
                                   "page.png\nsize: 16,16\nplain\n  xy: 0, 0\n  size: 8, 8\n";

const char kPremultipliedJson[] = R"({"skeleton":{"width":64,"height":64},
"bones":[{"name":"root"}],
"slots":[{"name":"normal","bone":"root","attachment":"white"},
  {"name":"faded","bone":"root","attachment":"white","color":"ffffff80"},
  {"name":"add","bone":"root","attachment":"white","blend":"additive"},
  {"name":"mul","bone":"root","attachment":"red","blend":"multiply"},
  {"name":"screen","bone":"root","attachment":"red","blend":"screen"},
  {"name":"straight","bone":"root","attachment":"plain"}],
"skins":{"default":{
  "normal":{"white":{"x":-24,"width":8,"height":8}},
  "faded":{"white":{"x":-12,"width":8,"height":8}},
  "add":{"white":{"width":8,"height":8}},
  "mul":{"red":{"x":12,"width":8,"height":8}},
  "screen":{"red":{"x":24,"width":8,"height":8}},
  "straight":{"plain":{"x":-24,"y":-16,"width":8,"height":8}}}}})";

TEST_F(SkeletonGl, PremultipliedPagesBlendAsPremultipliedTexelsUnderEveryMode)
{
    Assets a;
    SpriteSpec s;
    s.name = "spr_pma";
    s.extended = true;
    s.kind = kSpriteSkeleton;
    s.skeleton_json = kPremultipliedJson;
    s.skeleton_atlas = kPremultipliedAtlas;
    s.skeleton_page = PremultipliedPagePNG();
    s.skeleton_page_width = s.skeleton_page_height = 16;
    a.sprites = {s};
    ASSERT_TRUE(DrawTest::Load(a.Build())) << DrawTest::Error();
    CSprite* sprite = Sprite_Get(Sprite_Find("spr_pma"));
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(sprite->skeleton->IsValid()) << sprite->skeleton->error;

    GL_BeginScene(kSkeletonGlSize, 0xFF000000u | kBackground);
    GR_Draw_SetBlendMode(0);
    sprite->Draw(0, 32, 32, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<uint32_t> screen = GL_ReadScreen(kSkeletonGlSize, kSkeletonGlSize, kSkeletonGlSize);
    ASSERT_EQ(screen.size(), size_t(kSkeletonGlSize * kSkeletonGlSize));
    // Texel c = 128, its alpha a = 128/255 (c already times a), over 32.
    struct Case {
        const char* what;
        int x, y;
        uint32_t rgb;
    };
    const Case cases[] = {
        // c + 32 (1 - a) = 128 + 15.94
        {"normal", 8, 32, 0x909090},
        // tint 128/255 on colour and alpha: 64.25 + 32 (1 - 0.252)
        {"normal, the slot at half alpha", 20, 32, 0x585858},
        // c + 32
        {"additive", 32, 32, 0xA0A0A0},
        // red: 32 c + 32 (1 - a) = 32; green and blue: 32 (1 - a) = 15.94
        {"multiply", 44, 32, 0x201010},
        // red: c + 32 (1 - c) = 143.94; green and blue: 32
        {"screen", 56, 32, 0x902020},
        // the same texel as straight colour: 128 a + 32 (1 - a)
        {"a straight page", 8, 48, 0x505050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t got = screen[size_t(c.y * kSkeletonGlSize + c.x)] & 0xFFFFFFu;
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(int(got >> shift & 0xFF), int(c.rgb >> shift & 0xFF), 1) << std::hex << got;
    }
    End_Frame(false);
}

}  // namespace
