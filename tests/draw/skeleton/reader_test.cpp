// The skeleton JSON and atlas readers: the forms of each format version
// (2.1 and 3.0 to 3.8), the choices made where the format is unclear, and
// hostile input refused with a clear message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "draw/skeleton/animation.h"
#include "draw/skeleton/skeleton.h"
#include "skeleton_fixture.h"

namespace {

using namespace skel;
using skel_test::Load;
using skel_test::Refusal;

// The whole file is one JSON text, so each expectation below depends on the literal above it.
// Indexes follow the order in the text: bone 1 is "a", bone 2 is "b" and bone 3 is "c". Reordering
// the JSON means renumbering the checks.
TEST(SkeletonReader, Version21Forms) {
    // Skins as an object, skinnedmesh, ffd, draworder, the inheritance
    // switches, additive slots, four-number curves, an unknown key and a
    // flip timeline (not read) skipped.
    auto d = Load(R"({"skeleton":{"spine":"2.1.27","hash":"h"},"future":{"x":[1,2]},
      "bones":[{"name":"root"},{"name":"a","parent":"root","inheritRotation":false},
               {"name":"b","parent":"root","inheritScale":false},
               {"name":"c","parent":"root","inheritRotation":false,"inheritScale":false}],
      "slots":[{"name":"s","bone":"root","attachment":"m","additive":true},{"name":"t","bone":"a"}],
      "skins":{"default":{"s":{"m":{"type":"skinnedmesh","uvs":[0,0,1,1],"triangles":[],
                                   "vertices":[1,1,0,0,1, 1,2,5,5,1]}}}},
      "animations":{"run":{"bones":{"a":{"flipX":[{"time":0,"x":true}],
                                         "rotate":[{"time":0,"angle":0,"curve":[0.25,0,0.75,1]},{"time":2,"angle":5}]}},
        "ffd":{"default":{"s":{"m":[{"time":0,"vertices":[1,1]},{"time":1}]}}},
        "draworder":[{"time":0.5,"offsets":[{"slot":"s","offset":1}]}]}}})");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->version, "2.1.27");
    // The two old switches fold into one mode: rotation off gives NoRotationOrReflection, scale
    // off gives NoScale, and both off leave the bone nothing but its parent's translation.
    EXPECT_EQ(d->bones[1].inherit, Inherit::NoRotationOrReflection);
    EXPECT_EQ(d->bones[2].inherit, Inherit::NoScale);
    EXPECT_EQ(d->bones[3].inherit, Inherit::OnlyTranslation);
    EXPECT_EQ(d->slots[0].blend, BlendMode::Additive);
    ASSERT_TRUE(d->default_skin);
    const Attachment* m = Skin_GetAttachment(*d->default_skin, 0, "m");
    ASSERT_TRUE(m);
    // The list holds ten numbers where two vertices unweighted would need four, so it is read as
    // weighted. Each vertex is a bone count followed by bone, x, y and weight: 1,1,0,0,1 is one
    // bone, index 1, at 0,0 with weight 1.
    EXPECT_TRUE(m->weighted());
    // Counts floats, not vertices: the two UV pairs make two vertices, each with an x and a y, so
    // 4. The ten numbers of the weighted list do not enter into it.
    EXPECT_EQ(m->world_vertices_length, 4);
    const Animation& run = d->animations[0];
    // The latest key of all timelines sets the duration. The rotate key at 2 outlasts the deform
    // key at 1 and the draw order key at 0.5.
    EXPECT_FLOAT_EQ(run.duration, 2);
    // An ASSERT, because the lines below index up to timelines[2]. The flipX timeline leaves no
    // empty entry behind, so the count is 3 and not 4.
    ASSERT_EQ(run.timelines.size(), 3u);  // rotate, deform, draw order
    // One curved key stores its four control numbers. The second rotate key has no curve and adds
    // nothing.
    EXPECT_EQ(run.timelines[0].beziers.size(), 4u);
    EXPECT_EQ(run.timelines[1].type, TimelineType::Deform);
    EXPECT_EQ(run.timelines[2].type, TimelineType::DrawOrder);
}

