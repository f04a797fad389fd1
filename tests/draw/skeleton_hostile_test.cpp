// Skeleton sprites attacked as a careless or hostile game would: every
// skeleton built-in given every wrong kind of argument on instances with and
// without a skeleton, and skeleton files whose texts or pages lie, each
// loaded through sprite_add.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "../support/builtin_call.h"
#include "../support/error_sink.h"
#include "core/system/console.h"
#include "core/values/rvalue_array.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/sprites/instance_skeleton.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_runtime.h"
#include "draw/sprites/sprite_skeleton.h"
#include "draw/skeleton/atlas.h"
#include "gfx/textures/texture.h"
#include "runner/base/runner_hooks.h"
#include "runner/instances/instance.h"
#include "script/builtins/builtin_registry.h"
#include "manifest.h"
#include "text_support.h"

namespace {

// Two animations, two skins, a region, a bounding box and an arm bone.
const char kHostJson[] = R"({"skeleton":{"width":20,"height":20},
"bones":[{"name":"root"},{"name":"arm","parent":"root","x":5}],
"slots":[{"name":"box","bone":"root","attachment":"box"},{"name":"hit","bone":"arm","attachment":"hit"}],
"skins":{"default":{"box":{"box":{"width":10,"height":10}},
  "hit":{"hit":{"type":"boundingbox","vertexCount":4,"vertices":[-10,-10,10,-10,10,10,-10,10]}}},
  "big":{"box":{"box":{"width":20,"height":20}}}},
"events":{"step":{}},
"animations":{"move":{"bones":{"root":{"translate":[{"time":0,"x":0},{"time":1,"x":30}]}},
  "events":[{"time":0.5,"name":"step"}]},
  "rise":{"bones":{"arm":{"rotate":[{"time":0,"angle":0},{"time":2,"angle":270}]}}}}})";
// The atlas names one 16 by 16 page, and its single region "box" covers the whole of it. The page
// name must match the image AddHost writes, or the sprite loads without its texture.
const char kHostAtlas[] = "page.png\nsize: 16,16\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                          "box\n  rotate: false\n  xy: 0, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n"
                          "  index: -1\n";

// Kept outside the fixture because the sink is a plain function with no fixture to reach. SetUp
// empties it, so one test's reports do not carry over into the next.
std::vector<std::string> g_hostile_reports;
void SinkHostileReport(const char* text, bool) { g_hostile_reports.emplace_back(text); }

// Points both consoles at a log the tests can search, registers the graphics built-ins, and hooks
// up the freeing of instance skeletons. Tests write their files into the folder, add them as
// sprites, then judge the outcome by the log, the vertices that reached the fake device and the
// number of live textures.
class SkeletonHostile : public DrawTest {
protected:
    GameFolder folder;
    LinesConsole log;
    tagIConsole* saved = nullptr;
    tagIConsole* saved_debug = nullptr;

    // The base fixture comes up first and goes down last. The consoles are saved before they are
    // replaced, since TearDown has only these two members to restore them from.
    void SetUp() override
    {
        DrawTest::SetUp();
        saved = ErrorConsole;
        saved_debug = DebugConsole;
        ErrorConsole = DebugConsole = &log;
        g_hostile_reports.clear();
        error_sink::Install(SinkHostileReport);
        // The built-in table is emptied before registering, so the lookups by name find what this
        // fixture put there and not what an earlier test left behind.
        Builtin_FreeAll();
        Graphics_RegisterFunctions();
        Runner_Hooks().skeleton_free = InstanceSkeleton_Free;
    }
    void TearDown() override
    {
        Runner_Hooks().skeleton_free = nullptr;
        Builtin_FreeAll();
        DS_DestroyAll();
        // The log is a member of the fixture and dies with it, so the global console pointers must
        // stop pointing at it before the test object goes away.
        ErrorConsole = saved;
        DebugConsole = saved_debug;
        DrawTest::TearDown();
    }

