// The skeleton built-ins that draw a skeleton sprite or another instance's
// skeleton at a pose of their own, the lists of a skeleton's names, and the
// blend each slot draws with, played on recorded draws.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../support/builtin_call.h"
#include "../support/error_sink.h"
#include "core/system/console.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/sprites/instance_skeleton.h"
#include "draw/sprites/sprite_runtime.h"
#include "draw/sprites/sprite_skeleton.h"
#include "core/system/timing.h"
#include "gfx/device/device.h"
#include "gfx/pipeline/gpu_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "script/builtins/builtin_registry.h"
#include "text_support.h"

namespace {

// A 10 x 10 box and a 20 x 20 bounding box on the root; "move" slides the
// root 30 along x over a second, "rise" lifts it 60 over two; skin "big"
// has a 20 x 20 box. The slot "empty" shows nothing at setup.
const char kDuoJson[] = R"({"skeleton":{"width":20,"height":20},
"bones":[{"name":"root"},{"name":"arm","parent":"root","x":5}],
"slots":[{"name":"box","bone":"root","attachment":"box"},{"name":"hit","bone":"root","attachment":"hit"},
  {"name":"empty","bone":"arm"}],
"skins":{"default":{"box":{"box":{"width":10,"height":10}},
  "hit":{"hit":{"type":"boundingbox","vertexCount":4,"vertices":[-10,-10,10,-10,10,10,-10,10]}}},
  "big":{"box":{"box":{"width":20,"height":20}}}},
"animations":{"move":{"bones":{"root":{"translate":[{"time":0,"x":0},{"time":1,"x":30}]}}},
  "rise":{"bones":{"root":{"translate":[{"time":0,"y":0},{"time":2,"y":60}]}}}}})";
// The one region carries the name "box", which the box attachments of both skins look up. Its 16 x
// 16 pixels do not set the size on screen: the tests expect the width and height from the JSON, 10
// or 20.
const char kPageAtlas[] = "page.png\nsize: 16,16\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                          "box\n  rotate: false\n  xy: 0, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n"
                          "  index: -1\n";

// Kept at file scope because the sink is a plain function with no fixture to write to. SetUp
// empties it, so a test sees only its own reports.
std::vector<std::string> g_drawing_reports;
void SinkDrawingReport(const char* text, bool) { g_drawing_reports.emplace_back(text); }

// Starts inside out, so the first vertex taken in sets all four edges. With vertices at 0 the
// edges still hold the 1e9 starting values and mean nothing, so tests for "nothing drawn" look at
// the count alone.
struct Box {
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    size_t vertices = 0;
};

// Each test gets two sprites: duo, a skeleton read from the folder, and plain, an ordinary 8 x 4
// picture. Built-ins are called by name through Do, and what they drew is read back from the fake
// device by DrawnBox or from its call log.
class SkeletonDrawing : public DrawTest {
protected:
    GameFolder folder;
    // Stands in for ErrorConsole while a test runs, so messages can be checked. TearDown has to
    // put the saved console back before this member dies, or the global would point at a dead
    // object.
    LinesConsole log;
    tagIConsole* saved = nullptr;
    int duo = -1, plain = -1;
    std::vector<RValue> results;  // freed at the end

    void SetUp() override
    {
        DrawTest::SetUp();
        saved = ErrorConsole;
        ErrorConsole = &log;
        g_drawing_reports.clear();
        error_sink::Install(SinkDrawingReport);
        // The registry is emptied first, so the names a test calls are the ones registered on the
        // next line.
        Builtin_FreeAll();
        Graphics_RegisterFunctions();
        // Tests delete their instances in their own bodies, while this hook is still set; TearDown
        // clears it again.
        Runner_Hooks().skeleton_free = InstanceSkeleton_Free;
        // The files must be in the folder before Sprite_Add is asked for duo.json.
        AddSkeleton("duo", kDuoJson);
        duo = Sprite_Add("duo.json", 1, false, false, false, 0, 0);
        ASSERT_GE(duo, 0);
        folder.Write("plain.png", SolidPNG(8, 4, 0xFF0000FFu));
        // The origin 4, 2 is the middle of the 8 x 4 picture. The expected places of attachments
        // made from this sprite rest on it.
        plain = Sprite_Add("plain.png", 1, false, false, false, 4, 2);
        ASSERT_GE(plain, 0);
        // Drops whatever the set-up sent to the device, so a test starts with an empty log.
        fake->ClearLog();
    }
    void TearDown() override
    {
        // Frees the values Do handed out. Callers must not free them as well.
        for (RValue& r : results) RValue_Free(&r);
        Runner_Hooks().skeleton_free = nullptr;
        Builtin_FreeAll();
        DS_DestroyAll();
        ErrorConsole = saved;
        DrawTest::TearDown();
    }

    // Writes the three files of a skeleton: its JSON, an atlas of the same base name and the page
    // picture the atlas names. The page is the same for every skeleton made here, so writing it
    // again does no harm.
    void AddSkeleton(const std::string& name, const std::string& json)
    {
        // Copied to a string so that begin and end leave out the array's closing zero byte.
        const std::string atlas = kPageAtlas;
        folder.Write(name + ".json", Bytes(json.begin(), json.end()));
        folder.Write(name + ".atlas", Bytes(atlas.begin(), atlas.end()));
        folder.Write("page.png", SolidPNG(16, 16, 0xFFFFFFFFu));
    }

