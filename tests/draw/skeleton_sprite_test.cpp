// Skeleton sprites: the kind-2 record is read with every length checked and
// its texts unscrambled and read by the skeleton runtime, ".json" files with
// their atlas and page beside them load through sprite_add, both pose and
// draw their regions; a skeleton that does not read is reported.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "../support/builtin_call.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/builtins/builtins_text.h"
#include "draw/sprites/sprite_runtime.h"
#include "draw/sprites/instance_skeleton.h"
#include "draw/sprites/sprite_skeleton.h"
#include "gfx/textures/texture_page.h"
#include "runner/base/runner_hooks.h"
#include "runner/instances/instance.h"
#include "manifest.h"
#include "script/builtins/builtin_registry.h"
#include "text_support.h"
#include "../support/cpu_reference.h"
#include "../support/error_sink.h"

namespace {

// Texts handed to the error sink. The sink is a bare function pointer with no context argument, so
// the list has to live at namespace scope; SetUp empties it, and tests that count errors per case
// empty it again before each call.
std::vector<std::string> g_skeleton_sprite_errors;
// Keeps the text and drops the flag, so tests can compare what was reported but not what the flag
// said about it.
void SinkSkeletonSprite(const char* text, bool) { g_skeleton_sprite_errors.emplace_back(text); }

// Builds the smallest record that still reads as a skeleton: one bone, no slots, no skins and no
// animations. It can therefore be posed and queried, yet has nothing to draw or to collide with.
// FindBody depends on these values: a page that is not 16 x 16, or a JSON text of 1000 bytes or
// more, would stop it from finding the record.
SpriteSpec SkeletonSpec(const std::string& name)
{
    SpriteSpec s;
    s.name = name;
    s.width = 32;
    s.height = 48;
    // The box edges are inclusive, so they sit one below the size: 32 wide gives 31 and 48 high
    // gives 47.
    s.box_right = 31;
    s.box_bottom = 47;
    s.extended = true;
    s.kind = kSpriteSkeleton;
    s.skeleton_json = R"({"skeleton":{"hash":"x"},"bones":[{"name":"root"}]})";
    s.skeleton_atlas = "page.png\nsize: 16,16\n";
    s.skeleton_page = SolidPNG(16, 16, 0xFF00FFFFu);
    s.skeleton_page_width = s.skeleton_page_height = 16;
    return s;
}

// Fixture that listens on two separate channels: lines printed to ErrorConsole land in log, while
// errors raised through the sink land in g_skeleton_sprite_errors. A test has to look at the
// channel its report takes, since a message on one does not show up on the other.
class SkeletonSprites : public DrawTest {
protected:
    LinesConsole log;
    tagIConsole* saved = nullptr;

    // The base fixture is set up first, and the console it leaves in place is what gets saved. The
    // list is emptied before the sink goes in, so texts from an earlier test cannot leak into this
    // one.
    void SetUp() override
    {
        DrawTest::SetUp();
        saved = ErrorConsole;
        ErrorConsole = &log;
        g_skeleton_sprite_errors.clear();
        error_sink::Install(SinkSkeletonSprite);
    }
    // The console is put back before the base teardown, so ErrorConsole no longer points at the
    // log member by the time the fixture is destroyed.
    void TearDown() override
    {
        ErrorConsole = saved;
        DrawTest::TearDown();
    }

    // Counts console lines that mention "Spine Error". Each comparison adds 0 or 1, so a line with
    // the phrase twice still counts once. The total runs since the log was last cleared, not since
    // the last call.
    int Reports() const
    {
        int n = 0;
        for (const std::string& l : log.lines) n += l.find("Spine Error") != std::string::npos;
        return n;
    }
};

// Writes two skeleton sprites in each file generation, loads them and compares every text and page
// with the spec they were written from. Two records in a row also make the loader step over the
// first one to reach the second.
TEST_F(SkeletonSprites, RecordsOfBothGenerationsLoadAndRead)
{
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "second generation" : "first generation");
        // Emptied on each pass, so the zero reports expected below belong to this generation
        // alone.
        log.lines.clear();
        Assets a;
        a.second = second;
        const SpriteSpec spec = SkeletonSpec("spr_knight");
        a.sprites = {spec, SkeletonSpec("spr_dragon")};
        ASSERT_TRUE(Load(a.Build())) << Error();
        CSprite* s = Sprite_Get(0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, kSpriteSkeleton);
        // The largest int stands in for a frame count, because a skeleton is posed by time and has
        // no stored frames. Code that loops over frame_count or sizes an array by it must leave
        // this kind out.
        EXPECT_EQ(s->frame_count, 2147483647);
        ASSERT_NE(s->skeleton, nullptr);
        EXPECT_TRUE(s->skeleton->IsValid());
        EXPECT_EQ(s->skeleton->json, spec.skeleton_json);  // unscrambled
        EXPECT_EQ(s->skeleton->atlas, spec.skeleton_atlas);
        EXPECT_EQ(s->skeleton->page, spec.skeleton_page);
        EXPECT_EQ(s->skeleton->page_width, 16);
        EXPECT_EQ(Reports(), 0);

        // No slots: it draws nothing and, without bounding boxes, collides with nothing.
        fake->ClearLog();
        // Frame 5 of a skeleton with no animation is still a legal request. It leaves the setup
        // pose, and with no slots no vertices come out.
        s->Draw(5, 100, 100, 1, 1, 0, 0xFFFFFF, 1);
        s->DrawSimple(7, 10, 10);
        EXPECT_TRUE(Drawn().empty());
        const BBox box{0, 0, 31, 47};
        // The point tested is the middle of the sprite's box, where a test against the box alone
        // would hit. The answer is false because a skeleton collides by its bounding box
        // attachments, and this one has none.
        EXPECT_FALSE(s->CollisionPoint(3, box, 16, 24, 1, 1, 0, 16, 24));
        EXPECT_FALSE(s->CollisionRectangle(3, box, 16, 24, 1, 1, 0, box));
        EXPECT_FALSE(s->CollisionLine(3, box, 16, 24, 1, 1, 30, 0, 0, 31, 47));
        // The sprite is tested against itself at the same place, the fullest overlap there can be,
        // and still does not collide.
        EXPECT_FALSE(PreciseCollision(s, 0, box, 16, 24, 1, 1, 0, s, 0, box, 16, 24, 1, 1, 0));
    }
    // The writer's scramble is applied: the JSON text is not in the file as it is.
    Assets a;
    a.sprites = {SkeletonSpec("spr_knight")};
    const Bytes file = a.Build();
    const std::string json = SkeletonSpec("x").skeleton_json;
    // std::search answers the end iterator when the sequence is absent, so equality means the
    // plain JSON bytes occur nowhere in the file. Without this check, a writer and a reader that
    // both skipped the scramble would still pass the comparisons above.
    EXPECT_EQ(std::search(file.begin(), file.end(), json.begin(), json.end()), file.end());
}

// Takes the other way in: the manifest names the three files relative to the folder handed to
// BuildDataFile, and the built file must load back with the same texts. The page is 8 x 4, so a
// swapped width and height would show.
TEST_F(SkeletonSprites, AManifestSpriteTakesItsSkeletonFiles)
{
    GameFolder folder;
    const std::string json = R"({"bones":[{"name":"root"}]})", atlas = "page.png\nsize: 8,4\n";
    folder.Write("knight.json", Bytes(json.begin(), json.end()));
    folder.Write("knight.atlas", Bytes(atlas.begin(), atlas.end()));
    folder.Write("page.png", SolidPNG(8, 4, 0xFFFFFFFFu));
    const std::string manifest = R"({"sprites": [ {"name": "spr_knight",
        "skeleton": {"json": "knight.json", "atlas": "knight.atlas", "page": "page.png"}} ]})";
    ASSERT_TRUE(Load(BuildDataFile(manifest, folder.game.string()))) << Error();
    const CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->kind, kSpriteSkeleton);
    EXPECT_EQ(s->skeleton->json, json);
    EXPECT_EQ(s->skeleton->atlas, atlas);
    EXPECT_EQ(s->skeleton->page_width, 8);
    EXPECT_EQ(s->skeleton->page_height, 4);
    EXPECT_TRUE(s->skeleton->IsValid());
    EXPECT_EQ(Reports(), 0);
}