TEST(SkeletonReader, Version38Forms) {
    // Skins as an array with their own bones and constraints, the transform
    // mode names, split curves, dark colours, blend names and event audio.
    auto d = Load(R"({"skeleton":{"spine":"3.8.99","x":-5,"y":-2,"width":10,"height":4,"fps":24},
      "bones":[{"name":"root"},{"name":"hat","parent":"root","skin":true,"transform":"noScaleOrReflection"}],
      "slots":[{"name":"s","bone":"root","color":"ff000080","dark":"00ff00","blend":"screen","attachment":"r"}],
      "ik":[{"name":"k","order":2,"bones":["hat"],"target":"root","skin":true,"bendPositive":false,
             "compress":true,"stretch":true,"uniform":true}],
      "skins":[{"name":"default","attachments":{"s":{"r":{"width":4,"height":4}}}},
               {"name":"fancy","bones":["hat"],"ik":["k"],"attachments":{"s":{"r":{"width":8,"height":8}}}}],
      "events":{"step":{"int":1,"float":0.5,"string":"x","audio":"a.ogg","volume":0.5,"balance":-1}},
      "animations":{"walk":{"slots":{"s":{"twoColor":[{"light":"ffffffff","dark":"000000","curve":0.1,"c2":0.2,"c3":0.3,"c4":0.4},{"time":1,"light":"00000000","dark":"ffffff"}]}},
                            "events":[{"time":0.5,"name":"step","int":3}]}}})");
    ASSERT_TRUE(d);
    EXPECT_FLOAT_EQ(d->fps, 24);
    EXPECT_EQ(d->bones[1].inherit, Inherit::NoScaleOrReflection);
    EXPECT_TRUE(d->bones[1].skin_required);
    EXPECT_EQ(d->slots[0].blend, BlendMode::Screen);
    EXPECT_TRUE(d->slots[0].has_dark);
    // Colours are hex pairs in red, green, blue, alpha order, so the last pair 80 is 128 out of
    // 255. The slot's dark colour has three pairs and no alpha.
    EXPECT_NEAR(d->slots[0].color.a, 128 / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(d->slots[0].dark.g, 1);
    // The boolean bendPositive becomes a sign: false gives -1.
    EXPECT_EQ(d->ik[0].bend_direction, -1);
    EXPECT_TRUE(d->ik[0].uniform);
    ASSERT_EQ(d->skins.size(), 2u);
    // A skin's bone names are resolved to indexes into the skeleton's bones: "hat" is the second
    // bone, so 1.
    EXPECT_EQ(d->skins[1]->bones, std::vector<int>{1});
    ASSERT_EQ(d->skins[1]->constraints.size(), 1u);
    EXPECT_EQ(d->events[0].audio_path, "a.ogg");
    const Timeline& two = d->animations[0].timelines[0];
    EXPECT_EQ(two.type, TimelineType::TwoColor);
    // The split form spreads the control numbers over "curve", "c2", "c3" and "c4". They end up in
    // the same four-float layout that an array curve gives.
    EXPECT_EQ(two.beziers, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    // The slot timeline comes first and the event timeline after it, hence index 1. An event key
    // starts from the values of the event it names and overrides just those it writes itself.
    const Event& e = d->animations[0].timelines[1].events[0];
    EXPECT_EQ(e.int_value, 3);      // the key's own value
    EXPECT_FLOAT_EQ(e.float_value, 0.5f);  // the event's default
    // The skin's bone and constraint are active only while that skin is on.
    auto s = Skeleton_Create(*d);
    // No skin has been chosen yet, so a bone or constraint marked "skin" has nothing to switch it
    // on. The attachment still resolves, because the default skin serves as the fallback.
    EXPECT_FALSE(s->bones[1].active);
    EXPECT_FALSE(s->ik[0].active);
    EXPECT_FLOAT_EQ(s->slots[0].attachment->width, 4);
    ASSERT_TRUE(Skeleton_SetSkinByName(*s, "fancy"));
    EXPECT_TRUE(s->bones[1].active);
    EXPECT_TRUE(s->ik[0].active);
    // Looks the slot's setup attachment "r" up again now that "fancy" is on. Both skins define
    // "r", with widths 4 and 8, so the width shows which of them answered.
    Skeleton_SetSlotsToSetupPose(*s);
    EXPECT_FLOAT_EQ(s->slots[0].attachment->width, 8);  // the skin's own before the default
    // An unknown skin name is reported by the return value, not by an exception or a failed
    // assertion.
    EXPECT_FALSE(Skeleton_SetSkinByName(*s, "missing"));
}

TEST(SkeletonReader, ByteOrderMarkAndWindowsLineEndsAreReadThrough) {
    // The three bytes EF BB BF are the UTF-8 byte order mark. They stand before the opening brace,
    // where strict JSON allows nothing but white space.
    auto d = Load("\xEF\xBB\xBF{\r\n\"bones\":[{\"name\":\"root\"}]\r\n}");
    ASSERT_TRUE(d);
    // A hex escape in C++ runs on for as long as hex digits follow. The page name starts with "p",
    // which is not one, so the mark ends where it should; a name starting with "a" would be
    // swallowed into the escape.
    const std::string atlas_text = "\xEF\xBB\xBFpage.png\r\nsize: 8,8\r\nr\r\nbounds: 0,0,2,2\r\n";
    std::string error;
    auto atlas = Atlas_Read(atlas_text.data(), atlas_text.size(), {}, &error);
    ASSERT_TRUE(atlas) << error;
    // An exact comparison, so a mark left at the front or a carriage return left at the end of the
    // name would fail it.
    EXPECT_EQ(atlas->pages[0].name, "page.png");
    EXPECT_EQ(atlas->regions[0].width, 2);
}

TEST(SkeletonReader, FourPointOhIsRefusedByName) {
    // Refusal gives an empty string when the JSON is accepted, so the search fails both when the
    // file is read after all and when the message leaves the version out.
    EXPECT_NE(Refusal(R"({"skeleton":{"spine":"4.1.07"},"bones":[{"name":"root"}]})").find("4.1.07"),
              std::string::npos);
}

TEST(SkeletonReader, SectionsInAnyOrderAndKeysOmittedAtTheirDefaults) {
    // The animation names bone "b" and the slot sits on it before the text reaches "bones", so
    // names can be resolved only once the sections they refer to are known.
    auto d = Load(R"({"animations":{"a":{"bones":{"b":{"scale":[{}]}}}},
      "slots":[{"name":"s","bone":"b"}],"bones":[{"name":"b"}]})");
    ASSERT_TRUE(d);
    const Timeline& t = d->animations[0].timelines[0];
    // A scale frame is laid out as time, x, y. The empty key {} therefore gives time 0 and a scale
    // of 1 by 1, not 0 by 0.
    EXPECT_EQ(t.frames, (std::vector<float>{0, 1, 1}));
    EXPECT_FLOAT_EQ(d->slots[0].color.r, 1);
    EXPECT_EQ(d->slots[0].attachment, "");
}