    // Calls a built-in with self as the calling instance, or none when null. The result is kept in
    // results until TearDown, so a string in it can be read after the call without the caller
    // cleaning up.
    RValue Do(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        results.push_back(CallBuiltinWith(name, self, std::move(args)));
        return results.back();
    }
    static RValue S(const char* t)
    {
        RValue v{};
        RValue_SetString(&v, t);
        return v;
    }
    static RValue R(double d) { return RValue_MakeReal(d); }

    // The box of every vertex drawn since the last look, whatever its format.
    Box DrawnBox()
    {
        // Sends out what is still batched; without it the last draws would be missing from
        // fake->draws.
        GraphicsFlush();
        Box b;
        for (const FakeDraw& d : fake->draws) {
            // A vertex too short to hold an x and a y cannot be read as a position.
            if (d.stride < 2 * sizeof(float)) continue;
            // Steps over whole vertices only, so a short tail is never read past the end of the
            // buffer.
            for (size_t at = 0; at + d.stride <= d.vertices.size(); at += d.stride) {
                float xy[2];
                // The position is the first two floats of a vertex. The buffer is raw bytes, so
                // they are copied out rather than read through a float pointer.
                std::memcpy(xy, d.vertices.data() + at, sizeof xy);
                b.left = std::min(b.left, xy[0]), b.right = std::max(b.right, xy[0]);
                b.top = std::min(b.top, xy[1]), b.bottom = std::max(b.bottom, xy[1]);
                ++b.vertices;
            }
        }
        // Forgetting the draws is what makes the next call measure only what came after this one.
        // Tests also call this just to throw earlier drawing away.
        fake->draws.clear();
        return b;
    }
};

// A null value or one without text gives an empty string, so a wrong type shows up as a failed
// comparison and not as a crash.
std::string Text(const RValue* v) { return v != nullptr && RValue_GetStringText(v) ? RValue_GetStringText(v) : ""; }
std::string TextOf(const RValue& v) { return Text(&v); }

// Draws without a calling instance, so no state carries from one case to the next. In the first
// case frame 15 at 30 a second is 0.5 s; "move" has then slid the root 15, so the left edge is 100
// + 15 - 5 = 110 and the top 100 - 5 = 95.
TEST_F(SkeletonDrawing, DrawSkeletonPosesTheNamedAnimationSkinAndFrame)
{
    struct Case {
        // Values rather than texts, because a case may also pass a number where a name belongs.
        RValue animation, skin;
        double frame;
        float left, top, size;
    };
    // 30 frames to the second without a room; the box is 10 wide round the root at 100,100.
    const Case cases[] = {
        {S("move"), S(""), 15, 110, 95, 10},
        {S("rise"), S(""), 30, 95, 95 - 30, 10},  // y grows down on the screen
        {R(0), R(0), 15, 110, 95, 10},            // no names: the first animation, the default skin
        {S("move"), S("big"), 0, 90, 90, 20},
        {S("fly"), S("nobody"), 15, 110, 95, 10},  // names nothing has change nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame) + " " + std::to_string(c.left));
        const RValue r = Do("draw_skeleton", {R(duo), c.animation, c.skin, R(c.frame), R(100), R(100), R(1), R(1),
                                              R(0), R(0x0000FF), R(0.5)});
        EXPECT_EQ(r.val, -1.0);  // whether it draws or not
        const std::vector<VertexColourTex> v = Drawn();
        // Two triangles for the one box. The bounding box and the empty slot add no vertices. It
        // is an ASSERT because the edges below mean nothing without vertices.
        ASSERT_EQ(v.size(), 6u);
        Box b;
        for (const VertexColourTex& p : v) {
            b.left = std::min(b.left, p.x), b.right = std::max(b.right, p.x);
            b.top = std::min(b.top, p.y), b.bottom = std::max(b.bottom, p.y);
            // The colour argument keeps red in its low byte and the vertex keeps it above green
            // and blue, so 0x0000FF comes out as FF0000. Alpha 0.5 is 127.5 of 255, cut down to
            // 0x7F.
            EXPECT_EQ(p.colour, 0x7FFF0000u);
        }
        EXPECT_NEAR(b.left, c.left, 1e-3);
        EXPECT_NEAR(b.top, c.top, 1e-3);
        EXPECT_NEAR(b.right - b.left, c.size, 1e-3);
    }
    // A sprite that is no skeleton, or none at all: -1 and nothing drawn.
    for (double sprite : {double(plain), 99.0}) {
        EXPECT_EQ(Do("draw_skeleton", {R(sprite), S("move"), S(""), R(0), R(100), R(100), R(1), R(1), R(0),
                                       R(0xFFFFFF), R(1)})
                      .val,
                  -1.0);
        EXPECT_EQ(DrawnBox().vertices, 0u);
    }
}