    // Copies by the string's length and not up to a terminator, so an embedded NUL reaches the
    // file. The test of page spellings depends on that.
    void WriteText(const std::string& name, const std::string& text) const
    {
        folder.Write(name, Bytes(text.begin(), text.end()));
    }
    // Gives the index from Sprite_Add, which callers check for being at least 0. The base name
    // changes only the JSON and atlas names: each host shares page.png, and a second call rewrites
    // it with the same pixels.
    int AddHost(const std::string& base = "host")
    {
        WriteText(base + ".json", kHostJson);
        WriteText(base + ".atlas", kHostAtlas);
        folder.Write("page.png", SolidPNG(16, 16, 0xFFFFFFFFu));
        return Sprite_Add((base + ".json").c_str(), 1, false, false, false, 0, 0);
    }
    // Looks for a substring in the lines logged since the log was last cleared, so a test that
    // loads several files has to clear it between them to know which one complained.
    bool Reported(const char* part) const
    {
        for (const std::string& l : log.lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // Every vertex drawn since the last look: how many, and whether all are finite.
    size_t DrawnVertices(bool* finite)
    {
        // Vertices may still be waiting in a batch. Without the flush they would be missed here
        // and counted by the next look instead.
        GraphicsFlush();
        size_t n = 0;
        *finite = true;
        for (const FakeDraw& d : fake->draws) {
            // A stride too short for two floats has no x and y to read. Skipping it also keeps a
            // stride of 0 from looping forever below.
            if (d.stride < 2 * sizeof(float)) continue;
            // Steps by whole vertices and ignores a partial one at the end: with a stride of 24
            // and 150 bytes it reads at 0, 24 and so on to 120, counts 6, and leaves the last 6
            // bytes alone.
            for (size_t at = 0; at + d.stride <= d.vertices.size(); at += d.stride, ++n) {
                float xy[2];
                // Copied out because the bytes are not promised to be aligned for a float.
                std::memcpy(xy, d.vertices.data() + at, sizeof xy);
                *finite = *finite && std::isfinite(xy[0]) && std::isfinite(xy[1]);
            }
        }
        // Forgetting the draws here makes the next count start from zero. When nothing was drawn
        // the answer is 0 and finite stays true.
        fake->ClearLog();
        return n;
    }
};

RValue Text(const char* t)
{
    // Value-initialised, so that RValue_SetString is not handed indeterminate fields.
    RValue v{};
    RValue_SetString(&v, t);
    return v;
}

// The values every argument takes in turn.
enum Wrong { kUndefined, kWord, kArray, kNaN, kInfinity, kMinusInfinity, kHuge, kNegative, kGoneSprite,
             kBitmapSprite, kWrongCount };
// Indexed by Wrong, so the order must match the enum. The size is fixed by kWrongCount: a new kind
// without a name here would leave a null pointer, which the trace text cannot be built from.
const char* const kWrongNames[kWrongCount] = {"undefined", "a text", "an array", "NaN", "+inf", "-inf",
                                              "1e300", "-5", "a deleted sprite", "a bitmap sprite"};

// What the built-in answers: a real, a text, the 4-element box or the polygon array.
enum Answer { kReal, kString, kBox, kPolygon };

// The arguments a built-in is called with when right: 'n' an animation, 'k'
// a skin, 's' a slot, 'A' an attachment, 'b' a bone, 't' a track, 'r' a
// real, 'm' a map, 'l' a list, 'S' the skeleton sprite, 'p' the bitmap
// sprite, 'i' an instance id, 'c' a colour.
struct Row {
    const char* name;
    // One letter for each argument, so the length of the text is also the argument count.
    const char* args;
    // Chooses which checks the result goes through after the call.
    Answer answer;
    double without;  // the real answered without a skeleton (kReal)
};

// The sweep puts each of the 10 wrong values in each argument position. The 8 letters of
// skeleton_attachment_create therefore give 80 calls on one kind of instance and 320 over the four
// kinds.
const Row kRows[] = {
    {"skeleton_animation_set", "n", kReal, 0},
    {"skeleton_animation_set_ext", "nt", kReal, -1},
    {"skeleton_animation_get", "", kString, 0},
    {"skeleton_animation_get_ext", "t", kString, 0},
    {"skeleton_animation_mix", "nnr", kReal, -1},
    {"skeleton_animation_clear", "t", kReal, 0},
    {"skeleton_animation_get_duration", "n", kReal, 0},
    {"skeleton_animation_get_frames", "n", kReal, 0},
    {"skeleton_animation_get_frame", "t", kReal, 0},
    {"skeleton_animation_set_frame", "tr", kReal, 0},
    {"skeleton_skin_set", "kr", kReal, -1},
    {"skeleton_skin_get", "rr", kString, 0},
    {"skeleton_attachment_set", "sA", kReal, -1},
    {"skeleton_attachment_get", "sr", kString, 0},
    {"skeleton_attachment_create", "Aprrrrrr", kReal, -1},
    {"skeleton_collision_draw_set", "r", kReal, -1},
    {"skeleton_bone_data_get", "bm", kReal, -1},
    {"skeleton_bone_data_set", "bm", kReal, -1},
    {"skeleton_bone_state_get", "bm", kReal, -1},
    {"skeleton_bone_state_set", "bm", kReal, -1},
    {"skeleton_get_minmax", "", kBox, 0},
    {"skeleton_get_num_bounds", "", kReal, 0},
    {"skeleton_get_bounds", "r", kPolygon, 0},
    {"draw_skeleton", "Snkrrrrrrca", kReal, -1},
    {"draw_skeleton_time", "Snkrrrrrrca", kReal, -1},
    {"draw_skeleton_collision", "Snrrrrrrc", kReal, -1},
    {"draw_skeleton_instance", "inkrrrrrrca", kReal, -1},
    {"skeleton_animation_list", "Sl", kReal, -1},
    {"skeleton_skin_list", "Sl", kReal, -1},
    {"skeleton_slot_data", "Sl", kReal, -1},
};

}  // namespace

// Walks instance kind, built-in, argument position and wrong value in four nested loops. Each case
// starts from a fresh skeleton, makes one call with a single wrong argument, checks the kind of
// the answer, and then draws the instance twice to see that the call left nothing broken behind.
TEST_F(SkeletonHostile, EveryBuiltinTakesEveryWrongArgumentOnEveryKindOfInstance)
{
    const int host = AddHost();
    ASSERT_GE(host, 0);
    folder.Write("plain.png", SolidPNG(8, 4, 0xFF0000FFu));
    // This sprite has two uses: it is the right value for a 'p' argument, and it is one of the
    // wrong values, being a valid sprite that has no skeleton.
    const int plain = Sprite_Add("plain.png", 1, false, false, false, 4, 2);
    ASSERT_GE(plain, 0);
    // A skeleton sprite added and deleted: its index names nothing.
    const int gone = AddHost("gone");
    ASSERT_GE(gone, 0);
    // The test adds no further sprite after this, so the index is not handed out again and stays a
    // stale one for the whole sweep.
    ASSERT_TRUE(Sprite_Delete(gone));
    const int map = int(DS_Map_CreateNew(16));
    // One entry, so the bone built-ins are given a map with something in it.
    DS_Map_AddReal(map, "x", 3);
    const int list = int(DS_List_CreateNew());

    // A wrong kind of argument is the fetchers' fatal report, which returns here.
    error_sink::AllowFatal wrong_kinds(error_sink::Pattern{"incorrect type"});
    // One instance makes all the calls, changing its sprite from case to case. The other keeps the
    // host sprite throughout and is the target of the 'i' argument.
    auto* self = new CInstance(100, 100, 100001, -1, false);
    auto* other = new CInstance(50, 50, 100002, -1, false);
    other->sprite_index = host;
    // If the target had no skeleton, draw_skeleton_instance would only ever be tried on an
    // instance it has to turn down.
    ASSERT_NE(InstanceSkeleton_Get(other), nullptr);

    // Builds a new value at each use, because the argument list is moved into the call. The letter
    // 'r' has no case of its own and gets 1 from the default.
    auto right = [&](char kind) {
        switch (kind) {
        case 'n': return Text("move");
        case 'k': return Text("big");
        case 's': return Text("box");
        case 'A': return Text("box");
        case 'b': return Text("arm");
        case 't': return RValue_MakeReal(0);
        case 'm': return RValue_MakeReal(map);
        case 'l': return RValue_MakeReal(list);
        case 'S': return RValue_MakeReal(host);
        case 'p': return RValue_MakeReal(plain);
        case 'i': return RValue_MakeReal(other->id);
        case 'c': return RValue_MakeReal(0xFFFFFF);
        default: return RValue_MakeReal(1);
        }
    };
    // Starts as undefined, which is why kUndefined needs no case and falls to the default.
    auto wrong = [&](int kind) {
        RValue v = RValue_MakeUndefined();
        switch (kind) {
        case kWord: v = Text("zz"); break;
        case kArray: Array_CreateResult(&v, 2, 1.0, 2.0); break;
        case kNaN: v = RValue_MakeReal(std::numeric_limits<double>::quiet_NaN()); break;
        case kInfinity: v = RValue_MakeReal(std::numeric_limits<double>::infinity()); break;
        case kMinusInfinity: v = RValue_MakeReal(-std::numeric_limits<double>::infinity()); break;
        // Finite as a double, so a test for infinity lets it through, yet far beyond the range of
        // an int or a float.
        case kHuge: v = RValue_MakeReal(1e300); break;
        case kNegative: v = RValue_MakeReal(-5); break;
        case kGoneSprite: v = RValue_MakeReal(gone); break;
        // Wrong is relative: for a 'p' this is the right value, and for an 'r' it is an ordinary
        // number. Some calls may therefore succeed, and the checks below have to hold whether the
        // call worked or was refused.
        case kBitmapSprite: v = RValue_MakeReal(plain); break;
        default: break;
        }
        return v;
    };

    struct Self {
        const char* what;
        int sprite;
        // States what to expect of the instance and is not worked out from the sprite. It decides
        // between the exact answer of the row and a check of the kind alone, and whether drawing
        // must give vertices.
        bool skeleton;
    };
    const Self selves[] = {
        {"an instance with a skeleton", host, true},
        {"an instance of a bitmap sprite", plain, false},
        {"an instance of a deleted skeleton sprite", gone, false},
        {"an instance without a sprite", -1, false},
    };
    for (const Self& who : selves) {
        for (const Row& row : kRows) {
            const size_t argc = std::strlen(row.args);
            for (size_t at = 0; at < argc; ++at) {
                for (int kind = 0; kind < kWrongCount; ++kind) {
                    // Arguments are numbered from 1 here, so position 0 reads "argument 1" in a
                    // failure message.
                    SCOPED_TRACE(std::string(who.what) + ": " + row.name + " argument " + std::to_string(at + 1) +
                                 " " + kWrongNames[kind]);
                    // Each call on a skeleton as it was first made.
                    InstanceSkeleton_Free(self);
                    self->sprite_index = who.sprite;
                    // The second drawing pass leaves 5 here on an instance with a skeleton, so it
                    // has to be put back before the next case.
                    self->image_index = 0;
                    std::vector<RValue> args;
                    // Only one position is wrong at a time. For "bm" at position 1 the bone is
                    // still "arm" and just the map is replaced, so a failure points at one
                    // argument.
                    for (size_t i = 0; i < argc; ++i) args.push_back(i == at ? wrong(kind) : right(row.args[i]));
                    RValue r = CallBuiltinWith(row.name, self, std::move(args));
                    // These built-ins name their skeleton in the first argument and not through
                    // the calling instance, so their answer is expected to be the same whichever
                    // instance calls.
                    const bool takes_sprite = row.args[0] == 'S' || row.args[0] == 'i';
                    switch (row.answer) {
                    case kReal:
                        // The kind is asserted first, because val means a number only in a real.
                        ASSERT_EQ(r.kind, uint32_t(VALUE_REAL));
                        // With a skeleton the answer depends on the built-in and on the value
                        // passed, so in that case nothing beyond its being a real is asked for.
                        if (takes_sprite || !who.skeleton) {
                            EXPECT_EQ(r.val, row.without);
                        }
                        break;
                    case kString:
                        ASSERT_EQ(r.kind, uint32_t(VALUE_STRING));
                        if (!who.skeleton) {
                            // The answer is still of the string kind but carries no text at all,
                            // which differs from an empty text.
                            EXPECT_EQ(RValue_GetStringText(&r), nullptr);
                        }
                        break;
                    case kBox:
                    case kPolygon:
                        ASSERT_EQ(r.kind, uint32_t(VALUE_ARRAY));
                        for (int i = 0; i < (row.answer == kBox ? 4 : 2); ++i) {
                            const RValue* e = RValue_AsArrayElement(&r, i);
                            ASSERT_NE(e, nullptr);
                            // An element of another kind is let through. Only a number is held to
                            // being finite.
                            if (e->kind == VALUE_REAL) {
                                EXPECT_TRUE(std::isfinite(e->val));
                            }
                        }
                        break;
                    }
                    // A text or array answer owns storage, and the sweep makes thousands of calls.
                    RValue_Free(&r);
                    // Whatever was asked, the skeleton still draws finite
                    // vertices, and again after mixing into another animation
                    // (an emptied slot draws nothing).
                    const bool emptied = std::strcmp(row.name, "skeleton_attachment_set") == 0;
                    // Pass 0 draws the skeleton just as the call left it. Pass 1 switches to
                    // "rise" and moves image_index on, so bad numbers stored by the call can also
                    // surface in the blend between animations.
                    for (int pass = 0; pass < 2; ++pass) {
                        if (pass == 1 && who.skeleton) {
                            RValue set = CallBuiltinWith("skeleton_animation_set", self, {Text("rise")});
                            RValue_Free(&set);
                            self->image_index = 5;
                        }
                        GraphicsFlush();  // what the call itself drew is not looked at
                        fake->ClearLog();
                        InstanceSkeleton_DrawInstance(self);
                        bool finite = false;
                        const size_t drawn = DrawnVertices(&finite);
                        if (!who.skeleton) {
                            EXPECT_EQ(drawn, 0u);
                        } else if (!emptied) {
                            // The box is one quad, drawn as two triangles of three vertices. This
                            // is a minimum and not an exact count, since a call may have added to
                            // what is drawn.
                            EXPECT_GE(drawn, 6u) << "pass " << pass;
                        }
                        // This also holds for an instance without a skeleton, as finite stays true
                        // when there are no vertices.
                        EXPECT_TRUE(finite) << "pass " << pass;
                    }
                }
            }
        }
    }
    InstanceSkeleton_Free(self);
    delete self;
    delete other;
}

namespace {

// A skeleton file set written into the game folder: the JSON and atlas
// beside each other in "sprites/", pages where the atlas says.
struct FileSet {
    const char* what;
    std::string json, atlas;
    bool adds;         // sprite_add answers a sprite
    // For a sprite that is added, null also means its page_error must be empty.
    const char* report;  // part of the "Spine Error" line it gets; null for none
};

// The page name goes in unaltered, and the region text replaces the xy and size lines while the
// page stays 16 by 16. With "xy: 8, 8" and a size of 16 the region would reach 24, past the page's
// edge.
std::string RegionAtlas(const std::string& page, const std::string& region = "xy: 0, 0\n  size: 16, 16")
{
    return page + "\nsize: 16,16\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\nbox\n  rotate: false\n  " +
           region + "\n  orig: 16, 16\n  offset: 0, 0\n  index: -1\n";
}

// Goes through all ids because freed ones leave gaps. Tests compare two counts, since textures of
// other origin may be alive as well.
int LiveTextures()
{
    int n = 0;
    for (int id = 0; id < GR_Texture_Count(); ++id) n += GR_Texture_Exists(id);
    return n;
}

}  // namespace

// Loads each set under the same file names and compares three outcomes: whether a sprite was
// added, what was logged, and what the sprite draws. A faulty JSON or region refuses the sprite
// outright, while a page that cannot be used only costs it the texture.
TEST_F(SkeletonHostile, HostileFileSetsAddNothingOrAnIncompleteSpriteAndSayWhy)
{
    const std::string box = R"({"bones":[{"name":"root"}],"slots":[{"name":"box","bone":"root","attachment":"box"}],
"skins":{"default":{"box":{"box":{"width":10,"height":10}}}}})";
    std::filesystem::create_directories(folder.game / "sprites" / "deep");
    // A real image that decodes, so a page naming it can fail only for where it lies and not
    // because the file is missing or damaged.
    folder.Write("secret.png", SolidPNG(16, 16, 0xFF00FF00u));  // above the sprite's folder
    folder.Write("sprites/page.png", SolidPNG(16, 16, 0xFFFFFFFFu));
    folder.Write("sprites/deep/page.png", SolidPNG(16, 16, 0xFFFFFFFFu));
    // Begins like a PNG but ends after 7 bytes, so the file opens and the decoding fails.
    folder.Write("sprites/broken.png", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
    const std::string absolute = (folder.game / "secret.png").string();
    // The page in "deep" is the counterpart to the refused ones: a folder in the name is allowed
    // as long as the path stays below the sprite's own folder.
    const FileSet sets[] = {
        {"an empty JSON", "", RegionAtlas("page.png"), false, "Spine Error: sprite"},
        {"an empty atlas", box, "", false, "Spine Error: sprite"},
        {"a parent that comes later",
         R"({"bones":[{"name":"root"},{"name":"a","parent":"b"},{"name":"b","parent":"root"}]})",
         RegionAtlas("page.png"), false, "is not defined before it"},
        {"a region outside its page", box, RegionAtlas("page.png", "xy: 8, 8\n  size: 16, 16"), false,
         "lies outside its page"},
        {"a page that is not there", box, RegionAtlas("absent.png"), true, "atlas page absent.png could not be loaded"},
        {"a page image that does not decode", box, RegionAtlas("broken.png"), true,
         "atlas page broken.png could not be loaded"},
        {"a page in a folder below", box, RegionAtlas("deep/page.png"), true, nullptr},
        {"a page above the sprite's folder", box, RegionAtlas("../secret.png"), true,
         "atlas page ../secret.png is outside the sprite's folder"},
        {"a page climbing out through a folder below", box, RegionAtlas("deep/../../secret.png"), true,
         "is outside the sprite's folder"},
        {"a page by its absolute path", box, RegionAtlas(absolute), true, "is outside the sprite's folder"},
        {"a page name longer than any path", box, RegionAtlas(std::string(100000, 'p') + ".png"), true,
         "could not be loaded"},
    };
    for (const FileSet& set : sets) {
        SCOPED_TRACE(set.what);
        // Reported searches the whole log, so a line left by the set before could satisfy this
        // one.
        log.lines.clear();
        WriteText("sprites/set.json", set.json);
        WriteText("sprites/set.atlas", set.atlas);
        const int index = Sprite_Add("sprites/set.json", 1, false, false, false, 0, 0);
        EXPECT_EQ(index >= 0, set.adds);
        if (set.report != nullptr) {
            // The last logged line is shown on failure, guarded because back() on an empty vector
            // is undefined.
            EXPECT_TRUE(Reported(set.report)) << (log.lines.empty() ? "" : log.lines.back());
        } else {
            EXPECT_FALSE(Reported("Spine Error"));
        }
        const CSprite* s = Sprite_Get(index);
        // A refused set has no sprite to look at, and its checks end here.
        if (s == nullptr) continue;
        ASSERT_EQ(s->kind, kSpriteSkeleton);
        ASSERT_TRUE(s->skeleton->IsValid());
        EXPECT_EQ(s->skeleton->page_error.empty(), set.report == nullptr);
        // It draws its box: textured by the page that loaded, by none otherwise.
        fake->ClearLog();
        Sprite_Get(index)->Draw(0, 50, 50, 1, 1, 0, 0xFFFFFF, 1);
        bool finite = false;
        // The shape comes from the JSON and not from the image, so the count is the same 6 with or
        // without a texture.
        EXPECT_EQ(DrawnVertices(&finite), 6u);
        // The next set reuses the file names, and this keeps its sprite from sitting beside an old
        // one.
        Sprite_Delete(index);
    }
}