// The body's six words are found by their version and page size.
size_t FindBody(const Bytes& file)
{
    // Steps by 4 because the record is expected on a word boundary. The bound keeps all 24 bytes
    // of the six words inside the file, and a file shorter than that skips the loop.
    for (size_t at = 0; at + 24 <= file.size(); at += 4) {
        uint32_t w[6];
        // Copied out rather than read through a cast pointer, which keeps the read valid whatever
        // the alignment of the byte buffer.
        std::memcpy(w, file.data() + at, sizeof w);
        // Word 1 is the JSON length. Limiting it to 1..999 rules out most chance matches of a 1
        // followed later by two 16s; the spec's short JSON fits well within it.
        if (w[0] == 1 && w[4] == 16 && w[5] == 16 && w[1] > 0 && w[1] < 1000) return at;
    }
    // Zero means not found, so a caller has to check for it before patching bytes at the offset.
    return 0;
}

// Damages one good file in four ways and expects each load to be refused with no sprite left
// behind. The words patched are 1 for the JSON length, 2 for the atlas length and 3 for the page
// length, each 4 bytes wide, so word 3 lies at body + 12.
TEST_F(SkeletonSprites, LengthsLeavingTheChunkRefuseTheFile)
{
    Assets a;
    a.sprites = {SkeletonSpec("spr_knight")};
    const Bytes good = a.Build();
    const size_t body = FindBody(good);
    ASSERT_NE(body, 0u);
    struct Case {
        int word;
        uint32_t value;
        const char* what;
    };
    // The real page length is needed because one case must be just a little too long: the true
    // value plus 4096, rather than an absurd number that any coarse check would catch.
    uint32_t page = 0;
    std::memcpy(&page, good.data() + body + 12, 4);
    const Case cases[] = {
        {1, 0xFFFFFFF0u, "a JSON length near 4 GiB"},
        {2, 0x80000000u, "an atlas length past the chunk"},
        {3, page + 4096, "a page image longer than the chunk"},
        {1, 0xFFFFFFFFu, "lengths whose sum wraps in 32 bits"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so the damage of one case does not carry over into
        // the next.
        Bytes bad = good;
        std::memcpy(bad.data() + body + 4 * c.word, &c.value, 4);
        // This case needs two bad lengths at once. A reader that added them in 32 bits would get
        // 1, find that it fits in the chunk, and go on to read far outside it; the lengths have to
        // be checked one by one or summed in a wider type.
        if (c.word == 1 && c.value == 0xFFFFFFFFu) {
            const uint32_t rest = 2;  // 0xFFFFFFFF + 2 wraps to 1
            std::memcpy(bad.data() + body + 8, &rest, 4);
        }
        // Clears what the previous load left, so the sprite count of 0 below speaks for this load.
        ResetData();
        EXPECT_FALSE(Load(bad)) << c.what;
        // The message has to name the skeleton sprite. A bare failure could come from some other
        // check that the damaged bytes happened to trip.
        EXPECT_NE(Error().find("skeleton sprite"), std::string::npos) << c.what << ": " << Error();
        EXPECT_EQ(Sprite_Count(), 0) << c.what;
    }
}

// Goes through the three ways a ".json" file can fail to become a sprite: added without an atlas,
// used as a replacement without an atlas, and added with an atlas but a JSON the runtime rejects.
// Each one reports once.
TEST_F(SkeletonSprites, AJsonFileWithoutItsAtlasOrUnreadableGivesNoSprite)
{
    GameFolder folder;
    const std::string json = R"({"bones":[]})";
    // The upper-case extension is deliberate: the file must still be taken for a skeleton, which
    // the report below shows by asking for knight.atlas.
    folder.Write("knight.JSON", Bytes(json.begin(), json.end()));
    folder.Write("plain.png", SolidPNG(4, 4, 0xFF0000FFu));
    const int before = Sprite_Count();
    EXPECT_EQ(Sprite_Add("knight.JSON", 1, false, false, false, 0, 0), -1);
    // A failed add must not leave an empty entry behind, or later sprites would get shifted
    // indices.
    EXPECT_EQ(Sprite_Count(), before);
    EXPECT_TRUE(log.Has("Spine Error: could not read knight.JSON or knight.atlas"));
    // The inner call adds an ordinary bitmap sprite, so the replacement has a valid target and the
    // false answer can be put down to the skeleton files.
    EXPECT_FALSE(Sprite_Replace(Sprite_Add("plain.png", 1, false, false, false, 0, 0), "knight.JSON", 1, false,
                                false, false, 0, 0));
    // An atlas present but a JSON that is not a skeleton.
    const std::string atlas = "page.png\nsize: 4,4\n", broken = R"({"bones":[{"name":"a","parent":"b"}]})";
    folder.Write("broken.json", Bytes(broken.begin(), broken.end()));
    folder.Write("broken.atlas", Bytes(atlas.begin(), atlas.end()));
    folder.Write("page.png", SolidPNG(4, 4, 0xFF0000FFu));
    EXPECT_EQ(Sprite_Add("broken.json", 1, false, false, false, 0, 0), -1);
    // One report for each failed call: the first add, the replace, and the broken skeleton.
    EXPECT_EQ(Reports(), 3);
}

// One bone moving x from 0 to 30 over a second, one 10 x 10 region on it.
const char kMoverJson[] = R"({"skeleton":{"width":10,"height":10},
"bones":[{"name":"root"}],
"slots":[{"name":"box","bone":"root","attachment":"box"}],
"skins":{"default":{"box":{"box":{"width":10,"height":10}}}},
"animations":{"move":{"bones":{"root":{"translate":[{"time":0,"x":0},{"time":1,"x":30}]}}}}})";
// The region "box" covers the whole 16 x 16 page, so its texture coordinates run from 0 to 1. The
// attachments give their own size, such as 10 x 10, and the region is stretched to it. Several
// tests share this atlas, and their attachments must be called "box" to find the region.
const char kMoverAtlas[] = "mover.png\nsize: 16,16\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                           "box\n  rotate: false\n  xy: 0, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n"
                           "  index: -1\n";

// Follows a skeleton from files to vertices: the frame number becomes a time, the time poses the
// root, and the root carries the region to the drawing position.
TEST_F(SkeletonSprites, AddedFromFilesItPosesByFrameAndDrawsItsRegions)
{
    GameFolder folder;
    const std::string json = kMoverJson, atlas = kMoverAtlas;
    folder.Write("mover.json", Bytes(json.begin(), json.end()));
    folder.Write("mover.atlas", Bytes(atlas.begin(), atlas.end()));
    folder.Write("mover.png", SolidPNG(16, 16, 0xFFFFFFFFu));
    const int index = Sprite_Add("mover.json", 1, false, false, false, 0, 0);
    ASSERT_GE(index, 0) << (log.lines.empty() ? "" : log.lines.back());
    CSprite* s = Sprite_Get(index);
    ASSERT_EQ(s->kind, kSpriteSkeleton);
    ASSERT_TRUE(s->skeleton->IsValid());
    EXPECT_EQ(s->frame_count, 2147483647);
    struct Case {
        int frame;
        float left;  // x of the region's left edge
    };
    // 30 frames to the second: frame 15 is half-way, 30 wraps to 0.
    const Case cases[] = {{0, 95}, {15, 110}, {30, 95}, {45, 110}};
    // Traced for frame 15: 15 / 30 is 0.5 s, the root has moved 15 along x, and the region reaches
    // 5 to each side of it, so its left edge is at 100 + 15 - 5 = 110. Frame 45 is 1.5 s, which
    // wraps to the same 0.5 s.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        fake->ClearLog();
        // The colour argument has red in its low byte, so 0x0000FF is red. An alpha of 0.5 gives
        // 127.5 of 255, which is cut down to 0x7F.
        s->Draw(c.frame, 100, 100, 1, 1, 0, 0x0000FF, 0.5f);
        const std::vector<VertexColourTex> v = Drawn();
        // Six vertices are two triangles, that is one region. The same count is used all through
        // these tests to mean that exactly one attachment was drawn.
        ASSERT_EQ(v.size(), 6u);
        float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
        for (const VertexColourTex& p : v) {
            left = std::min(left, p.x), right = std::max(right, p.x);
            top = std::min(top, p.y), bottom = std::max(bottom, p.y);
            EXPECT_EQ(p.colour, 0x7FFF0000u);  // red at half alpha, device ARGB
        }
        EXPECT_NEAR(left, c.left, 1e-3);
        EXPECT_NEAR(right, c.left + 10, 1e-3);
        // The animation moves the root along x and nothing else, so the vertical span stays 100 -
        // 5 to 100 + 5 on every frame.
        EXPECT_NEAR(top, 95, 1e-3);
        EXPECT_NEAR(bottom, 105, 1e-3);
        // The region's corners take the page's corners.
        float u0 = 1, u1 = 0;
        for (const VertexColourTex& p : v) u0 = std::min(u0, p.u), u1 = std::max(u1, p.u);
        EXPECT_NEAR(u0, 0, 1e-6);
        EXPECT_NEAR(u1, 1, 1e-6);
    }
    // A negative x scale mirrors the pose about the sprite's position.
    fake->ClearLog();
    // At frame 15 the region spans 10 to 20 from the sprite's position. Mirrored, that is -20 to
    // -10, so the left edge falls at 100 - 20 = 80. Flipping the region in place, without the
    // pose, would have left it at 110.
    s->Draw(15, 100, 100, -1, 1, 0, 0xFFFFFF, 1);
    const std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    float left = 1e9f;
    for (const VertexColourTex& p : v) left = std::min(left, p.x);
    EXPECT_NEAR(left, 80, 1e-3);
}