// When the caller's sprite is the one drawn, the call works on the caller's own skeleton: it shows
// that skeleton's attachment and leaves the named animation playing on it. When the sprites
// differ, the caller is left out of it.
TEST_F(SkeletonDrawing, DrawSkeletonUsesTheCallersOwnSkeletonOfThatSprite)
{
    auto* self = new CInstance(100, 100, 100001, -1, false);
    // This match with the sprite passed to draw_skeleton is what makes the call use the instance's
    // skeleton.
    self->sprite_index = duo;
    Do("skeleton_attachment_set", {S("box"), R(plain)}, self);  // an 8 x 4 own attachment
    Do("draw_skeleton", {R(duo), S("rise"), S(""), R(0), R(100), R(100), R(1), R(1), R(0), R(0xFFFFFF), R(1)}, self);
    Box b = DrawnBox();
    // The skin's box would be 10 wide, so 8 can only come from the plain sprite.
    EXPECT_NEAR(b.right - b.left, 8, 1e-3);  // its own attachment shows
    EXPECT_EQ(TextOf(Do("skeleton_animation_get", {}, self)), "rise");
    // Frames drawn one after another carry its animation on.
    Do("draw_skeleton", {R(duo), S("rise"), S(""), R(30), R(100), R(100), R(1), R(1), R(0), R(0xFFFFFF), R(1)}, self);
    b = DrawnBox();
    // Frame 30 is one second of "rise", 30 up. The attachment's middle lies 2 above the root and
    // half its height is 2 more, so the top is 66.
    EXPECT_NEAR(b.top, 100 - 30 - 2 - 2, 1e-3);  // centred 2 above the root
    // Empty names keep what it plays and wears, its own attachment with them.
    Do("skeleton_skin_set", {S("big"), R(0)}, self);
    // Put on after the skin, so that the own attachment is the last thing given to the slot before
    // the draw with empty names.
    Do("skeleton_attachment_set", {S("box"), R(plain)}, self);
    Do("draw_skeleton", {R(duo), S(""), S(""), R(45), R(100), R(100), R(1), R(1), R(0), R(0xFFFFFF), R(1)}, self);
    b = DrawnBox();
    EXPECT_NEAR(b.right - b.left, 8, 1e-3);
    // Frame 45 is 1.5 s, so 45 up, and the same 4 as before: 51. This holds only if "rise" went on
    // playing under the empty name.
    EXPECT_NEAR(b.top, 100 - 45 - 2 - 2, 1e-3);
    EXPECT_EQ(TextOf(Do("skeleton_animation_get", {}, self)), "rise");
    EXPECT_EQ(TextOf(Do("skeleton_skin_get", {R(0), R(0)}, self)), "big");
    // An instance of another sprite lends nothing: the drawn skeleton is made for the call.
    self->sprite_index = plain;
    Do("draw_skeleton", {R(duo), S(""), S(""), R(0), R(100), R(100), R(1), R(1), R(0), R(0xFFFFFF), R(1)}, self);
    b = DrawnBox();
    // The width of the default skin's box: neither the 8 of the own attachment nor the 20 of "big"
    // has leaked into the call.
    EXPECT_NEAR(b.right - b.left, 10, 1e-3);
    EXPECT_EQ(self->skeleton, nullptr);
    delete self;
}

// Seconds are turned into a frame before posing. At 30 frames a second 1.5 s is frame 45, and
// "rise" climbs one unit a frame, so the top is 95 - 45 = 50.
TEST_F(SkeletonDrawing, DrawSkeletonTimeTakesSecondsIntoTheAnimation)
{
    struct Case {
        const char* animation;
        double time;
        float left, top;
    };
    // In the last case 0.25 s is 7.5 frames, rounded to 8; "move" slides one unit a frame, so the
    // left edge is 103 and not 102.5.
    const Case cases[] = {
        {"move", 0.5, 110, 95},
        {"move", 1.0, 95, 95},       // the end of a loop is its start
        {"rise", 1.5, 95, 95 - 45},  // frame 45 of 60
        {"", 0.25, 95 + 8, 95},      // the first animation, at a whole frame (7.5 rounds up)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.animation) + " " + std::to_string(c.time));
        EXPECT_EQ(Do("draw_skeleton_time", {R(duo), S(c.animation), S(""), R(c.time), R(100), R(100), R(1), R(1),
                                            R(0), R(0xFFFFFF), R(1)})
                      .val,
                  -1.0);
        const Box b = DrawnBox();
        ASSERT_EQ(b.vertices, 6u);
        EXPECT_NEAR(b.left, c.left, 1e-3);
        EXPECT_NEAR(b.top, c.top, 1e-3);
    }
}

// The same frame 15 that stood for half a second at 30 a second is a quarter of one at 60. "move"
// covers 30 in a second, so the root has gone 7.5 and not 15.
TEST_F(SkeletonDrawing, SecondGenerationDataCountFramesAtTheGamesRate)
{
    Header_Settings().second_generation = true;
    GameTimingSource.SetFPS(60);
    Do("draw_skeleton", {R(duo), S("move"), S(""), R(15), R(100), R(100), R(1), R(1), R(0), R(0xFFFFFF), R(1)});
    const Box b = DrawnBox();
    EXPECT_NEAR(b.left, 95 + 7.5, 1e-3);  // a quarter of a second
    // The timing source outlives the test, so the rate is put back for those that follow.
    GameTimingSource.SetFPS(0);
}

