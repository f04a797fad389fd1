// A whole skeleton with its atlas, the kind an export writes: every
// attachment type, the three constraints and every timeline, played on two
// mixing tracks. Skins swap, the bounding box answers hit tests, events
// carry their values, and nothing posed is ever not a number.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "draw/skeleton/animation_state.h"
#include "draw/skeleton/skeleton_bounds.h"

namespace {

using namespace skel;

std::string ReadDataFile(const char* name) {
    std::ifstream in(std::string(SKELETON_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Hero : ::testing::Test {
    std::string atlas_text = ReadDataFile("hero.atlas"), json = ReadDataFile("hero.json");
    std::unique_ptr<Atlas> atlas;
    std::unique_ptr<SkeletonData> data;
    void SetUp() override {
        std::string error;
        atlas = Atlas_Read(atlas_text.data(), atlas_text.size(), {}, &error);
        ASSERT_TRUE(atlas) << error;
        data = SkeletonJson_Read(json.data(), json.size(), atlas.get(), &error);
        ASSERT_TRUE(data) << error;
    }
};

bool Finite(const Skeleton& s) {
    for (const Bone& b : s.bones)
        if (!std::isfinite(b.a + b.b + b.c + b.d + b.world_x + b.world_y)) return false;
    return true;
}

TEST_F(Hero, SkinsSwapAttachmentsAndLinkedMeshesTakeTheirOwnRegion) {
    auto s = Skeleton_Create(*data);
    int head = Skeleton_FindSlot(*s, "head"), leg = Skeleton_FindSlot(*s, "leg");
    EXPECT_EQ(s->slots[size_t(head)].attachment->path, "head");
    ASSERT_TRUE(Skeleton_SetSkinByName(*s, "armored"));
    EXPECT_EQ(s->slots[size_t(head)].attachment->name, "head");  // slots know it by its key
    EXPECT_EQ(s->slots[size_t(head)].attachment->region->name, "helmet");
    // Swapping back replaces what came from the old skin.
    ASSERT_TRUE(Skeleton_SetSkinByName(*s, "default"));
    EXPECT_EQ(s->slots[size_t(head)].attachment->region->name, "head");
    ASSERT_TRUE(Skeleton_SetSkinByName(*s, "armored"));
    const Attachment* boot = s->slots[size_t(leg)].attachment;
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->region->name, "boot");
    EXPECT_EQ(boot->parent_mesh, Skin_GetAttachment(*data->default_skin, leg, "leg"));
    // Back to no skin: slots keep what they show until set to setup.
    Skeleton_SetSkin(*s, nullptr);
    Skeleton_SetSlotsToSetupPose(*s);
    EXPECT_EQ(s->slots[size_t(head)].attachment->path, "head");
}

TEST_F(Hero, BoundingBoxFollowsTheTorso) {
    auto s = Skeleton_Create(*data);
    s->x = 100;
    s->y = 50;
    Skeleton_UpdateWorldTransform(*s);
    SkeletonBounds bounds;
    SkeletonBounds_Update(bounds, *s, true);
    ASSERT_EQ(bounds.count, 1);
    // The torso points up from the hip at (100, 90): its box spans x -15..15
    // across it and from 5 below the hip to 50 above.
    EXPECT_NEAR(bounds.min_x, 85, 1e-3);
    EXPECT_NEAR(bounds.max_x, 115, 1e-3);
    EXPECT_NEAR(bounds.min_y, 85, 1e-3);
    EXPECT_NEAR(bounds.max_y, 140, 1e-3);
    EXPECT_TRUE(SkeletonBounds_ContainsPoint(bounds, 100, 120));
    EXPECT_FALSE(SkeletonBounds_ContainsPoint(bounds, 120, 120));
    EXPECT_TRUE(SkeletonBounds_IntersectsSegment(bounds, 0, 100, 200, 100));
    EXPECT_FALSE(SkeletonBounds_IntersectsSegment(bounds, 0, 200, 200, 200));
    // A segment inside the polygon crosses no edge: not a hit by segment.
    EXPECT_FALSE(SkeletonBounds_IntersectsSegment(bounds, 95, 100, 105, 110));
    EXPECT_TRUE(SkeletonBounds_AabbContainsPoint(bounds, 86, 86));
}

TEST_F(Hero, TwoTracksMixingStayFiniteAndEventsCarryTheirValues) {
    auto s = Skeleton_Create(*data);
    AnimationStateData mixes;
    mixes.skeleton = data.get();
    mixes.default_mix = 0.2f;
    auto state = AnimationState_Create(mixes);
    struct Seen {
        std::vector<std::string> text;
    } seen;
    state->user = &seen;
    state->listener = [](AnimationState& st, EventType type, TrackEntry&, const Event* e, void* user) {
        if (type != EventType::Event) return;
        const Animation& a = st.data->skeleton->animations[0];
        std::string text = e->string_value >= 0 ? a.strings[size_t(e->string_value)]
                                                : st.data->skeleton->events[size_t(e->data)].string_value;
        static_cast<Seen*>(user)->text.push_back(st.data->skeleton->events[size_t(e->data)].name + ":" +
                                                 std::to_string(e->int_value) + ":" + text);
    };
    AnimationState_SetAnimationByName(*state, 0, "walk", true);
    AnimationState_SetAnimationByName(*state, 1, "idle", true)->alpha = 0.5f;
    for (int frame = 0; frame < 120; ++frame) {
        if (frame == 40) AnimationState_SetAnimationByName(*state, 0, "attack", false);
        if (frame == 60) AnimationState_AddAnimation(*state, 0, 0, true, 0);
        AnimationState_Update(*state, 1 / 60.0f);
        AnimationState_Apply(*state, *s);
        Skeleton_UpdateWorldTransform(*s);
        ASSERT_TRUE(Finite(*s)) << frame;
    }
    ASSERT_GE(seen.text.size(), 2u);
    EXPECT_EQ(seen.text[0], "step:1:left");
    EXPECT_EQ(seen.text[1], "step:2:right");
}

TEST_F(Hero, PointAttachmentAndMeshUvs) {
    auto s = Skeleton_Create(*data);
    Skeleton_UpdateWorldTransform(*s);
    int tip = Skeleton_FindSlot(*s, "tip");
    const Slot& slot = s->slots[size_t(tip)];
    float x, y, r;
    PointAttachment_ComputeWorld(*s, slot.bone, *slot.attachment, &x, &y, &r);
    // 5 along the hand, whose world rotation is the point's less its own 30°.
    float hx, hy;
    Bone_LocalToWorld(s->bones[size_t(slot.bone)], 5, 0, &hx, &hy);
    EXPECT_NEAR(x, hx, 1e-4);
    EXPECT_NEAR(y, hy, 1e-4);
    float want = Bone_WorldRotationX(s->bones[size_t(slot.bone)]) + 30;
    EXPECT_NEAR(std::fmod(r - want + 540, 360.0f) - 180, 0, 1e-3);
    const Attachment* leg = s->slots[size_t(Skeleton_FindSlot(*s, "leg"))].attachment;
    float uv[8];
    MeshAttachment_ComputeUvs(*leg, uv);
    EXPECT_FLOAT_EQ(uv[0], 20 / 128.0f);
    EXPECT_FLOAT_EQ(uv[1], 20 / 64.0f);
    EXPECT_FLOAT_EQ(uv[4], 40 / 128.0f);
    EXPECT_FLOAT_EQ(uv[5], 28 / 64.0f);
}

}  // namespace