// Guards the batching of skeleton slots. The third slot has its own colour with half alpha, so
// tinting has to travel in the vertices; a state change for it would split the batch.
TEST_F(SkeletonSprites, SkeletonsOnOnePageDrawInOneCall)
{
    // Three slots on one page's region: every slot of every skeleton drawn
    // joins one batch, however many skeletons and frames.
    GameFolder folder;
    const std::string json = R"({"bones":[{"name":"root"},{"name":"arm","parent":"root","rotation":30}],
"slots":[{"name":"a","bone":"root","attachment":"box"},{"name":"b","bone":"arm","attachment":"box"},
{"name":"c","bone":"arm","attachment":"box","color":"ff000080"}],
"skins":{"default":{"a":{"box":{"width":10,"height":10}},"b":{"box":{"x":5,"width":10,"height":10}},
"c":{"box":{"x":9,"width":10,"height":10}}}},
"animations":{"move":{"bones":{"arm":{"rotate":[{"time":0},{"time":1,"angle":90}]}}}}})",
                      atlas = kMoverAtlas;
    folder.Write("trio.json", Bytes(json.begin(), json.end()));
    folder.Write("trio.atlas", Bytes(atlas.begin(), atlas.end()));
    folder.Write("mover.png", SolidPNG(16, 16, 0xFFFFFFFFu));
    const int index = Sprite_Add("trio.json", 1, false, false, false, 0, 0);
    ASSERT_GE(index, 0);
    CSprite* s = Sprite_Get(index);
    // Vertices still waiting from earlier work are pushed out before the log is cleared. Otherwise
    // they would be sent with the skeletons and spoil the count.
    GraphicsFlush();
    fake->ClearLog();
    // Every skeleton gets another frame, position and angle, so the batch can hold together only
    // if the vertices are transformed before they are queued.
    for (int i = 0; i < 12; ++i) s->Draw(i * 5, float(i * 20), 50, 1, 1, float(i * 10), 0xFFFFFF, 1);
    // The batch stays pending until it is flushed; without this the fake device would have seen no
    // draw at all.
    GraphicsFlush();
    ASSERT_EQ(fake->draws.size(), 1u);
    // The size is in bytes: 12 skeletons of 3 slots with 6 vertices each are 216 vertices. A slot
    // that was dropped would leave one draw call but fail here.
    EXPECT_EQ(fake->draws[0].vertices.size(), 12u * 3 * 6 * sizeof(VertexColourTex));
}

// Adds the script built-ins to the skeleton fixture. They are called by name through the registry,
// as a script would call them.
class SkeletonBuiltins : public SkeletonSprites {
protected:
    void SetUp() override
    {
        // The registry is global, so it is emptied before the graphics functions are registered;
        // leftovers of another test could otherwise answer a lookup.
        SkeletonSprites::SetUp();
        Builtin_FreeAll();
        Graphics_RegisterFunctions();
    }
    void TearDown() override
    {
        // Lists and maps made by a test are not freed one by one; DS_DestroyAll takes them all
        // here, before the base fixture goes.
        Builtin_FreeAll();
        DS_DestroyAll();
        SkeletonSprites::TearDown();
    }

    // Calls a built-in with real arguments and no instance, which is why the built-ins that need
    // one answer their defaults. The result belongs to the caller, who must free it when it holds
    // a string or an array.
    static RValue Call(const char* name, const std::vector<double>& reals)
    {
        std::vector<RValue> args;
        for (double r : reals) args.push_back(RValue_MakeReal(r));
        return CallBuiltinWith(name, nullptr, std::move(args));
    }
};

// Creating textures and prefetching are the two places where a loop over frames is natural, so
// both are driven with a skeleton sprite and must leave its texture list empty.
TEST_F(SkeletonBuiltins, NoTexturesAreMadeOrWalkedForItsFrames)
{
    // Its frame count is the largest int: a texture per frame would never end.
    Assets a;
    a.sprites = {SkeletonSpec("spr_knight")};
    ASSERT_TRUE(Load(a.Build())) << Error();
    Sprite_InitTextures();
    EXPECT_TRUE(Sprite_Get(0)->textures.empty());
    Resource_RegisterDrawAssets(800, false);
    // The measure: a built-in that reads one field of the sprite.
    const double read = LeastCpuSeconds(3, [&] { return CpuSecondsOf([&] { Call("sprite_get_number", {0}); }); });
    // The least of up to three runs: a run the loaded machine slowed does
    // not count, and a walk of its frames is slow in every run.
    const double bound = 100 * read + kCpuNoiseSeconds;
    // Starts above any bound so the loop runs at least once, and ends as soon as one run is fast
    // enough. In the good case that costs a single run.
    double prefetched = 1e30;
    for (int run = 0; run < 3 && prefetched >= bound; ++run)
        prefetched =
            std::min(prefetched, CpuSecondsOf([&] { EXPECT_EQ(Call("sprite_prefetch", {0}).val, 0.0); }));
    EXPECT_LT(prefetched, bound) << "a walk of its frames: " << prefetched << " s against " << read
                                 << " s for a read";
    EXPECT_TRUE(Sprite_Get(0)->textures.empty());
}