// Counts live textures before the load, after it and after the delete. The first difference shows
// that the pages share one texture, the second that sharing neither leaks it nor frees something
// else.
TEST_F(SkeletonHostile, AnAtlasNamingOnePageManyTimesMakesOneTexture)
{
    // Each blank line starts a page: a few bytes a page, each naming the
    // same image. Made once, and freed once with the sprite.
    std::string atlas = RegionAtlas("page.png");
    // The text so far ends in a newline, so the leading one here makes the blank line that ends
    // the previous page.
    for (int i = 0; i < 2000; ++i) atlas += "\npage.png\n";
    const std::string json = R"({"bones":[{"name":"root"}],"slots":[{"name":"box","bone":"root","attachment":"box"}],
"skins":{"default":{"box":{"box":{"width":10,"height":10}}}}})";
    WriteText("many.json", json);
    WriteText("many.atlas", atlas);
    folder.Write("page.png", SolidPNG(16, 16, 0xFFFFFFFFu));
    const int before = LiveTextures();
    const int index = Sprite_Add("many.json", 1, false, false, false, 0, 0);
    ASSERT_GE(index, 0);
    EXPECT_EQ(LiveTextures() - before, 1);
    // The pages themselves are not merged: the first one and the 2000 added all stay in the list,
    // and only the texture is shared.
    EXPECT_EQ(Sprite_Get(index)->skeleton->atlas_data->pages.size(), 2001u);
    fake->ClearLog();
    Sprite_Get(index)->Draw(0, 50, 50, 1, 1, 0, 0xFFFFFF, 1);
    bool finite = false;
    EXPECT_EQ(DrawnVertices(&finite), 6u);
    ASSERT_TRUE(Sprite_Delete(index));
    EXPECT_EQ(LiveTextures(), before);
}