// At 30 frames a second, 1e9 seconds would be 3e10 frames and 4e7 seconds 1.2e9. Both lie above 1
// << 30 (1073741824), the most the test accepts, so the count has to be capped and not just
// converted.
TEST_F(SkeletonDrawing, AnimationsKeyedAtHugeOrInfiniteTimesCountFramesThatFitAnInt)
{
    // Keys as late as the reader takes: more frames at the game's rate than
    // an int holds.
    const char* const times[] = {"1e9", "4e7"};
    for (const char* time : times) {
        SCOPED_TRACE(time);
        std::string json = kDuoJson;
        const std::string key = "{\"time\":2,\"y\":60}";
        // The last key of "rise" is found by its exact text. The assert below stops the test if
        // kDuoJson is reworded and the key no longer matches.
        const size_t at = json.find(key);
        ASSERT_NE(at, std::string::npos);
        json.replace(at, key.size(), std::string("{\"time\":") + time + ",\"y\":60}");
        // Each pass writes over the files of "far" and then adds a new sprite from them.
        AddSkeleton("far", json);
        const int far = Sprite_Add("far.json", 1, false, false, false, 0, 0);
        ASSERT_GE(far, 0);
        auto* self = new CInstance(100, 100, 100002, -1, false);
        self->sprite_index = far;
        // Drawn with self as the caller, so that its own skeleton plays "rise" and the frame can
        // be asked for afterwards.
        Do("draw_skeleton", {R(far), S("rise"), S(""), R(5), R(100), R(100), R(1), R(1), R(0), R(0xFFFFFF), R(1)},
           self);
        const double frames = Do("skeleton_animation_get_frames", {S("rise")}, self).val;
        EXPECT_GT(frames, 1e6);
        EXPECT_LE(frames, double(1 << 30));
        const double frame = Do("skeleton_animation_get_frame", {R(0)}, self).val;
        EXPECT_TRUE(frame >= 0 && frame < frames) << frame;  // floats this far out are coarse
        // Seconds into it land on a frame too.
        Do("draw_skeleton_time", {R(far), S("rise"), S(""), R(1), R(100), R(100), R(1), R(1), R(0), R(0xFFFFFF), R(1)},
           self);
        EXPECT_GT(DrawnBox().vertices, 0u);
        delete self;
    }
}

// The corners of "hit" lie 10 from the root on each side. Frame 15 of "move" puts the root at 115,
// 100, so the bounds run from 105 to 125 across and from 90 to 110 down.
TEST_F(SkeletonDrawing, DrawSkeletonCollisionDrawsTheBoundsAsPosed)
{
    EXPECT_EQ(Do("draw_skeleton_collision", {R(duo), S("move"), R(15), R(100), R(100), R(1), R(1), R(0), R(0)}).val,
              -1.0);
    const Box b = DrawnBox();
    EXPECT_GT(b.vertices, 0u);
    // Lines cover the pixels right of and below their ends.
    EXPECT_NEAR(b.left, 105, 1.01);
    // A difference of two edges, so the shift of the lines cancels out and the tight tolerance
    // holds here.
    EXPECT_NEAR(b.right - b.left, 20, 1e-3);
    EXPECT_NEAR(b.top, 90, 1.01);
    EXPECT_NEAR(b.bottom - b.top, 20, 1e-3);
    EXPECT_EQ(Do("draw_skeleton_collision", {R(plain), S("move"), R(15), R(100), R(100), R(1), R(1), R(0), R(0)}).val,
              -1.0);
    EXPECT_EQ(DrawnBox().vertices, 0u);
}

// Each built-in adds to a list the caller made. The names come back in the order of the JSON, and
// the slot data as one map per slot.
TEST_F(SkeletonDrawing, TheListsHoldItsAnimationsSkinsAndSlots)
{
    const int list = int(DS_List_CreateNew());
    auto texts = [&] {
        std::vector<std::string> out;
        CDS_List* l = DS_List_Get(list);
        for (int i = 0; i < l->Size(); ++i) out.push_back(Text(l->GetElement(i)));
        // Emptied after each reading, so the next built-in is judged by what it adds alone.
        DS_List_Clear(list);
        return out;
    };
    EXPECT_EQ(Do("skeleton_animation_list", {R(duo), R(list)}).val, -1.0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"move", "rise"}));
    EXPECT_EQ(Do("skeleton_skin_list", {R(duo), R(list)}).val, -1.0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"default", "big"}));

    EXPECT_EQ(Do("skeleton_slot_data", {R(duo), R(list)}).val, -1.0);
    CDS_List* l = DS_List_Get(list);
    // Must hold before the loop below takes elements 0 to 2.
    ASSERT_EQ(l->Size(), 3);
    // Gives "(missing)" when the map or the key is not there, which cannot be mistaken for the
    // "(none)" the built-in stores for a slot without an attachment.
    auto field = [](int map, const char* key) {
        CDS_Map* m = DS_Map_Get(map);
        RValue k = S(key);
        const MapEntry* e = m != nullptr ? m->Find(&k) : nullptr;
        // The key was made only for the search and is freed here, found or not.
        RValue_Free(&k);
        return e != nullptr ? Text(&e->value) : "(missing)";
    };
    const char* want[3][3] = {{"box", "root", "box"}, {"hit", "root", "hit"}, {"empty", "arm", "(none)"}};
    for (int i = 0; i < 3; ++i) {
        // The list holds the map's id as a number, not the map itself.
        const int map = int(RValue_AsReal(l->GetElement(i)));
        EXPECT_EQ(field(map, "name"), want[i][0]);
        EXPECT_EQ(field(map, "bone"), want[i][1]);
        EXPECT_EQ(field(map, "attachment"), want[i][2]);
    }
    EXPECT_TRUE(g_drawing_reports.empty());
}