TEST(SkeletonReader, LinkedMeshSharesItsParentsGeometry) {
    // "own" names no skin and "alt" has no "m" itself, so its parent has to come from the default
    // skin. "still" names that skin outright and turns the sharing of deform keys off.
    auto d = Load(R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],
      "skins":{"default":{"s":{"m":{"type":"mesh","uvs":[0,0,1,0,0,1],"triangles":[0,1,2],"vertices":[0,0,1,0,0,1],"hull":3}}},
               "alt":{"s":{"own":{"type":"linkedmesh","parent":"m"},
                           "still":{"type":"linkedmesh","parent":"m","skin":"default","deform":false}}}}})");
    ASSERT_TRUE(d);
    const Attachment* parent = Skin_GetAttachment(*d->default_skin, 0, "m");
    const Attachment* own = Skin_GetAttachment(*d->skins[1], 0, "own");
    const Attachment* still = Skin_GetAttachment(*d->skins[1], 0, "still");
    ASSERT_TRUE(parent && own && still);
    EXPECT_EQ(own->parent_mesh, parent);
    // Compares addresses, not contents: a linked mesh must read its parent's triangles in place,
    // and an equal copy would fail here.
    EXPECT_EQ(&own->geometry().triangles, &parent->triangles);
    // Three UV pairs give three vertices of two floats each, taken over from the parent since
    // "own" lists no vertices.
    EXPECT_EQ(own->world_vertices_length, 6);
    EXPECT_EQ(own->deform_source, parent);  // the parent's deform keys move it
    // With "deform" false the mesh is its own source, so keys aimed at the parent leave it alone.
    EXPECT_EQ(still->deform_source, still);
}