// Mixes 7 spellings over 400 pages, some with leading slashes, and expects one texture for each
// real file however its name is written.
TEST_F(SkeletonHostile, EverySpellingOfOnePageFileMakesOneTexture)
{
    // Empty and "." parts spell the same file many ways; a NUL would read
    // the file named before it under a name of its own each time.
    std::filesystem::create_directories(folder.game / "sub");
    folder.Write("page.png", SolidPNG(16, 16, 0xFFFFFFFFu));
    folder.Write("sub/p.png", SolidPNG(16, 16, 0xFFFFFFFFu));
    std::string atlas = RegionAtlas("page.png");
    // The last spelling is given its length of 9, because a string made from the literal alone
    // would stop at the NUL and lose it.
    const std::string spellings[] = {"./page.png", ".//page.png", "sub/p.png", "sub//p.png", "./sub/./p.png",
                                     "sub/p.png/", std::string("page.png\0", 9)};
    for (int i = 0; i < 400; ++i) {
        const std::string& name = spellings[size_t(i) % std::size(spellings)];
        // The slashes grow with i: none for 0 to 49, one for 50 to 99, and seven for 350 to 399.
        // The spelling repeats every 7 pages, so each group of 50 contains all of them.
        atlas += "\n" + std::string(size_t(i / 50), '/') + name;
        // The number makes each of these names unique, as with "page.png", a NUL and "6", then
        // "13". Cut at the NUL, they would all open page.png while looking like different pages,
        // and each could make its own texture.
        if (name.back() == '\0') atlas += std::to_string(i);
        atlas += "\n";
    }
    // Leading slashes make a name absolute: those pages are refused.
    const std::string json = R"({"bones":[{"name":"root"}],"slots":[{"name":"box","bone":"root","attachment":"box"}],
"skins":{"default":{"box":{"box":{"width":10,"height":10}}}}})";
    WriteText("spell.json", json);
    WriteText("spell.atlas", atlas);
    const int before = LiveTextures();
    const int index = Sprite_Add("spell.json", 1, false, false, false, 0, 0);
    ASSERT_GE(index, 0);
    EXPECT_EQ(LiveTextures() - before, 2);  // page.png and sub/p.png
    EXPECT_TRUE(Reported("could not be loaded"));  // the names holding a NUL
    fake->ClearLog();
    Sprite_Get(index)->Draw(0, 50, 50, 1, 1, 0, 0xFFFFFF, 1);
    bool finite = false;
    EXPECT_EQ(DrawnVertices(&finite), 6u);
    ASSERT_TRUE(Sprite_Delete(index));
    EXPECT_EQ(LiveTextures(), before);
}