// Walks a table of all skeleton built-ins without an instance, checking for each that it is
// registered, that it declares the right number of arguments, and that it answers the right kind
// of default.
TEST_F(SkeletonBuiltins, AllThirtyAreRegisteredAndAnswerTheirDefaults)
{
    Assets a;
    a.sprites = {SkeletonSpec("spr_knight")};
    ASSERT_TRUE(Load(a.Build())) << Error();
    const int list = int(DS_List_CreateNew());

    // The shape of a default answer: a number, a string value with no text in it, an array of four
    // zeros, or an array holding a zero and an empty text. The value column matters for kReal
    // alone.
    enum Answer { kReal, kNoText, kNoBox, kNoPolygon };
    struct Row {
        const char* name;
        int argc;
        Answer answer;
        double value;
    };
    // Sprite-taking rows are called with the skeleton sprite (0) and a valid list.
    const Row rows[] = {
        {"skeleton_animation_set", 1, kReal, 0},
        {"skeleton_animation_set_ext", 2, kReal, -1},
        {"skeleton_animation_get", 0, kNoText, 0},
        {"skeleton_animation_get_ext", 1, kNoText, 0},
        {"skeleton_animation_mix", 3, kReal, -1},
        {"skeleton_animation_clear", 1, kReal, 0},
        {"skeleton_animation_get_duration", 1, kReal, 0},
        {"skeleton_animation_get_frames", 1, kReal, 0},
        {"skeleton_animation_get_frame", 1, kReal, 0},
        {"skeleton_animation_set_frame", 2, kReal, 0},
        {"skeleton_skin_set", 2, kReal, -1},
        {"skeleton_skin_get", 2, kNoText, 0},
        {"skeleton_attachment_set", 2, kReal, -1},
        {"skeleton_attachment_get", 2, kNoText, 0},
        {"skeleton_attachment_create", 8, kReal, -1},
        {"skeleton_collision_draw_set", 1, kReal, -1},
        {"skeleton_bone_data_get", 2, kReal, -1},
        {"skeleton_bone_data_set", 2, kReal, -1},
        {"skeleton_bone_state_get", 2, kReal, -1},
        {"skeleton_bone_state_set", 2, kReal, -1},
        {"skeleton_get_minmax", 0, kNoBox, 0},
        {"skeleton_get_num_bounds", 0, kReal, 0},
        {"skeleton_get_bounds", 1, kNoPolygon, 0},
        {"draw_skeleton", 11, kReal, -1},
        {"draw_skeleton_time", 11, kReal, -1},
        {"draw_skeleton_collision", 9, kReal, -1},
        {"draw_skeleton_instance", 11, kReal, -1},
        {"skeleton_animation_list", 2, kReal, -1},
        {"skeleton_skin_list", 2, kReal, -1},
        {"skeleton_slot_data", 2, kReal, -1},
    };
    // A set, so a row entered twice would leave the size below 30 and the check after the loop
    // would fail.
    std::set<std::string> names;
    fake->ClearLog();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        names.insert(row.name);
        // The argument count starts at -2, which no row expects, so a Builtin_Get that failed to
        // fill it in would be noticed.
        int id = -1, argc = -2;
        ASSERT_TRUE(Builtin_Find(row.name, &id));
        Builtin_Get(id, nullptr, nullptr, &argc, nullptr);
        EXPECT_EQ(argc, row.argc);
        // All arguments are the number 0, even where a built-in takes a name. That is enough,
        // since without an instance the instance forms answer before a name matters.
        std::vector<double> args(size_t(row.argc), 0.0);
        // The list forms take their list second. The count is tested first, so args[1] is known to
        // exist. skeleton_slot_data also fills a list but lacks "_list" in its name, hence the
        // separate line after this one.
        if (row.argc == 2 && std::strstr(row.name, "_list") != nullptr) args[1] = list;
        if (std::strcmp(row.name, "skeleton_slot_data") == 0) args[1] = list;
        RValue r = Call(row.name, args);
        switch (row.answer) {
        case kReal:
            EXPECT_EQ(r.kind, uint32_t(VALUE_REAL));
            EXPECT_EQ(r.val, row.value);
            break;
        case kNoText:
            EXPECT_EQ(r.kind, uint32_t(VALUE_STRING));
            // Here the text pointer is null, not an empty string. The Text helper would hide that
            // difference, so the pointer is compared directly.
            EXPECT_EQ(RValue_GetStringText(&r), nullptr);
            break;
        case kNoBox:
        case kNoPolygon: {
            EXPECT_EQ(r.kind, uint32_t(VALUE_ARRAY));
            const int n = row.answer == kNoBox ? 4 : 2;
            for (int i = 0; i < n; ++i) {
                const RValue* e = RValue_AsArrayElement(&r, i);
                ASSERT_NE(e, nullptr);
                // Element 1 of the empty polygon is the attachment's name, an empty but real
                // string; the elements before it and those of the box are numbers.
                if (row.answer == kNoPolygon && i == 1) {
                    EXPECT_EQ(e->kind, uint32_t(VALUE_STRING));
                    EXPECT_STREQ(RValue_GetStringText(e), "");
                } else {
                    EXPECT_EQ(e->kind, uint32_t(VALUE_REAL));
                    EXPECT_EQ(e->val, 0.0);
                }
            }
            // Asking for the element just past the end is how the exact length is checked: null
            // means the array has n elements and no more.
            EXPECT_EQ(RValue_AsArrayElement(&r, n), nullptr);
            break;
        }
        }
        // Strings and arrays own memory, so each result is released before the next row. An ASSERT
        // that fails above leaves the test without this step.
        RValue_Free(&r);
    }
    EXPECT_EQ(names.size(), 30u);
    EXPECT_TRUE(Drawn().empty());
    // The message after << is evaluated on failure only, so front() is not called on an empty
    // list.
    EXPECT_TRUE(g_skeleton_sprite_errors.empty()) << g_skeleton_sprite_errors.front();
}

// Sprite 0 is a skeleton and sprite 1 a plain one. Every row spoils one argument and keeps the
// other valid, which ties the report to the argument at fault.
TEST_F(SkeletonBuiltins, TheListFormsReportAMissingSkeletonOrList)
{
    Assets a;
    a.sprites = {SkeletonSpec("spr_knight"), SpriteSpec{}};
    a.sprites[1]->name = "spr_plain";
    ASSERT_TRUE(Load(a.Build())) << Error();
    const double list = double(DS_List_CreateNew());
    struct Case {
        const char* name;
        double sprite, list;
        const char* report;
    };
    // Index 7 holds no sprite and gets the same report as a sprite of the wrong kind. The text for
    // skeleton_slot_data speaks of skeleton_slot_map, so expected texts have to be written out and
    // cannot be built from the name called.
    const Case cases[] = {
        {"skeleton_animation_list", 1, list, "skeleton_animation_list: Sprite is not a Skeleton"},
        {"skeleton_skin_list", 7, list, "skeleton_skin_list: Sprite is not a Skeleton"},
        {"skeleton_slot_data", 1, list, "skeleton_slot_map: Sprite is not a Skeleton"},
        {"skeleton_animation_list", 0, list + 5, "Data structure with index does not exist."},
        {"skeleton_slot_data", 0, -1, "Data structure with index does not exist."},
    };
    for (const Case& c : cases) {
        g_skeleton_sprite_errors.clear();
        RValue r = Call(c.name, {c.sprite, c.list});
        EXPECT_EQ(r.val, -1.0) << c.name;
        // Exactly one report: a call that has found one argument bad must stop there and not go on
        // to complain again.
        ASSERT_EQ(g_skeleton_sprite_errors.size(), 1u) << c.name;
        EXPECT_NE(g_skeleton_sprite_errors[0].find(c.report), std::string::npos) << g_skeleton_sprite_errors[0];
    }
}

// The call itself answers a plain -1, so the console line is the one place where the reason can be
// seen. No instance exists in this test, so any id will do.
TEST_F(SkeletonBuiltins, DrawingAnInstanceCopyLogsWhyNothingIsDrawn)
{
    LinesConsole lines;
    tagIConsole* kept = ErrorConsole;
    ErrorConsole = &lines;
    std::vector<double> args(11, 0.0);
    args[0] = 123456;
    RValue r = Call("draw_skeleton_instance", args);
    // Put back right after the call, before any check, because lines is a local that goes out of
    // scope with the test.
    ErrorConsole = kept;
    EXPECT_EQ(r.val, -1.0);
    EXPECT_TRUE(lines.Has("skeleton_draw_instance: could not find specified instance 123456\n"));
}

}  // namespace

namespace {

// A mover with a second, two-second animation and two skins.
const char kTwoAnimationsJson[] = R"({"skeleton":{"width":10,"height":10},
"bones":[{"name":"root"}],
"slots":[{"name":"box","bone":"root","attachment":"box"}],
"skins":{"default":{"box":{"box":{"width":10,"height":10}}},"big":{"box":{"box":{"width":20,"height":20}}}},
"animations":{"move":{"bones":{"root":{"translate":[{"time":0,"x":0},{"time":1,"x":30}]}}},
  "rise":{"bones":{"root":{"translate":[{"time":0,"y":0},{"time":2,"y":60}]}}}}})";

// Copies the text, so the result outlives the value. A value without text gives "", which means a
// null text and an empty one compare equal here.
std::string Text(const RValue& v)
{
    const char* t = RValue_GetStringText(&v);
    return t != nullptr ? t : "";
}

}  // namespace