TEST(SkeletonReader, ConstraintsRunInTheirOrderAndOldFilesIkFirst) {
    // The text lists the transform constraint before the IK one and gives neither an "order". If
    // the reader simply kept the order of the text, the result would be the reverse of what is
    // expected.
    auto d = Load(R"({"bones":[{"name":"root"},{"name":"a","parent":"root"},{"name":"t","parent":"root"}],
      "transform":[{"name":"tc","bones":["a"],"target":"t"}],
      "ik":[{"name":"ik","bones":["a"],"target":"t"}]})");
    ASSERT_TRUE(d);
    auto s = Skeleton_Create(*d);
    std::vector<int> kinds;
    // The update cache mixes bone steps with constraint steps. Bone steps are dropped so that the
    // comparison sees just the order of the constraints.
    for (const UpdateStep& step : s->update_cache)
        if (step.kind != UpdateStep::UpdateBone) kinds.push_back(step.kind);
    EXPECT_EQ(kinds, (std::vector<int>{UpdateStep::UpdateIk, UpdateStep::UpdateTransform}));
    // The same skeleton with explicit orders, 0 for the transform and 1 for the IK, which must win
    // over the IK-first rule.
    auto ordered = Load(R"({"bones":[{"name":"root"},{"name":"a","parent":"root"},{"name":"t","parent":"root"}],
      "transform":[{"name":"tc","order":0,"bones":["a"],"target":"t"}],
      "ik":[{"name":"ik","order":1,"bones":["a"],"target":"t"}]})");
    auto s2 = Skeleton_Create(*ordered);
    kinds.clear();
    for (const UpdateStep& step : s2->update_cache)
        if (step.kind != UpdateStep::UpdateBone) kinds.push_back(step.kind);
    EXPECT_EQ(kinds, (std::vector<int>{UpdateStep::UpdateTransform, UpdateStep::UpdateIk}));
}

// One refused input. The JSON is an owned string because several cases are pieced together at run
// time, while the two pointers refer to literals. The first field serves as a label when the check
// fails.
struct Hostile {
    const char* what;
    std::string json;
    const char* message;  // part of the reader's message
};

// Opens and closes the same number of brackets, so the text is well formed and its depth is the
// one thing to refuse. Nested(2) gives {"bones":[[]]}.
std::string Nested(int depth) { return "{\"bones\":" + std::string(size_t(depth), '[') + std::string(size_t(depth), ']') + "}"; }