// The built-in finds the other instance by id and draws its skeleton elsewhere, with names, frame
// and place of the call's own. The checks at the end make sure the other still plays and wears
// what it did.
TEST_F(SkeletonDrawing, AnotherInstancesSkeletonIsDrawnAsACopy)
{
    auto* other = new CInstance(50, 50, 100002, -1, false);
    // Makes the instance findable by its id. It has to leave the map again before it is deleted,
    // or the map would keep a dangling pointer.
    Instance_MapInsert(other);
    other->sprite_index = duo;
    Do("skeleton_animation_set", {S("move")}, other);
    Do("skeleton_skin_set", {S("big"), R(0)}, other);
    other->image_index = 15;
    InstanceSkeleton_DrawInstance(other);
    // Throws away the other's own drawing, so the next look measures the copy alone.
    DrawnBox();
    // Its own attachment comes along on the slot that shows it, under the skin asked for.
    Do("skeleton_attachment_set", {S("box"), R(plain)}, other);
    EXPECT_EQ(Do("draw_skeleton_instance", {R(other->id), S(""), S(""), R(15), R(200), R(100), R(1), R(1), R(0),
                                            R(0xFFFFFF), R(1)})
                  .val,
              -1.0);
    Box b = DrawnBox();
    ASSERT_EQ(b.vertices, 6u);
    EXPECT_NEAR(b.right - b.left, 8, 1e-3);
    // Frame 15 of "move" puts the root at 215. The middle of the 8 wide picture is 4 right of it,
    // so its left edge falls on the root.
    EXPECT_NEAR(b.left, 200 + 15, 1e-3);  // centred at its origin's x (4) from the root
    // Without its own attachment, what its skin shows.
    Do("skeleton_attachment_set", {S("box"), S("box")}, other);
    Do("draw_skeleton_instance", {R(other->id), S("move"), S("big"), R(15), R(200), R(100), R(1), R(1), R(0),
                                  R(0xFFFFFF), R(1)});
    b = DrawnBox();
    EXPECT_NEAR(b.right - b.left, 20, 1e-3);
    EXPECT_NEAR(b.left, 200 + 15 - 10, 1e-3);
    // The other's own state is untouched.
    EXPECT_EQ(TextOf(Do("skeleton_animation_get", {}, other)), "move");
    EXPECT_EQ(TextOf(Do("skeleton_skin_get", {R(0), R(0)}, other)), "big");

    // An instance of a plain sprite is passed over without a word.
    log.lines.clear();
    other->sprite_index = plain;
    Do("draw_skeleton_instance", {R(other->id), S(""), S(""), R(0), R(0), R(0), R(1), R(1), R(0), R(0), R(1)});
    EXPECT_EQ(DrawnBox().vertices, 0u);
    // The text after << is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    Instance_MapRemove(other);
    delete other;
}

// A sprite can be of the skeleton kind and still have nothing to draw. Each built-in must then
// return -1, draw nothing and leave the list as it was; only draw_skeleton_instance is expected to
// log a line.
TEST_F(SkeletonDrawing, ASkeletonSpriteWhoseDataDidNotReadDrawsAndFillsNothing)
{
    auto* sprite = new CSprite;
    sprite->kind = kSpriteSkeleton;
    // The largest int, so code that trusted the count or added to it would go wrong here.
    sprite->frame_count = 2147483647;
    sprite->skeleton = new CSpriteSkeleton;  // texts that never read
    const int broken = Sprite_Append(sprite, "spr_broken");
    auto* other = new CInstance(50, 50, 100003, -1, false);
    Instance_MapInsert(other);
    other->sprite_index = broken;
    log.lines.clear();
    // The animation and skin are passed as the number 0, not as names. The two 1s in the middle
    // are the scales and the last is the alpha.
    const std::vector<double> args = {double(other->id), 0, 0, 0, 0, 0, 1, 1, 0, 0, 1};
    std::vector<RValue> values;
    for (double d : args) values.push_back(R(d));
    EXPECT_EQ(Do("draw_skeleton_instance", values).val, -1.0);
    // Unlike an instance of a plain sprite, which is passed over silently, this one is reported,
    // with its id in the text.
    EXPECT_TRUE(log.Has("skeleton_draw_instance: specified instance 100003 does not have skeleton data\n"));
    EXPECT_EQ(Do("draw_skeleton", {R(broken), S("move"), S(""), R(0), R(100), R(100), R(1), R(1), R(0), R(0), R(1)})
                  .val,
              -1.0);
    EXPECT_EQ(Do("draw_skeleton_time", {R(broken), S(""), S(""), R(0), R(100), R(100), R(1), R(1), R(0), R(0), R(1)})
                  .val,
              -1.0);
    EXPECT_EQ(Do("draw_skeleton_collision", {R(broken), S(""), R(0), R(100), R(100), R(1), R(1), R(0), R(0)}).val,
              -1.0);
    EXPECT_EQ(DrawnBox().vertices, 0u);
    const int list = int(DS_List_CreateNew());
    for (const char* name : {"skeleton_animation_list", "skeleton_skin_list", "skeleton_slot_data"})
        EXPECT_EQ(Do(name, {R(broken), R(list)}).val, -1.0) << name;
    EXPECT_EQ(DS_List_Get(list)->Size(), 0);
    EXPECT_TRUE(g_drawing_reports.empty()) << g_drawing_reports.front();
    Instance_MapRemove(other);
    delete other;
}