// Runs one instance through its life: the skeleton is made on first use, follows image_index when
// drawn, answers the animation and skin calls, is dropped when the sprite changes, and is made
// again when the sprite comes back.
TEST_F(SkeletonBuiltins, AnInstanceOfASkeletonSpriteAnimatesAndAnswersTheBuiltins)
{
    // The instance releases its skeleton through this hook, so it has to be in place until the
    // instance has been deleted.
    Runner_Hooks().skeleton_free = InstanceSkeleton_Free;
    GameFolder folder;
    const std::string json = kTwoAnimationsJson, atlas = kMoverAtlas;
    folder.Write("hero.json", Bytes(json.begin(), json.end()));
    folder.Write("hero.atlas", Bytes(atlas.begin(), atlas.end()));
    folder.Write("hero.png", SolidPNG(16, 16, 0xFFFFFFFFu));
    const int sprite = Sprite_Add("hero.json", 1, false, false, false, 0, 0);
    ASSERT_GE(sprite, 0);
    auto* self = new CInstance(100, 100, 100001, -1, false);
    self->sprite_index = sprite;
    std::vector<RValue> results;  // freed at the end
    // The value is kept in results and a plain copy of it is returned. Callers must not free what
    // they get; freeing both would release the same string twice.
    auto call = [&](const char* name, std::vector<RValue> args) {
        results.push_back(CallBuiltinWith(name, self, std::move(args)));
        return results.back();
    };
    auto str = [](const char* t) {
        RValue v{};
        RValue_SetString(&v, t);
        return v;
    };
    // The first animation plays from the start; frames count at 30 a second without a room.
    EXPECT_EQ(Text(call("skeleton_animation_get", {})), "move");
    // "rise" lasts 2 seconds, and 2 x 30 is 60 frames.
    EXPECT_EQ(call("skeleton_animation_get_frames", {str("rise")}).val, 60.0);
    EXPECT_EQ(call("skeleton_animation_get_duration", {str("rise")}).val, 2.0);
    // A name that is not found answers 0 and leaves a warning on the console. No error is raised,
    // so a script goes on.
    EXPECT_EQ(call("skeleton_animation_get_frames", {str("fly")}).val, 0.0);
    EXPECT_TRUE(log.Has("WARNING: Could not find animation \"fly\""));

    // Drawn at image 15 of the 30-frame move: half-way along x.
    self->image_index = 15;
    fake->ClearLog();
    InstanceSkeleton_DrawInstance(self);
    std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    float left = 1e9f;
    for (const VertexColourTex& p : v) left = std::min(left, p.x);
    // Image 15 is 0.5 s into "move", so the root is 15 to the right and the region's left edge at
    // 100 + 15 - 5.
    EXPECT_NEAR(left, 110, 1e-3);
    EXPECT_NEAR(call("skeleton_animation_get_frame", {RValue_MakeReal(0)}).val, 15, 1e-3);

    // Setting an animation answers 1 and restarts image_index.
    EXPECT_EQ(call("skeleton_animation_set", {str("rise")}).val, 1.0);
    EXPECT_EQ(self->image_index, 0);
    EXPECT_EQ(Text(call("skeleton_animation_get", {})), "rise");
    // Frame 30 of the 60 in "rise" is 1 second, where the root has climbed 30 of its 60 units. The
    // top edge, 95 at rest, is therefore expected at 65 below. The call answers 0 even though it
    // took effect.
    EXPECT_EQ(call("skeleton_animation_set_frame", {RValue_MakeReal(0), RValue_MakeReal(30)}).val, 0.0);
    EXPECT_NEAR(call("skeleton_animation_get_frame", {RValue_MakeReal(0)}).val, 30, 1e-3);
    fake->ClearLog();
    InstanceSkeleton_DrawInstance(self);  // the same frame: the set frame still applies (dirty)
    v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    float top = 1e9f;
    for (const VertexColourTex& p : v) top = std::min(top, p.y);
    EXPECT_NEAR(top, 95 - 30, 1e-3);  // the skeleton's up is up on the screen

    // Skins: the named one swaps the attachment; an unknown name keeps it.
    EXPECT_EQ(Text(call("skeleton_skin_get", {RValue_MakeReal(0), RValue_MakeReal(0)})), "default");
    // Both skins have an attachment called "box" in the slot, 10 wide in one and 20 in the other,
    // so the width drawn tells which skin is in use.
    EXPECT_EQ(call("skeleton_skin_set", {str("big"), RValue_MakeReal(0)}).val, 1.0);
    EXPECT_EQ(Text(call("skeleton_skin_get", {RValue_MakeReal(0), RValue_MakeReal(0)})), "big");
    fake->ClearLog();
    InstanceSkeleton_DrawInstance(self);
    v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    float l = 1e9f, r = -1e9f;
    for (const VertexColourTex& p : v) l = std::min(l, p.x), r = std::max(r, p.x);
    EXPECT_NEAR(r - l, 20, 1e-3);

    // A bitmap sprite's instance has no skeleton: the defaults.
    self->sprite_index = -1;
    // With no sprite the call fails, and the instance also lets go of the skeleton it had.
    // Pointers kept from before a sprite change must not be used after it.
    EXPECT_EQ(call("skeleton_animation_set", {str("rise")}).val, 0.0);
    EXPECT_EQ(self->skeleton, nullptr);
    self->sprite_index = sprite;
    // Asking again with the skeleton sprite back builds a new skeleton. It is also what gives the
    // delete below something to release.
    EXPECT_NE(InstanceSkeleton_Get(self), nullptr);
    for (RValue& r : results) RValue_Free(&r);
    // The delete comes before the hook is cleared; the other way round, the skeleton would have no
    // one to free it.
    delete self;  // its skeleton goes with it
    Runner_Hooks().skeleton_free = nullptr;
}

// Checks the three collision shapes against a bounding box polygon that moves with the animation.
// The sprite has no region at all, so these hits can come from the polygon alone.
TEST_F(SkeletonSprites, ItCollidesByItsBoundingBoxPolygonsAsPosed)
{
    // A 20 x 20 box round the root, moved 30 along x over the 30-frame animation.
    const std::string json = R"({"skeleton":{"width":20,"height":20},
"bones":[{"name":"root"}],
"slots":[{"name":"hit","bone":"root","attachment":"hit"}],
"skins":{"default":{"hit":{"hit":{"type":"boundingbox","vertexCount":4,"vertices":[-10,-10,10,-10,10,10,-10,10]}}}},
"animations":{"move":{"bones":{"root":{"translate":[{"time":0,"x":0},{"time":1,"x":30}]}}}}})";
    const std::string atlas = kMoverAtlas;
    GameFolder folder;
    folder.Write("hit.json", Bytes(json.begin(), json.end()));
    folder.Write("hit.atlas", Bytes(atlas.begin(), atlas.end()));
    folder.Write("mover.png", SolidPNG(16, 16, 0xFFFFFFFFu));
    const int index = Sprite_Add("hit.json", 1, false, false, false, 0, 0);
    ASSERT_GE(index, 0);
    CSprite* s = Sprite_Get(index);
    const BBox box{0, 0, 19, 19};
    // Frame 0: the box spans 90..110; frame 15 it spans 105..125.
    EXPECT_TRUE(s->CollisionPoint(0, box, 100, 100, 1, 1, 0, 95, 100));
    EXPECT_FALSE(s->CollisionPoint(15, box, 100, 100, 1, 1, 0, 95, 100));
    EXPECT_TRUE(s->CollisionPoint(15, box, 100, 100, 1, 1, 0, 120, 100));
    EXPECT_FALSE(s->CollisionPoint(0, box, 100, 100, 1, 1, 0, 120, 100));
    // The line runs diagonally and enters the box at x 90, y 95. The next one passes at y 130,
    // below the box's lower edge at 110.
    EXPECT_TRUE(s->CollisionLine(0, box, 100, 100, 1, 1, 0, 80, 85, 120, 125));
    EXPECT_FALSE(s->CollisionLine(0, box, 100, 100, 1, 1, 0, 80, 130, 120, 130));
    // The rectangle starts at 105 and the box ends at 110, so their corners overlap and edges
    // cross. Starting at 120 it clears the box.
    EXPECT_TRUE(s->CollisionRectangle(0, box, 100, 100, 1, 1, 0, BBox{105, 105, 150, 150}));
    EXPECT_FALSE(s->CollisionRectangle(0, box, 100, 100, 1, 1, 0, BBox{120, 120, 150, 150}));
    // Entirely inside the polygon: no edge crosses, so no collision.
    EXPECT_FALSE(s->CollisionRectangle(0, box, 100, 100, 1, 1, 0, BBox{98, 98, 102, 102}));
    // Scaled twice as large, the point at 115 is inside at frame 0.
    EXPECT_TRUE(s->CollisionPoint(0, box, 100, 100, 2, 2, 0, 115, 100));
}