TEST(SkeletonReader, HostileInputGetsAClearError) {
    // Deliberately left open after the comma: each case that starts with it adds one more section
    // and the closing brace.
    const std::string root = R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],)";
    // Each case is meant to break one rule. The weights 0.5 and 0.2 add up to 0.7, not 1. The
    // overlong list needs 1,0,0,0,1 for its single vertex and has 9,9 left over. In the collision,
    // "s" moves from place 0 to 1, where "t" stays with offset 0. The number 1e39 fits a double
    // but not a float, and 1e400 fits neither.
    const Hostile cases[] = {
        {"parent later", R"({"bones":[{"name":"root"},{"name":"a","parent":"b"},{"name":"b","parent":"root"}]})",
         "parent \"b\" is not defined before it"},
        {"parent loop", R"({"bones":[{"name":"root"},{"name":"a","parent":"a"}]})", "is not defined before it"},
        {"two roots", R"({"bones":[{"name":"root"},{"name":"x"}]})", "has no parent but is not the first"},
        {"bone twice", R"({"bones":[{"name":"root"},{"name":"root","parent":"root"}]})", "defined twice"},
        {"no bones", R"({"slots":[]})", "without bones"},
        {"slot bone missing", R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"nope"}]})", "not found"},
        {"vertex count lies (more)", root + R"("skins":{"default":{"s":{"b":{"type":"boundingbox","vertexCount":1000000,"vertices":[0,0,1,1]}}}}})",
         "vertex"},
        {"vertex count lies (fewer)", root + R"("skins":{"default":{"s":{"b":{"type":"boundingbox","vertexCount":1,"vertices":[0,0,1,1,2]}}}}})",
         "bad bone count"},
        {"mesh uvs odd", root + R"("skins":{"default":{"s":{"m":{"type":"mesh","uvs":[0,0,1],"triangles":[],"vertices":[0,0]}}}}})",
         "odd UV"},
        {"triangle out of range", root + R"("skins":{"default":{"s":{"m":{"type":"mesh","uvs":[0,0],"triangles":[0,0,7],"vertices":[0,0]}}}}})",
         "triangle index out of range"},
        {"bone index out of range", root + R"("skins":{"default":{"s":{"m":{"type":"mesh","uvs":[0,0],"triangles":[],"vertices":[1,5,0,0,1]}}}}})",
         "bone index out of range"},
        {"weights that do not add up", root + R"("skins":{"default":{"s":{"m":{"type":"mesh","uvs":[0,0],"triangles":[],"vertices":[2,0,0,0,0.5,0,1,1,0.2]}}}}})",
         "do not add up"},
        {"weighted list too long", root + R"("skins":{"default":{"s":{"m":{"type":"mesh","uvs":[0,0],"triangles":[],"vertices":[1,0,0,0,1,9,9]}}}}})",
         "longer than"},
        {"huge number", R"({"bones":[{"name":"root","x":1e39}]})", "number out of range"},
        {"number past double", R"({"bones":[{"name":"root","x":1e400}]})", "number out of range"},
        {"NaN", R"({"bones":[{"name":"root","x":NaN}]})", "bad JSON"},
        {"nested past any sane depth", Nested(100000), "nested too deeply"},
        {"truncated", R"({"bones":[{"name":"ro)", "bad JSON"},
        {"not an object", R"([1,2])", "expected an object"},
        {"wrong kind", R"({"bones":[{"name":7}]})", "expected a string"},
        {"unknown attachment type", root + R"("skins":{"default":{"s":{"x":{"type":"sprite"}}}}})", "unknown attachment type"},
        {"unknown mode", R"({"bones":[{"name":"root","transform":"sideways"}]})", "unknown bone transform mode"},
        {"ik of three bones", R"({"bones":[{"name":"root"}],"ik":[{"name":"k","bones":["root","root","root"],"target":"root"}]})",
         "one or two bones"},
        {"ik second bone not a child", R"({"bones":[{"name":"root"},{"name":"a","parent":"root"},{"name":"b","parent":"root"}],
           "ik":[{"name":"k","bones":["a","b"],"target":"root"}]})", "child"},
        {"keys out of order", R"({"bones":[{"name":"root"}],"animations":{"a":{"bones":{"root":{"rotate":[{"time":2},{"time":1}]}}}}})",
         "out of time order"},
        {"negative time", R"({"bones":[{"name":"root"}],"animations":{"a":{"bones":{"root":{"rotate":[{"time":-1}]}}}}})",
         "out of time order"},
        {"bad curve", R"({"bones":[{"name":"root"}],"animations":{"a":{"bones":{"root":{"rotate":[{"curve":[1,2]}]}}}}})",
         "four numbers"},
        {"draw order outside", root + R"("animations":{"a":{"drawOrder":[{"offsets":[{"slot":"s","offset":1}]}]}}})",
         "outside the order"},
        {"draw order slot twice", R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"},{"name":"t","bone":"root"}],
           "animations":{"a":{"drawOrder":[{"offsets":[{"slot":"s","offset":1},{"slot":"s","offset":0}]}]}}})", "twice"},
        {"draw order collision", R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"},{"name":"t","bone":"root"}],
           "animations":{"a":{"drawOrder":[{"offsets":[{"slot":"s","offset":1},{"slot":"t","offset":0}]}]}}})", "two slots in one place"},
        {"deform past the vertices", root + R"("skins":{"default":{"s":{"m":{"type":"mesh","uvs":[0,0],"triangles":[],"vertices":[0,0]}}}},
           "animations":{"a":{"deform":{"default":{"s":{"m":[{"offset":1,"vertices":[1,2]}]}}}}}})", "run past"},
        {"deform of a region", root + R"("skins":{"default":{"s":{"r":{}}}},"animations":{"a":{"deform":{"default":{"s":{"r":[{}]}}}}}})",
         "not found"},
        {"event not defined", R"({"bones":[{"name":"root"}],"animations":{"a":{"events":[{"name":"boom"}]}}})", "not found"},
        {"linked mesh without parent", root + R"("skins":{"default":{"s":{"l":{"type":"linkedmesh","parent":"none"}}}}})",
         "parent mesh"},
        {"bad colour", R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","color":"zz"}]})", "colour"},
        {"clipping of too many corners", root + R"("skins":{"default":{"s":{"c":{"type":"clipping","vertexCount":257,"vertices":[)" +
           [] { std::string v = "0,0"; for (int i = 1; i < 257; ++i) v += ",0,0"; return v; }() + "]}}}}}",
         "more than 256 corners"},
        {"path lengths", root + R"("skins":{"default":{"s":{"p":{"type":"path","vertexCount":3,"vertices":[0,0,1,1,2,2],"lengths":[]}}}}})",
         "lengths"},
    };
    for (const Hostile& c : cases) {
        // An accepted input yields an empty string, in which none of the expected parts can be
        // found, so wrongly accepting a case fails as surely as a wrong message does.
        std::string error = Refusal(c.json);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": got \"" << error << "\"";
    }
}

// The bytes an animation's timelines hold.
size_t HeldBytes(const SkeletonData& d) {
    // Sums capacity rather than size, so room a vector has reserved but not filled counts as held.
    // The factors are the bytes of one element; a field added to Timeline has to be added here
    // too, or the limit is checked against too small a sum.
    size_t n = 0;
    for (const Animation& a : d.animations)
        for (const Timeline& t : a.timelines)
            n += t.frames.capacity() * 4 + t.curves.capacity() * 4 + t.beziers.capacity() * 4 +
                 t.names.capacity() * 4 + t.events.capacity() * sizeof(Event) + t.deform_values.capacity() * 4 +
                 t.deform_start.capacity() * 12 + t.order_pairs.capacity() * 4 + t.order_start.capacity() * 8;
    return n;
}