// Five slots: normal, additive, multiply, screen, normal. The last one shows that the game's blend
// is back in force after the special ones, still within the same draw.
TEST_F(SkeletonDrawing, EachSlotDrawsUnderItsBlendAndTheGamesComesBack)
{
    AddSkeleton("blends", R"({"bones":[{"name":"root"}],
"slots":[{"name":"a","bone":"root","attachment":"box"},{"name":"b","bone":"root","attachment":"box","blend":"additive"},
  {"name":"c","bone":"root","attachment":"box","blend":"multiply"},{"name":"d","bone":"root","attachment":"box","blend":"screen"},
  {"name":"e","bone":"root","attachment":"box"}],
"skins":{"default":{"a":{"box":{"width":10,"height":10}},"b":{"box":{"width":10,"height":10}},
  "c":{"box":{"width":10,"height":10}},"d":{"box":{"width":10,"height":10}},"e":{"box":{"width":10,"height":10}}}}})");
    const int blends = Sprite_Add("blends.json", 1, false, false, false, 0, 0);
    ASSERT_GE(blends, 0);
    // The game's own blend, which normal slots keep.
    GR_Draw_SetBlendModeExt(BLEND_SRCCOLOR, BLEND_DESTALPHA);
    // Lets the game's blend reach the device before the log is cleared, so that the log holds only
    // the changes the skeleton makes.
    GraphicsFlush();
    fake->ClearLog();
    Sprite_Get(blends)->Draw(0, 100, 100, 1, 1, 0, 0xFFFFFF, 1);
    GraphicsFlush();
    // Starts from the game's pair, since a state that is already set need not appear in the log.
    uint64_t source = BLEND_SRCCOLOR, destination = BLEND_DESTALPHA;
    std::vector<std::pair<uint64_t, uint64_t>> drawn;
    for (const FakeCall& c : fake->calls) {
        // Replays the log: each state change updates the running pair, and each draw call notes
        // the pair in force at that moment. The rfind at position 0 tests for a prefix, so longer
        // names of the draw call count too.
        if (c.op == "SetRenderState" && c.a == RS_SRCBLEND) source = c.b;
        if (c.op == "SetRenderState" && c.a == RS_DESTBLEND) destination = c.b;
        if (c.op.rfind("DrawPrimitive", 0) == 0) drawn.emplace_back(source, destination);
    }
    const std::vector<std::pair<uint64_t, uint64_t>> want = {
        {BLEND_SRCCOLOR, BLEND_DESTALPHA}, {BLEND_SRCALPHA, BLEND_ONE},      {BLEND_DESTCOLOR, BLEND_INVSRCALPHA},
        {BLEND_ONE, BLEND_INVSRCCOLOR},   {BLEND_SRCCOLOR, BLEND_DESTALPHA},
    };
    EXPECT_EQ(drawn, want);
    // One factor of the colour pair and one of the alpha pair, to see that both were put back.
    EXPECT_EQ(GPUState::GetRenderState(GPU_SRCBLEND), uint32_t(BLEND_SRCCOLOR));
    EXPECT_EQ(GPUState::GetRenderState(GPU_DESTBLENDALPHA), uint32_t(BLEND_DESTALPHA));
}

}  // namespace

namespace {

// Slots in draw order over a premultiplied page ("pm") and a straight one
// ("st"); slot a is tinted, d on the straight page is tinted the same way.
const char kPagesJson[] = R"({"bones":[{"name":"root"}],
"slots":[{"name":"a","bone":"root","attachment":"pm","color":"ff8040ff"},
  {"name":"b","bone":"root","attachment":"pm","blend":"additive"},
  {"name":"c","bone":"root","attachment":"pm","blend":"multiply"},
  {"name":"d","bone":"root","attachment":"pm","blend":"screen"},
  {"name":"e","bone":"root","attachment":"st","color":"ff8040ff"},
  {"name":"f","bone":"root","attachment":"st","blend":"additive"},
  {"name":"g","bone":"root","attachment":"pm"}],
"skins":{"default":{"a":{"pm":{"width":4,"height":4}},"b":{"pm":{"width":4,"height":4}},
  "c":{"pm":{"width":4,"height":4}},"d":{"pm":{"width":4,"height":4}},"e":{"st":{"width":4,"height":4}},
  "f":{"st":{"width":4,"height":4}},"g":{"pm":{"width":4,"height":4}}}}})";