// An arm bone on the root, a region slot and a bounding box round the root;
// "move" slides the root 30 along x over a second, "rise" lifts it 60 over two.
const char kArmJson[] = R"({"skeleton":{"width":20,"height":20},
"bones":[{"name":"root"},{"name":"arm","parent":"root","length":12,"x":10,"rotation":90}],
"slots":[{"name":"box","bone":"root","attachment":"box"},{"name":"hit","bone":"root","attachment":"hit"}],
"skins":{"default":{"box":{"box":{"width":10,"height":10}},
  "hit":{"hit":{"type":"boundingbox","vertexCount":4,"vertices":[-10,-10,10,-10,10,10,-10,10]}}}},
"animations":{"move":{"bones":{"root":{"translate":[{"time":0,"x":0},{"time":1,"x":30}]}}},
  "rise":{"bones":{"root":{"translate":[{"time":0,"y":0},{"time":2,"y":60}]}}}}})";

// Gives each test an instance at 100,100 that shows the arm skeleton. The instance's skeleton
// itself is not made here but on first use, so a test may change the sprite or image first.
class SkeletonInstanceBuiltins : public SkeletonBuiltins {
protected:
    GameFolder folder;
    CInstance* self = nullptr;
    int sprite = -1;

    void SetUp() override
    {
        // The registry and console must be ready first, since adding the sprite may report to
        // them. The hook goes in before the instance exists.
        SkeletonBuiltins::SetUp();
        Runner_Hooks().skeleton_free = InstanceSkeleton_Free;
        const std::string json = kArmJson, atlas = kMoverAtlas;
        folder.Write("arm.json", Bytes(json.begin(), json.end()));
        folder.Write("arm.atlas", Bytes(atlas.begin(), atlas.end()));
        folder.Write("mover.png", SolidPNG(16, 16, 0xFFFFFFFFu));
        sprite = Sprite_Add("arm.json", 1, false, false, false, 0, 0);
        ASSERT_GE(sprite, 0);
        self = new CInstance(100, 100, 100001, -1, false);
        self->sprite_index = sprite;
    }
    std::vector<RValue> results;  // freed at the end

    // The order matters: results first, then the instance while the hook can still free its
    // skeleton, then the hook, then the base, which destroys maps and lists. If SetUp stopped
    // early, self is null and deleting it does nothing.
    void TearDown() override
    {
        for (RValue& r : results) RValue_Free(&r);
        delete self;
        Runner_Hooks().skeleton_free = nullptr;
        SkeletonBuiltins::TearDown();
    }
    // As in the test above, the returned copy shares its contents with the entry in results. It
    // stays readable until teardown and must not be freed by the test.
    RValue Do(const char* name, std::vector<RValue> args)
    {
        results.push_back(CallBuiltinWith(name, self, std::move(args)));
        return results.back();
    }
    static RValue Str(const char* t)
    {
        RValue v{};
        RValue_SetString(&v, t);
        return v;
    }
    static RValue R(double d) { return RValue_MakeReal(d); }
    // Reads a number from a map by key. A missing map or key gives -12345 rather than 0, so a
    // value that was not written cannot pass for one that is zero. The key is made here and freed
    // here; the entry stays the map's.
    static double MapReal(int map, const char* key)
    {
        CDS_Map* m = DS_Map_Get(map);
        RValue k = Str(key);
        MapEntry* e = m != nullptr ? m->Find(&k) : nullptr;
        RValue_Free(&k);
        return e != nullptr ? RValue_AsReal(&e->value) : -12345;
    }
    // The text twin of MapReal, with "(missing)" set apart from an entry whose text is empty.
    static std::string MapText(int map, const char* key)
    {
        CDS_Map* m = DS_Map_Get(map);
        RValue k = Str(key);
        MapEntry* e = m != nullptr ? m->Find(&k) : nullptr;
        RValue_Free(&k);
        return e != nullptr ? Text(e->value) : "(missing)";
    }
    // Draws the instance and gives the left edge of what came out, or 1e9 if nothing did. Drawing
    // is also what poses the skeleton, so some tests call it for that alone and ignore the answer.
    float DrawnLeft()
    {
        fake->ClearLog();
        InstanceSkeleton_DrawInstance(self);
        float left = 1e9f;
        for (const VertexColourTex& p : Drawn()) left = std::min(left, p.x);
        return left;
    }
};

// Mixing blends the animation being left with the one being set over a given time. The test reads
// the stored mix first and then checks its effect on the vertices.
TEST_F(SkeletonInstanceBuiltins, MixesBetweenNamedAnimationsAndClearsTracks)
{
    EXPECT_EQ(Do("skeleton_animation_mix", {Str("move"), Str("rise"), R(1)}).val, 1.0);
    const CInstanceSkeleton* s = InstanceSkeleton_Get(self);
    ASSERT_NE(s, nullptr);
    // A mix belongs to one direction. Animation 0 is "move" and 1 is "rise": going from 0 to 1
    // takes a second, while the way back was not set and stays 0.
    EXPECT_FLOAT_EQ(skel::AnimationStateData_GetMix(*s->state_data, 0, 1), 1.0f);
    EXPECT_FLOAT_EQ(skel::AnimationStateData_GetMix(*s->state_data, 1, 0), 0.0f);
    // A name that is no animation changes no mix but still answers 1.
    EXPECT_EQ(Do("skeleton_animation_mix", {Str("move"), Str("fly"), R(3)}).val, 1.0);
    EXPECT_EQ(s->state_data->mixes.size(), 1u);

    // Half a second after rise is set, the one-second mix is half-way: move
    // (then at 0.7 s, x 21) shows at half strength, rise lifts already.
    self->image_index = 6;
    EXPECT_NEAR(DrawnLeft(), 101, 1e-3);
    Do("skeleton_animation_set", {Str("rise")});
    self->image_index = 15;  // half a second into rise
    fake->ClearLog();
    InstanceSkeleton_DrawInstance(self);
    float left = 1e9f, top = 1e9f;
    for (const VertexColourTex& p : Drawn()) left = std::min(left, p.x), top = std::min(top, p.y);
    // The old animation has run on from 0.2 s to 0.7 s, and half of its 21 is 10.5, so the edge is
    // expected at 105.5. Had it been frozen when "rise" was set, the edge would be at 98.
    EXPECT_NEAR(left, 95 + 21 * 0.5, 1e-2);
    EXPECT_LT(top, 95.0f);    // rise already lifts

    // Clearing a track empties it; tracks that do not exist are ignored.
    EXPECT_EQ(Do("skeleton_animation_set_ext", {Str("move"), R(1)}).val, 1.0);
    EXPECT_EQ(Text(Do("skeleton_animation_get_ext", {R(1)})), "move");
    EXPECT_EQ(Do("skeleton_animation_clear", {R(1)}).val, 0.0);
    EXPECT_EQ(Text(Do("skeleton_animation_get_ext", {R(1)})), "");
    EXPECT_EQ(Text(Do("skeleton_animation_get", {})), "rise");
    for (double track : {-1.0, 7.0}) EXPECT_EQ(Do("skeleton_animation_clear", {R(track)}).val, 0.0);
    EXPECT_EQ(Text(Do("skeleton_animation_get", {})), "rise");
}