TEST(SkeletonReader, AMillionKeysHoldLessThanTheirText) {
    // Keys at distinct times, the shortest a file can write them: what the
    // reader keeps is smaller than the text.
    std::string json = R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],"animations":{"a":{"bones":{"root":{"rotate":[)";
    // Times run to 999999, and a float holds every whole number up to 16777216 exactly, so no two
    // keys merge into the same time. A key costs up to 16 characters with its comma, as in
    // ,{"time":999999}, while its time and angle take 8 bytes as floats.
    for (int i = 0; i < 1000000; ++i) json += (i ? ",{\"time\":" : "{\"time\":") + std::to_string(i) + "}";
    json += R"(]}},"slots":{"s":{"attachment":[)";
    // A second list of the same length, this time of attachment keys without a name, so the bound
    // covers a timeline that stores names as well as one that stores plain numbers.
    for (int i = 0; i < 1000000; ++i) json += (i ? ",{\"time\":" : "{\"time\":") + std::to_string(i) + "}";
    json += "]}}}}}";
    auto d = Load(json);
    ASSERT_TRUE(d);
    // Confirms that every key was kept; otherwise the size check below could pass merely because
    // keys had been dropped.
    EXPECT_EQ(d->animations[0].timelines[0].frame_count(), 1000000);
    EXPECT_LT(HeldBytes(*d), json.size());
}

TEST(SkeletonReader, ConstraintsTimesBonesAreBounded) {
    // Ordering the constraints costs up to their count times the bones'.
    std::string json = R"({"bones":[{"name":"b0"})";
    // Builds a chain in which each bone hangs from the one before, so every parent is defined
    // before its child. With b0 that makes 10002 bones.
    for (int i = 1; i <= 10001; ++i)
        json += R"(,{"name":"b)" + std::to_string(i) + R"(","parent":"b)" + std::to_string(i - 1) + "\"}";
    json += R"(],"ik":[)";
    // Each constraint takes a single bone of its own and aims at b0, so each is valid alone. It is
    // the product, 10001 constraints times 10002 bones or 100030002, that must be refused.
    for (int i = 0; i < 10001; ++i)
        json += std::string(i ? "," : "") + R"({"name":"k)" + std::to_string(i) + R"(","bones":["b)" +
                std::to_string(i + 1) + R"("],"target":"b0"})";
    json += "]}";
    EXPECT_NE(Refusal(json).find("too many constraints"), std::string::npos);
}

TEST(SkeletonReader, KeysThatDoNotMoveInTimeKeepOnlyTheFirstAndLast) {
    // A million keys at time 0: only the first and last can ever show.
    std::string json = R"({"bones":[{"name":"root"}],"animations":{"a":{"bones":{"root":{"rotate":[{"angle":1})";
    // Each {} is a key at time 0 with angle 0, standing between the key of angle 1 and the later
    // one of angle 5 at the same time.
    for (int i = 0; i < 1000000; ++i) json += ",{}";
    json += R"(,{"angle":5},{"time":1,"angle":9}]}}}}})";
    auto d = Load(json);
    ASSERT_TRUE(d);
    // Rotate frames are pairs of time and angle: (0,1), (0,5), (1,9). Both ends of the run at time
    // 0 survive, because the first is the value arrived at and the last is the value the move to
    // time 1 starts from.
    EXPECT_EQ(d->animations[0].timelines[0].frames, (std::vector<float>{0, 1, 0, 5, 1, 9}));
}

// --- Atlas --------------------------------------------------------------

const char* kOldAtlas = R"(
hero.png
size: 64,32
format: RGBA8888
filter: Linear,Linear
repeat: none
head
  rotate: false
  xy: 2, 4
  size: 10, 12
  orig: 14, 16
  offset: 1, 3
  index: -1
arm
  rotate: true
  xy: 20, 0
  size: 8, 4
  orig: 8, 4
  offset: 0, 0
  index: -1

second.png
size: 16,16
format: RGBA8888
filter: Nearest,Nearest
repeat: none
dot
  xy: 0, 0
  size: 16, 16
)";

// Describes the same "head" and "arm" as the first page of the older text. Here "bounds" joins xy
// and size, "offsets" joins offset and orig, and the turn is given in degrees instead of as true.
// "arm" has no "offsets" line, which exercises the default for its original size.
const char* kNewAtlas = R"(hero.png
size:64,32
filter:Linear,Linear
pma:true
head
bounds:2,4,10,12
offsets:1,3,14,16
arm
bounds:20,0,8,4
rotate:90
)";