// Takes the other way in: the sprite comes from a built data file and not from sprite_add, with
// its JSON, atlas and page image held in the record.
TEST_F(SkeletonHostile, AnEmbeddedAtlasOfManyPagesMakesOneTextureOfItsImage)
{
    // A data file's record holds one page image, whatever the pages its atlas names.
    SpriteSpec s;
    s.name = "spr_pages";
    s.width = s.height = 16;
    // The box edges are inclusive, so the last pixel of a 16 wide sprite is 15.
    s.box_right = s.box_bottom = 15;
    s.extended = true;
    s.kind = kSpriteSkeleton;
    s.skeleton_json = R"({"bones":[{"name":"root"}],"slots":[{"name":"box","bone":"root","attachment":"box"}],
"skins":{"default":{"box":{"box":{"width":10,"height":10}}}}})";
    s.skeleton_atlas = RegionAtlas("page.png");
    // Unlike the repeated page above, these 2000 names all differ, so sharing by name could not
    // bring the count down to one.
    for (int i = 0; i < 2000; ++i) s.skeleton_atlas += "\nother" + std::to_string(i) + ".png\n";
    s.skeleton_page = SolidPNG(16, 16, 0xFFFFFFFFu);
    s.skeleton_page_width = s.skeleton_page_height = 16;
    Assets a;
    a.sprites = {s};
    // Taken before the load, as the texture is made from the record's image and not from a file in
    // the folder.
    const int before = LiveTextures();
    ASSERT_TRUE(Load(a.Build())) << Error();
    // The record holds a single sprite, which is why index 0 is the one to look at.
    const CSprite* sprite = Sprite_Get(0);
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(sprite->skeleton->IsValid());
    EXPECT_EQ(LiveTextures() - before, 1);
    fake->ClearLog();
    Sprite_Get(0)->Draw(0, 50, 50, 1, 1, 0, 0xFFFFFF, 1);
    bool finite = false;
    EXPECT_EQ(DrawnVertices(&finite), 6u);
}