// Bones are exchanged with scripts through maps, in two layers: data is the setup pose held with
// the sprite, state is the pose of this one instance. The test changes the state first and the
// data after it.
TEST_F(SkeletonInstanceBuiltins, BoneDataAndStateTravelThroughMaps)
{
    const int map = int(DS_Map_CreateNew(16));
    // The map receives the values as the JSON gives them. The JSON has no scale for the arm, so
    // xscale shows the default of 1.
    EXPECT_EQ(Do("skeleton_bone_data_get", {Str("arm"), R(map)}).val, 1.0);
    EXPECT_EQ(MapReal(map, "length"), 12);
    EXPECT_EQ(MapReal(map, "x"), 10);
    EXPECT_EQ(MapReal(map, "angle"), 90);
    EXPECT_EQ(MapReal(map, "xscale"), 1);
    EXPECT_EQ(MapText(map, "parent"), "root");
    // Missing bone or map: 0 and nothing written.
    EXPECT_EQ(Do("skeleton_bone_data_get", {Str("leg"), R(map)}).val, 0.0);
    EXPECT_EQ(Do("skeleton_bone_state_get", {Str("arm"), R(map + 50)}).val, 0.0);

    // World values as posed: the arm 10 along the root placed at 100,100.
    self->image_index = 0;
    // World values come from the last pose, so the skeleton is drawn once before they are read.
    DrawnLeft();
    const int state = int(DS_Map_CreateNew(16));
    EXPECT_EQ(Do("skeleton_bone_state_get", {Str("arm"), R(state)}).val, 1.0);
    EXPECT_NEAR(MapReal(state, "worldX"), 110, 1e-3);
    EXPECT_NEAR(MapReal(state, "worldY"), 100, 1e-3);
    EXPECT_NEAR(MapReal(state, "worldScaleX"), 1, 1e-5);
    // The sign of the angle depends on which way y points, so the size alone is compared.
    EXPECT_NEAR(std::fabs(MapReal(state, "worldAngleX")), 90, 1e-3);
    EXPECT_EQ(MapText(state, "parent"), "root");
    // The root has no parent, a case of its own when the map is filled. This overwrites the arm's
    // values in the map, which are read afresh below.
    EXPECT_EQ(Do("skeleton_bone_state_get", {Str("root"), R(state + 0)}).val, 1.0);

    // State set: only the keys present change; the world follows at once.
    const int set = int(DS_Map_CreateNew(16));
    // The map holds x and nothing else. The arm must land at 100 + 25 and keep its angle of 90,
    // and without another draw in between.
    DS_Map_AddReal(set, "x", 25);
    EXPECT_EQ(Do("skeleton_bone_state_set", {Str("arm"), R(set)}).val, 1.0);
    EXPECT_EQ(Do("skeleton_bone_state_get", {Str("arm"), R(state)}).val, 1.0);
    EXPECT_NEAR(MapReal(state, "worldX"), 125, 1e-3);
    EXPECT_NEAR(MapReal(state, "angle"), 90, 1e-3);

    // Data set changes the setup pose the sprite's skeletons share.
    DS_Map_AddReal(set, "length", 40);
    EXPECT_EQ(Do("skeleton_bone_data_set", {Str("arm"), R(set)}).val, 1.0);
    EXPECT_EQ(Do("skeleton_bone_data_get", {Str("arm"), R(map)}).val, 1.0);
    EXPECT_EQ(MapReal(map, "length"), 40);
    EXPECT_EQ(MapReal(map, "x"), 25);

    // Without a skeleton every one answers -1.
    self->sprite_index = -1;
    // The bone name and the map are both good, so -1 can mean just one thing, no skeleton. That
    // sets it apart from the 0 given above for a bad bone or map.
    for (const char* name : {"skeleton_bone_data_get", "skeleton_bone_data_set", "skeleton_bone_state_get",
                             "skeleton_bone_state_set"})
        EXPECT_EQ(Do(name, {Str("arm"), R(map)}).val, -1.0) << name;
    self->sprite_index = sprite;
}

// A slot can be given an attachment by name or by sprite index. An attachment built from a sprite
// is kept in the skeleton's own list, whose size is used here to tell when one was made.
TEST_F(SkeletonInstanceBuiltins, AttachmentsByNameAndFromSprites)
{
    EXPECT_EQ(Text(Do("skeleton_attachment_get", {Str("box"), R(0)})), "box");
    EXPECT_EQ(Text(Do("skeleton_attachment_get", {Str("nope"), R(0)})), "");
    // An unknown name keeps the slot; a missing sprite empties it.
    EXPECT_EQ(Do("skeleton_attachment_set", {Str("box"), Str("ghost")}).val, 1.0);
    EXPECT_EQ(Text(Do("skeleton_attachment_get", {Str("box"), R(0)})), "box");
    EXPECT_EQ(Do("skeleton_attachment_set", {Str("box"), R(999)}).val, 1.0);
    EXPECT_EQ(Text(Do("skeleton_attachment_get", {Str("box"), R(0)})), "");

    // A sprite's name is the attachment's; it is made once from sub-image 0.
    folder.Write("red.png", SolidPNG(8, 4, 0xFF0000FFu));
    const int red = Sprite_Add("red.png", 1, false, false, false, 4, 2);
    ASSERT_GE(red, 0);
    const char* red_name = Sprite_Get(red)->name;
    // Set twice on purpose: the second call must find the attachment made by the first, so the own
    // list still has one entry.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Do("skeleton_attachment_set", {Str("box"), R(red)}).val, 1.0);
    const CInstanceSkeleton* s = InstanceSkeleton_Get(self);
    EXPECT_EQ(s->own.size(), 1u);
    EXPECT_EQ(Text(Do("skeleton_attachment_get", {Str("box"), R(0)})), red_name);
    // Drawn 8 x 4 centred on its origin at the root.
    self->image_index = 0;
    fake->ClearLog();
    InstanceSkeleton_DrawInstance(self);
    std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    float l = 1e9f, r = -1e9f, t = 1e9f, b = -1e9f;
    for (const VertexColourTex& p : v)
        l = std::min(l, p.x), r = std::max(r, p.x), t = std::min(t, p.y), b = std::max(b, p.y);
    EXPECT_NEAR(r - l, 8, 1e-3);
    EXPECT_NEAR(b - t, 4, 1e-3);

    // Created with its own placement; a missing sprite or a negative sub-image does nothing.
    EXPECT_EQ(Do("skeleton_attachment_create", {Str("big"), R(red), R(0), R(4), R(2), R(2), R(2), R(0)}).val, 1.0);
    EXPECT_EQ(Do("skeleton_attachment_create", {Str("bad"), R(999), R(0), R(0), R(0), R(1), R(1), R(0)}).val, -1.0);
    EXPECT_EQ(Do("skeleton_attachment_create", {Str("bad"), R(red), R(-1), R(0), R(0), R(1), R(1), R(0)}).val, -1.0);
    // The two refused calls added nothing: one entry is the attachment set from the sprite, the
    // other is "big".
    EXPECT_EQ(s->own.size(), 2u);
    EXPECT_EQ(Do("skeleton_attachment_set", {Str("box"), Str("big")}).val, 1.0);
    fake->ClearLog();
    InstanceSkeleton_DrawInstance(self);
    v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    l = 1e9f, r = -1e9f;
    for (const VertexColourTex& p : v) l = std::min(l, p.x), r = std::max(r, p.x);
    EXPECT_NEAR(r - l, 16, 1e-3);
}