TEST(SkeletonAtlas, BothRegionLayoutsReadAlike) {
    // One set of checks runs over both texts, so any difference between the two layouts shows up
    // as a failure for one of them. The older text also starts with an empty line, which must not
    // count as a page.
    for (const char* text : {kOldAtlas, kNewAtlas}) {
        std::string error;
        auto atlas = Atlas_Read(text, std::strlen(text), {}, &error);
        ASSERT_TRUE(atlas) << error;
        ASSERT_GE(atlas->pages.size(), 1u);
        EXPECT_EQ(atlas->pages[0].name, "hero.png");
        EXPECT_EQ(atlas->pages[0].width, 64);
        const AtlasRegion* head = Atlas_FindRegion(*atlas, "head");
        ASSERT_TRUE(head);
        EXPECT_EQ(head->x, 2);
        EXPECT_EQ(head->height, 12);
        EXPECT_EQ(head->offset_y, 3);
        EXPECT_EQ(head->original_width, 14);
        EXPECT_FLOAT_EQ(head->u, 2 / 64.0f);
        // The bottom edge of "head" in the page: y 4 plus height 12 is 16, out of a page height of
        // 32.
        EXPECT_FLOAT_EQ(head->v2, 16 / 32.0f);
        const AtlasRegion* arm = Atlas_FindRegion(*atlas, "arm");
        ASSERT_TRUE(arm);
        EXPECT_EQ(arm->degrees, 90);
        EXPECT_EQ(arm->original_width, 8);          // orig defaults to the packed size
        EXPECT_FLOAT_EQ(arm->u2, (20 + 4) / 64.0f);  // turned: 4 wide in the page
        // Turned a quarter, the 8 by 4 region stands 8 tall in the page, from y 0 down to 8.
        EXPECT_FLOAT_EQ(arm->v2, 8 / 32.0f);
    }
    // Outside the loop because only the older text has a second page. The empty line before
    // "second.png" ends the first page, and "dot" must then point to page index 1.
    std::string error;
    auto old = Atlas_Read(kOldAtlas, std::strlen(kOldAtlas), {}, &error);
    ASSERT_EQ(old->pages.size(), 2u);
    EXPECT_EQ(Atlas_FindRegion(*old, "dot")->page, 1);
}

TEST(SkeletonAtlas, PageHooksLoadAndFreeTextures) {
    struct Log {
        std::string text;
    } log;
    AtlasHooks hooks;
    // The hooks get their state through this pointer. It refers to a local, so the log has to
    // outlive the atlas, which calls free_page when it is destroyed.
    hooks.user = &log;
    hooks.load_page = [](void* user, AtlasPage& page) {
        static_cast<Log*>(user)->text += "load " + page.name + ";";
        // The returned number becomes the page's texture, which is what free_page reads back and
        // what attachments on that page take over.
        return 7;
    };
    hooks.free_page = [](void* user, AtlasPage& page) {
        static_cast<Log*>(user)->text += "free " + std::to_string(page.texture) + ";";
    };
    {
        // The inner scope destroys the atlas before the log is compared at the end. The skeleton
        // data is declared after the atlas and so is destroyed before it.
        std::string error;
        auto atlas = Atlas_Read(kNewAtlas, std::strlen(kNewAtlas), hooks, &error);
        ASSERT_TRUE(atlas);
        EXPECT_TRUE(atlas->pages[0].pma);
        // Attachments take their page's texture.
        std::string json = R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],
          "skins":{"default":{"s":{"head":{"width":14,"height":16},"unsized":{"path":"head"},"m":{"type":"mesh","path":"arm","uvs":[0,0,1,1],"triangles":[],"vertices":[0,0,1,1]}}}}})";
        // The atlas is lent as a plain pointer and stays owned here. An attachment looks for its
        // region by "path", or by its own name when it has none: "head" uses its name, "m" uses
        // "arm".
        auto d = SkeletonJson_Read(json.data(), json.size(), atlas.get(), &error);
        ASSERT_TRUE(d) << error;
        const Attachment* head = Skin_GetAttachment(*d->default_skin, 0, "head");
        EXPECT_EQ(head->texture, 7);
        // A region attachment without a size takes its region's untrimmed one.
        const Attachment* unsized = Skin_GetAttachment(*d->default_skin, 0, "unsized");
        EXPECT_FLOAT_EQ(unsized->width, 14);
        EXPECT_FLOAT_EQ(unsized->height, 16);
        // Trimmed 1 left and 3 at the bottom of a 14×16 image: the corners
        // shrink to the packed 10×12 inside it.
        EXPECT_FLOAT_EQ(head->offset[0], -7 + 1);
        EXPECT_FLOAT_EQ(head->offset[1], -8 + 3);
        EXPECT_FLOAT_EQ(head->offset[4], -7 + 1 + 10);
        EXPECT_FLOAT_EQ(head->region_uvs8[0], 2 / 64.0f);   // BL: u, v2
        EXPECT_FLOAT_EQ(head->region_uvs8[1], 16 / 32.0f);
        // The turned region maps a mesh's (0,0) to the page's bottom-left and (1,1) to its top-right.
        const Attachment* m = Skin_GetAttachment(*d->default_skin, 0, "m");
        // Room for two vertices of u and v, which is what the four UV numbers of "m" make. A mesh
        // with more vertices would need a larger array.
        float uv[4];
        MeshAttachment_ComputeUvs(*m, uv);
        EXPECT_FLOAT_EQ(uv[0], 20 / 64.0f);
        EXPECT_FLOAT_EQ(uv[1], 8 / 32.0f);
        EXPECT_FLOAT_EQ(uv[2], 24 / 64.0f);
        EXPECT_FLOAT_EQ(uv[3], 0);
        std::string missing = R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],
          "skins":{"default":{"s":{"nothing":{}}}}})";
        // With an atlas given, a region it lacks makes the whole read fail. The earlier tests pass
        // no atlas, which is why their attachments load without any regions.
        EXPECT_FALSE(SkeletonJson_Read(missing.data(), missing.size(), atlas.get(), &error));
        EXPECT_NE(error.find("not found in the atlas"), std::string::npos);
    }
    // The exact text shows one load and one free, in that order, even though three attachments
    // used the page.
    EXPECT_EQ(log.text, "load hero.png;free 7;");
}