// The blank line ends the first page. The pma flag belongs to a page, so slots of one skeleton can
// need different factors and tints.
const char kPagesAtlas[] = "pm.png\nsize: 4,4\npma: true\npm\n  xy: 0, 0\n  size: 4, 4\n\n"
                           "st.png\nsize: 4,4\npma: false\nst\n  xy: 0, 0\n  size: 4, 4\n";

// A premultiplied page has its colours already scaled by alpha, so a source factor of SRCALPHA
// would scale them twice; ONE takes its place. Slots on the straight page keep the usual factors.
// Tints follow the same split.
TEST_F(SkeletonDrawing, PremultipliedPagesDrawWithTheirOwnFactorsAndPremultipliedTints)
{
    // The 1 taken off leaves out the closing zero byte of the text.
    folder.Write("pages.json", Bytes(kPagesJson, kPagesJson + sizeof kPagesJson - 1));
    folder.Write("pages.atlas", Bytes(kPagesAtlas, kPagesAtlas + sizeof kPagesAtlas - 1));
    folder.Write("pm.png", SolidPNG(4, 4, 0x80808080u));
    folder.Write("st.png", SolidPNG(4, 4, 0xFFFFFF80u));
    const int pages = Sprite_Add("pages.json", 1, false, false, false, 0, 0);
    ASSERT_GE(pages, 0);
    using Blend = std::pair<uint64_t, uint64_t>;
    struct Case {
        const char* what;
        uint32_t game_source, game_destination;
        std::vector<Blend> want;  // per slot a..g
    };
    // In the first case slots a and g trade the game's SRCALPHA for ONE. In the second the game's
    // source factor is SRCCOLOR, so there is nothing to trade and they keep the game's pair. Slots
    // b to d and f have blends of their own, the same in both cases.
    const Case cases[] = {
        {"under the game's normal blend",
         BLEND_SRCALPHA,
         BLEND_INVSRCALPHA,
         {{BLEND_ONE, BLEND_INVSRCALPHA},
          {BLEND_ONE, BLEND_ONE},
          {BLEND_DESTCOLOR, BLEND_INVSRCALPHA},
          {BLEND_ONE, BLEND_INVSRCCOLOR},
          {BLEND_SRCALPHA, BLEND_INVSRCALPHA},
          {BLEND_SRCALPHA, BLEND_ONE},
          {BLEND_ONE, BLEND_INVSRCALPHA}}},
        {"under a game's blend that does not scale by the source's alpha",
         BLEND_SRCCOLOR,
         BLEND_DESTALPHA,
         {{BLEND_SRCCOLOR, BLEND_DESTALPHA},
          {BLEND_ONE, BLEND_ONE},
          {BLEND_DESTCOLOR, BLEND_INVSRCALPHA},
          {BLEND_ONE, BLEND_INVSRCCOLOR},
          {BLEND_SRCCOLOR, BLEND_DESTALPHA},
          {BLEND_SRCALPHA, BLEND_ONE},
          {BLEND_SRCCOLOR, BLEND_DESTALPHA}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GR_Draw_SetBlendModeExt(int(c.game_source), int(c.game_destination));
        GraphicsFlush();
        fake->ClearLog();
        fake->draws.clear();
        Sprite_Get(pages)->Draw(0, 100, 100, 1, 1, 0, 0xFFFFFF, 0.5f);
        GraphicsFlush();
        uint64_t source = c.game_source, destination = c.game_destination;
        std::vector<Blend> drawn;
        for (const FakeCall& call : fake->calls) {
            if (call.op == "SetRenderState" && call.a == RS_SRCBLEND) source = call.b;
            if (call.op == "SetRenderState" && call.a == RS_DESTBLEND) destination = call.b;
            if (call.op.rfind("DrawPrimitive", 0) == 0) drawn.emplace_back(source, destination);
        }
        EXPECT_EQ(drawn, c.want);
        // The game's blend comes back, alpha factors included.
        EXPECT_EQ(GPUState::GetRenderState(GPU_SRCBLEND), c.game_source);
        EXPECT_EQ(GPUState::GetRenderState(GPU_SRCBLENDALPHA), c.game_source);
        EXPECT_EQ(GPUState::GetRenderState(GPU_DESTBLENDALPHA), c.game_destination);
        // Slot a's tint at half alpha: premultiplied on its page, straight on e's.
        ASSERT_EQ(fake->draws.size(), c.want.size());
        auto colour = [&](size_t slot) {
            uint32_t argb = 0;
            // The colour sits behind the three floats of the position; the first vertex stands for
            // the slot.
            std::memcpy(&argb, fake->draws[slot].vertices.data() + 3 * sizeof(float), sizeof argb);
            return argb;
        };
        // Each channel within one step of the hand-computed byte.
        auto near = [](uint32_t got, uint32_t want) {
            // Compares byte by byte, so a difference in one channel cannot carry into its
            // neighbour.
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > 1) return false;
            return true;
        };
        // The tint ff8040 at alpha 0x7F, each channel halved: FF to 7F, 80 to 40, 40 to 20.
        EXPECT_PRED2(near, colour(0), 0x7F7F4020u) << std::hex << colour(0);
        // The same tint on the straight page: only the alpha is halved, the colour stays ff8040.
        EXPECT_PRED2(near, colour(4), 0x7FFF8040u) << std::hex << colour(4);
        // An untinted slot on the premultiplied page: white at half alpha gives 7F in all four
        // bytes.
        EXPECT_PRED2(near, colour(1), 0x7F7F7F7Fu) << std::hex << colour(1);
    }
}

// Attachments made at run time from a sprite are straight whatever the page
// of the slot they take: the slot draws under the game's blend with a
// straight tint, beside the premultiplied page's slots, and so does a copy.
TEST_F(SkeletonDrawing, OwnAttachmentsOnAPremultipliedSkeletonStayStraight)
{
    folder.Write("pages.json", Bytes(kPagesJson, kPagesJson + sizeof kPagesJson - 1));
    folder.Write("pages.atlas", Bytes(kPagesAtlas, kPagesAtlas + sizeof kPagesAtlas - 1));
    folder.Write("pm.png", SolidPNG(4, 4, 0x80808080u));
    folder.Write("st.png", SolidPNG(4, 4, 0xFFFFFF80u));
    const int pages = Sprite_Add("pages.json", 1, false, false, false, 0, 0);
    ASSERT_GE(pages, 0);
    std::unique_ptr<CInstanceSkeleton> own = InstanceSkeleton_Create(*Sprite_Get(pages)->skeleton);
    ASSERT_NE(own, nullptr);
    // Made from frame 0 of the plain sprite, with that sprite's own origin 4, 2.
    ASSERT_TRUE(InstanceSkeleton_CreateAttachmentFromSprite(*own, "mine", plain, 0, 4, 2, 1, 1, 0));
    // Slot a (tinted) and g (last) of the premultiplied page take it.
    InstanceSkeleton_SetAttachment(*own, "a", "mine", true);
    InstanceSkeleton_SetAttachment(*own, "g", "mine", true);
    // Posed before the copy is taken, since both are drawn below without being posed again.
    InstanceSkeleton_Pose(*own, 0, 100, 100, 1, 1, 0);
    std::unique_ptr<CInstanceSkeleton> copy = InstanceSkeleton_Copy(*own);
    ASSERT_NE(copy, nullptr);
    using Blend = std::pair<uint64_t, uint64_t>;
    // Slots a and g now have SRCALPHA where the premultiplied page would give ONE. Slots b to d
    // still carry the premultiplied factors, so the choice has to be made for each attachment and
    // not for the whole skeleton.
    const std::vector<Blend> want = {{BLEND_SRCALPHA, BLEND_INVSRCALPHA}, {BLEND_ONE, BLEND_ONE},
                                     {BLEND_DESTCOLOR, BLEND_INVSRCALPHA}, {BLEND_ONE, BLEND_INVSRCCOLOR},
                                     {BLEND_SRCALPHA, BLEND_INVSRCALPHA}, {BLEND_SRCALPHA, BLEND_ONE},
                                     {BLEND_SRCALPHA, BLEND_INVSRCALPHA}};
    for (CInstanceSkeleton* s : {own.get(), copy.get()}) {
        SCOPED_TRACE(s == own.get() ? "the skeleton" : "its copy");
        // Set again for each of the two, so the copy starts from the same blend as the skeleton;
        // the running pair below begins with its factors.
        GR_Draw_SetBlendMode(0);
        GraphicsFlush();
        fake->ClearLog();
        fake->draws.clear();
        InstanceSkeleton_Draw(*s, 0xFFFFFF, 0.5f);
        GraphicsFlush();
        uint64_t source = BLEND_SRCALPHA, destination = BLEND_INVSRCALPHA;
        std::vector<Blend> drawn;
        for (const FakeCall& call : fake->calls) {
            if (call.op == "SetRenderState" && call.a == RS_SRCBLEND) source = call.b;
            if (call.op == "SetRenderState" && call.a == RS_DESTBLEND) destination = call.b;
            if (call.op.rfind("DrawPrimitive", 0) == 0) drawn.emplace_back(source, destination);
        }
        EXPECT_EQ(drawn, want);
        ASSERT_EQ(fake->draws.size(), want.size());
        // Slot a's tint at half alpha, straight: as slot e's on the straight page.
        uint32_t a = 0, e = 0;
        std::memcpy(&a, fake->draws[0].vertices.data() + 3 * sizeof(float), sizeof a);
        std::memcpy(&e, fake->draws[4].vertices.data() + 3 * sizeof(float), sizeof e);
        // Slots a and e have the same tint in the JSON. A premultiplied tint on a would be near
        // 7F7F4020 against 7FFF8040 on e, so equality shows that a is straight.
        EXPECT_EQ(a, e) << std::hex << a;
        EXPECT_EQ(GPUState::GetRenderState(GPU_SRCBLEND), uint32_t(BLEND_SRCALPHA));
    }
}

}  // namespace