// An own attachment shows its sprite's texture, which is the sprite's: once
// the sprite is deleted or replaced the attachment (and any copy of the
// skeleton, made before or after) draws nothing, even where a later texture
// took the freed id.
TEST_F(SkeletonInstanceBuiltins, AnOwnAttachmentDrawsNothingOnceItsSpriteIsGone)
{
    folder.Write("red.png", SolidPNG(8, 4, 0xFF0000FFu));
    folder.Write("green.png", SolidPNG(8, 4, 0xFF00FF00u));
    // Deleting and replacing free the texture by different routes, so both are run with the same
    // checks.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "deleted");
        const int red = Sprite_Add("red.png", 1, false, false, false, 4, 2);
        ASSERT_GE(red, 0);
        const int texture = Sprite_Get(red)->entries[0]->texture;
        // Copied into a string, because the sprite's own name does not outlive the sprite.
        const std::string red_name = Sprite_Get(red)->name;
        EXPECT_EQ(Do("skeleton_attachment_set", {Str("box"), R(red)}).val, 1.0);
        const CInstanceSkeleton* s = InstanceSkeleton_Get(self);
        ASSERT_NE(s, nullptr);
        // This copy is taken while the sprite is alive, the one further down after it has gone.
        // Both have to notice the loss.
        std::unique_ptr<CInstanceSkeleton> before = InstanceSkeleton_Copy(*s);
        self->image_index = 0;
        fake->ClearLog();
        InstanceSkeleton_DrawInstance(self);
        EXPECT_EQ(Drawn().size(), 6u);

        int green = -1;
        if (replace) {
            ASSERT_TRUE(Sprite_Replace(red, "green.png", 1, false, false, false, 4, 2));
            green = red;
        } else {
            ASSERT_TRUE(Sprite_Delete(red));
            green = Sprite_Add("green.png", 1, false, false, false, 4, 2);
        }
        ASSERT_GE(green, 0);
        // The rest of the test relies on this. With the id in use again, an attachment that
        // checked no more than whether its texture id is valid would draw the green image.
        ASSERT_EQ(Sprite_Get(green)->entries[0]->texture, texture);  // the freed id is taken again
        std::unique_ptr<CInstanceSkeleton> after = InstanceSkeleton_Copy(*s);
        // Copying carries the dead attachment along rather than dropping it.
        EXPECT_EQ(after->own.size(), s->own.size());
        fake->ClearLog();
        InstanceSkeleton_DrawInstance(self);
        EXPECT_EQ(Drawn().size(), 0u);
        for (CInstanceSkeleton* copy : {before.get(), after.get()}) {
            fake->ClearLog();
            InstanceSkeleton_Draw(*copy, 0xFFFFFF, 1);
            EXPECT_EQ(Drawn().size(), 0u);
        }
        // The slot still names the attachment; it merely draws nothing. A script asking what is
        // set gets the same answer as before.
        EXPECT_EQ(Text(Do("skeleton_attachment_get", {Str("box"), R(0)})), red_name);
        // A sprite of that name (the replaced one, or a new one in the deleted
        // one's place) set again makes a fresh attachment of its image.
        EXPECT_EQ(Do("skeleton_attachment_set", {Str("box"), R(green)}).val, 1.0);
        fake->ClearLog();
        InstanceSkeleton_DrawInstance(self);
        EXPECT_EQ(Drawn().size(), 6u);
        // The skeleton's own attachments still draw.
        EXPECT_EQ(Do("skeleton_attachment_set", {Str("box"), Str("box")}).val, 1.0);
        fake->ClearLog();
        InstanceSkeleton_DrawInstance(self);
        EXPECT_EQ(Drawn().size(), 6u);
        if (!replace) Sprite_Delete(green);
    }
}

// Reads the bounding box polygons of the posed skeleton and then draws them. The skeleton has a
// region slot as well, which must not be counted among the bounds.
TEST_F(SkeletonInstanceBuiltins, BoundsAsPosedAndTheirDrawing)
{
    self->image_index = 0;
    DrawnLeft();
    EXPECT_EQ(Do("skeleton_get_num_bounds", {}).val, 1.0);
    RValue box = Do("skeleton_get_minmax", {});
    // In the order left, top, right, bottom: the polygon reaches 10 to each side of the root at
    // 100,100.
    const double want[4] = {90, 90, 110, 110};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(RValue_AsArrayElement(&box, i)->val, want[i], 1e-3) << i;
    RValue poly = Do("skeleton_get_bounds", {R(0)});
    EXPECT_EQ(RValue_AsArrayElement(&poly, 0)->val, 4.0);
    EXPECT_EQ(Text(*RValue_AsArrayElement(&poly, 1)), "hit");
    // The array is the vertex count, the attachment's name, then an x and y for each vertex: 2 + 4
    // x 2 = 10 elements, the last at index 9.
    ASSERT_NE(RValue_AsArrayElement(&poly, 9), nullptr);
    EXPECT_EQ(RValue_AsArrayElement(&poly, 10), nullptr);
    // One index below the range, one just past the single polygon, and one far off. All give a
    // count of 0, an empty name and no coordinates.
    for (double index : {-1.0, 1.0, 99.0}) {
        RValue none = Do("skeleton_get_bounds", {R(index)});
        EXPECT_EQ(RValue_AsArrayElement(&none, 0)->val, 0.0);
        EXPECT_EQ(Text(*RValue_AsArrayElement(&none, 1)), "");
        EXPECT_EQ(RValue_AsArrayElement(&none, 2), nullptr);
    }

    // Collision drawing adds the box and the polygon as lines.
    auto drawn = [&] {
        fake->ClearLog();
        InstanceSkeleton_DrawInstance(self);
        GraphicsFlush();
        size_t bytes = 0;
        for (const FakeDraw& d : fake->draws) bytes += d.vertices.size();
        fake->draws.clear();
        return bytes;
    };
    const size_t plain = drawn();
    EXPECT_EQ(Do("skeleton_collision_draw_set", {R(1)}).val, 1.0);
    EXPECT_GT(drawn(), plain);
    EXPECT_EQ(Do("skeleton_collision_draw_set", {R(0)}).val, 1.0);
    // The byte count must return to exactly the plain value, which shows that the setting is off
    // again and left nothing queued.
    EXPECT_EQ(drawn(), plain);
}

// Cutting can turn a region into any number of triangles, so the test fixes no count for the
// clipped part. It relies on slot order instead: the clipped box comes first and the whole one
// makes up the last 6 vertices.
TEST_F(SkeletonSprites, AClippingAttachmentCutsTheSlotsDrawnAfterIt)
{
    // The clip covers the left half of the 10 x 10 box and ends with it; the
    // box drawn again after it is whole.
    const std::string json = R"({"skeleton":{"width":10,"height":10},
"bones":[{"name":"root"}],
"slots":[{"name":"clip","bone":"root","attachment":"c"},{"name":"box","bone":"root","attachment":"box"},
  {"name":"again","bone":"root","attachment":"box"}],
"skins":{"default":{"clip":{"c":{"type":"clipping","end":"box","vertexCount":4,"vertices":[-20,-20,0,-20,0,20,-20,20]}},
  "box":{"box":{"width":10,"height":10}},"again":{"box":{"width":10,"height":10}}}}})";
    const std::string atlas = kMoverAtlas;
    GameFolder folder;
    folder.Write("clip.json", Bytes(json.begin(), json.end()));
    folder.Write("clip.atlas", Bytes(atlas.begin(), atlas.end()));
    folder.Write("mover.png", SolidPNG(16, 16, 0xFFFFFFFFu));
    const int index = Sprite_Add("clip.json", 1, false, false, false, 0, 0);
    ASSERT_GE(index, 0);
    fake->ClearLog();
    Sprite_Get(index)->Draw(0, 100, 100, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<VertexColourTex> v = Drawn();
    // More than 6, or the clipped box would have vanished altogether and the subtraction below
    // would leave nothing to check.
    ASSERT_GT(v.size(), 6u);
    const size_t clipped = v.size() - 6;
    ASSERT_EQ(clipped % 3, 0u);
    float right = -1e9f, left = 1e9f, u_right = 0;
    for (size_t i = 0; i < clipped; ++i) {
        right = std::max(right, v[i].x), left = std::min(left, v[i].x);
        u_right = std::max(u_right, v[i].u);
    }
    // Unclipped the box spans 95 to 105. The clip reaches from -20 to 0 about the root, so it cuts
    // at x 100 and leaves the left half.
    EXPECT_NEAR(left, 95, 1e-3);
    EXPECT_NEAR(right, 100, 1e-3);
    EXPECT_NEAR(u_right, 0.5f, 1e-3);  // UVs follow the cut
    float whole = -1e9f;
    for (size_t i = clipped; i < v.size(); ++i) whole = std::max(whole, v[i].x);
    // The second box reaches its full right edge, so the clip ended with the slot named in its
    // "end" and did not carry on to later slots.
    EXPECT_NEAR(whole, 105, 1e-3);
}