// A page's premultiplied flag in any case and spacing; absent, it is straight.
TEST(SkeletonAtlas, PremultipliedFlagReadsInAnyCase) {
    // Each line is placed in the page's header. The odd spacing in the third case, a tab before
    // the word and a blank and carriage return after it, has to be trimmed before comparing.
    const struct {
        const char* line;
        bool pma;
    } cases[] = {{"pma: true", true}, {"pma:TRUE", true}, {"pma: \tTrue \r", true}, {"pma: false", false},
                 {"pma:FALSE", false}, {"", false}};
    for (const auto& c : cases) {
        // The empty case leaves a blank line here, which ends the page header early. That does no
        // harm to the check, as it looks at the first page alone.
        const std::string text = std::string("page.png\nsize: 8,8\n") + c.line + "\nr\nxy: 0,0\nsize: 8,8\n";
        std::string error;
        auto atlas = Atlas_Read(text.data(), text.size(), {}, &error);
        ASSERT_TRUE(atlas) << c.line << ": " << error;
        EXPECT_EQ(atlas->pages[0].pma, c.pma) << c.line;
    }
}

TEST(SkeletonAtlas, BadAtlasesAreRefused) {
    // In the first case the region fits by size but not by place: 4 + 8 = 12 runs past the page's
    // 8. In the last one the empty line closes the page, so the "size" after it belongs to
    // nothing.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"page.png\nsize: 8,8\nr\nxy: 4,4\nsize: 8,8\n", "outside its page"},
        {"page.png\nsize: 8,8\nr\nbounds: -1,0,2,2\n", "outside its page"},
        {"page.png\nsize: 8,8\nr\nxy: 0,0\n", "without a size"},
        {"page.png\nsize: 8,x\n", "bad page size"},
        {"page.png\nr\nbounds: 1,2,3\n", "bad value of bounds"},
        {"page.png\nr\nbounds: 0,0,1,1\nrotate: 45\n", "rotate"},
        {"page.png\npma: yes\n", "pma must be true or false"},
        {"page.png\npma: 1\n", "pma must be true or false"},
        {"page.png\npma:\n", "pma must be true or false"},
        {"page.png\npma: truely\n", "pma must be true or false"},
        {"key: 1\n", "a value before any page"},
        {"page.png\nsize: 8,8\nr\nxy: 0,0\nsize: 1,1\n\nsize: 2,2\n", "outside any page header or region"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so a message left by one case cannot satisfy the next.
        std::string error;
        EXPECT_FALSE(Atlas_Read(c.text, std::strlen(c.text), {}, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave " << error;
    }
}

}  // namespace
