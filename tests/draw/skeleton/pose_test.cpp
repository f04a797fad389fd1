// World transforms worked out by hand: each inheritance mode under a
// rotated, scaled and reflected parent, shear, the skeleton's own scale and
// the y-down switch, constraints reaching known targets, and vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "draw/skeleton/skeleton.h"
#include "skeleton_fixture.h"

namespace {

using namespace skel;
using skel_test::Load;
using skel_test::Wrap180;

// Expected world transform in row order, [a b; c d] and then the position. The bone's x axis is
// the column (a, c) and its y axis is (b, d), so a 90° turn reads 0, -1, 1, 0.
struct Matrix {
    float a, b, c, d, x, y;
};

// The checks are non-fatal, so one bad bone reports all its wrong values at once, each labelled
// with the case.
void ExpectBone(const Bone& bone, const Matrix& m, const std::string& what) {
    EXPECT_NEAR(bone.a, m.a, 1e-4) << what;
    EXPECT_NEAR(bone.b, m.b, 1e-4) << what;
    EXPECT_NEAR(bone.c, m.c, 1e-4) << what;
    EXPECT_NEAR(bone.d, m.d, 1e-4) << what;
    EXPECT_NEAR(bone.world_x, m.x, 1e-4) << what;
    EXPECT_NEAR(bone.world_y, m.y, 1e-4) << what;
}

// One row of the inheritance table. The parent text is spliced into the parent bone's JSON object
// after a comma, so it must hold at least one key and neither start nor end with a comma.
struct InheritCase {
    const char* mode;
    const char* parent;  // the parent bone's local values
    Matrix child;        // the child's world transform (local x 5, no turn, scale 1)
};

TEST(SkeletonPose, EachInheritanceModeUnderATurnedScaledParent) {
    // Parent at (10, 0) turned 90° with scale (2, 1): its matrix is
    // [0 -1; 2 0], so the child at local (5, 0) sits at (10, 10) in every mode.
    const char* turned = R"("x":10,"rotation":90,"scaleX":2)";
    // Parent reflected in x (scale (-1, 1)): matrix [-1 0; 0 1]; child at (-5, 0).
    const char* reflected = R"("scaleX":-1)";
    // The position goes through the parent's full matrix whatever the mode: local (5, 0) gives (10
    // + 0·5, 0 + 2·5) = (10, 10). Only the child's axes differ. In the reflected
    // noScaleOrReflection row the x axis stays (-1, 0), and the y axis becomes (0, -1), a quarter
    // turn on from it, which removes the mirror.
    const InheritCase cases[] = {
        {"normal", turned, {0, -1, 2, 0, 10, 10}},
        {"onlyTranslation", turned, {1, 0, 0, 1, 10, 10}},
        {"noRotationOrReflection", turned, {2, 0, 0, 1, 10, 10}},  // scale (2, det/2 = 1) only
        {"noScale", turned, {0, -1, 1, 0, 10, 10}},                 // the 90° turn only
        {"noScaleOrReflection", turned, {0, -1, 1, 0, 10, 10}},
        {"normal", reflected, {-1, 0, 0, 1, -5, 0}},
        {"noScale", reflected, {-1, 0, 0, 1, -5, 0}},               // keeps the reflection
        {"noScaleOrReflection", reflected, {-1, 0, 0, -1, -5, 0}},  // a 180° turn, no reflection
        {"noRotationOrReflection", reflected, {1, 0, 0, 1, -5, 0}},
        {"onlyTranslation", reflected, {1, 0, 0, 1, -5, 0}},
    };
    for (const InheritCase& c : cases) {
        std::string json = std::string(R"({"bones":[{"name":"root"},{"name":"p","parent":"root",)") + c.parent +
                           R"(},{"name":"c","parent":"p","x":5,"transform":")" + c.mode + R"("}]})";
        auto data = Load(json);
        // A failed load has to stop the test here, since the next line dereferences the data.
        ASSERT_TRUE(data);
        auto s = Skeleton_Create(*data);
        Skeleton_UpdateWorldTransform(*s);
        // Bones keep their order in the JSON, so index 2 is the child after the root and the
        // parent.
        ExpectBone(s->bones[2], c.child, std::string(c.mode) + " under " + c.parent);
    }
}

TEST(SkeletonPose, RotationScaleAndShearMakeTheLocalMatrix) {
    // X axis turned by rotation + shearX and scaled by scaleX; Y axis turned by
    // rotation + 90 + shearY and scaled by scaleY: 30°+10° and 30°+90°+20°.
    auto data = Load(R"({"bones":[{"name":"root","x":4,"y":-2,"rotation":30,"scaleX":2,"scaleY":3,
        "shearX":10,"shearY":20}]})");
    auto s = Skeleton_Create(*data);
    Skeleton_UpdateWorldTransform(*s);
    const float r = 3.14159265f / 180;
    ExpectBone(s->bones[0], {std::cos(40 * r) * 2, std::cos(140 * r) * 3, std::sin(40 * r) * 2,
                             std::sin(140 * r) * 3, 4, -2}, "root");
    // Literal values back up the formula above, so an error shared by the code and the expected
    // expressions would still show: 2·cos 40° = 1.532089 and 3·cos 140° = -2.298133.
    EXPECT_NEAR(s->bones[0].a, 1.532089f, 1e-5);
    EXPECT_NEAR(s->bones[0].b, -2.298133f, 1e-5);
}

TEST(SkeletonPose, SkeletonScaleFlipsEvenBonesThatInheritNoScale) {
    auto data = Load(R"({"bones":[{"name":"root"},{"name":"p","parent":"root","scaleX":3},
        {"name":"c","parent":"p","x":1,"transform":"onlyTranslation"}]})");
    auto s = Skeleton_Create(*data);
    s->scale_x = -1;
    s->x = 100;
    Skeleton_UpdateWorldTransform(*s);
    // The child's position passes through the parent's scale and then the flip: 1·3 = 3, negated
    // to -3, plus 100 gives 97. Its own x axis takes the skeleton's sign but not the parent's 3,
    // hence -1 rather than -3.
    ExpectBone(s->bones[2], {-1, 0, 0, 1, 97, 0}, "flipped by the skeleton");
}

TEST(SkeletonPose, YDownTurnsTheRootsYAxis) {
    auto data = Load(R"({"bones":[{"name":"root","y":10,"rotation":90},{"name":"c","parent":"root","x":2}]})");
    auto s = Skeleton_Create(*data);
    s->y = 50;
    // The switch is shared state rather than part of a skeleton, so it is on only around the
    // update and is put back before the checks. Left on, it would flip the poses of tests that run
    // later in the same process.
    SetYDown(true);
    Skeleton_UpdateWorldTransform(*s);
    SetYDown(false);
    // y up: root at (0, 10) facing up. y down: at (0, 50 - 10) facing up the screen.
    ExpectBone(s->bones[0], {0, -1, -1, 0, 0, 40}, "root");
    // The root's x axis is (0, -1) on a y-down screen, so 2 along it takes y from 40 to 38.
    ExpectBone(s->bones[1], {0, -1, -1, 0, 0, 38}, "child");
    EXPECT_NEAR(Bone_WorldRotationX(s->bones[1]), -90, 1e-4);
}

// The root's 15° turn makes the child's world rotation 40°, so returning world values instead of
// local ones would fail. The negative scaleY is the hard part: the mirror must come back as the
// sign of the y scale and leave shearY at 12, not as a half turn in the shear. Rotation and shearX
// both turn the x axis, so a matrix gives only their sum; the bone here has no shearX and the
// whole angle is rotation.
TEST(SkeletonPose, AppliedValuesRecoverTheLocalTransform) {
    auto data = Load(R"({"bones":[{"name":"root","rotation":15},{"name":"c","parent":"root","x":3,"y":4,
        "rotation":25,"scaleX":2,"scaleY":-0.5,"shearY":12}]})");
    auto s = Skeleton_Create(*data);
    Skeleton_UpdateWorldTransform(*s);
    Bone_UpdateAppliedTransform(*s, 1);
    const Bone& b = s->bones[1];
    EXPECT_NEAR(b.ax, 3, 1e-4);
    EXPECT_NEAR(b.ay, 4, 1e-4);
    EXPECT_NEAR(b.arotation, 25, 1e-3);
    EXPECT_NEAR(b.ascale_x, 2, 1e-4);
    EXPECT_NEAR(b.ascale_y, -0.5, 1e-4);
    EXPECT_NEAR(b.ashear_y, 12, 1e-3);
}

// A printf format: the %s sits inside the constraint's object right after its last value, so added
// keys must begin with a comma. A literal percent sign in this text would have to be doubled. The
// lower bone starts at x 10, exactly at the end of the upper bone, which makes the pair a plain
// two-link arm.
const char* kIkSkeleton = R"({"bones":[{"name":"root"},{"name":"upper","parent":"root","length":10},
    {"name":"lower","parent":"upper","x":10,"length":10},{"name":"target","parent":"root","x":10,"y":10}],
    "ik":[{"name":"arm","bones":["upper","lower"],"target":"target"%s}]})";

std::unique_ptr<SkeletonData> IkData(const char* extra) {
    // snprintf cuts the text off at this size instead of overrunning it, and cut JSON would not
    // parse. Enlarge the buffer if the skeleton text or the added keys grow.
    char json[600];
    std::snprintf(json, sizeof json, kIkSkeleton, extra);
    return Load(json);
}

// The target is √200 ≈ 14.14 away, within the reach of 20. By the law of cosines the bend has
// cosine (200 - 100 - 100) / 200 = 0, so it is 90° either way and the sign alone picks the side.
// Rotations are world angles: with the elbow at (0, 10) the upper bone stands at 90° and the lower
// one lies at 0°.
TEST(SkeletonConstraints, TwoBoneIkReachesTheTargetOnTheBendSide) {
    // Two bones of 10 reaching (10, 10): a right angle; bending positive puts
    // the elbow at (10, 0), negative at (0, 10).
    struct Case {
        const char* extra;
        float upper, lower, elbow_x, elbow_y;
    } cases[] = {{"", 0, 90, 10, 0}, {R"(,"bendPositive":true)", 0, 90, 10, 0},
                 {R"(,"bendPositive":false)", 90, 0, 0, 10}};
    for (const Case& c : cases) {
        auto data = IkData(c.extra);
        auto s = Skeleton_Create(*data);
        Skeleton_UpdateWorldTransform(*s);
        const Bone& upper = s->bones[1];
        const Bone& lower = s->bones[2];
        EXPECT_NEAR(Wrap180(Bone_WorldRotationX(upper) - c.upper), 0, 1e-3) << c.extra;
        EXPECT_NEAR(Wrap180(Bone_WorldRotationX(lower) - c.lower), 0, 1e-3) << c.extra;
        EXPECT_NEAR(lower.world_x, c.elbow_x, 1e-3) << c.extra;
        EXPECT_NEAR(lower.world_y, c.elbow_y, 1e-3) << c.extra;
        float tip_x, tip_y;
        // The tip is worked out from the lower bone's own matrix, so it tests reaching the target
        // separately from the elbow's place.
        Bone_LocalToWorld(lower, 10, 0, &tip_x, &tip_y);
        EXPECT_NEAR(tip_x, 10, 1e-3) << c.extra;
        EXPECT_NEAR(tip_y, 10, 1e-3) << c.extra;
    }
}

// Two skeletons share the data, one posed before the switch is turned on and one while it is on.
// The mirror keeps x and negates y and the angles. Angles can be compared without wrapping because
// they are 0° or 90° here, far from the jump at 180°.
TEST(SkeletonConstraints, IkUnderYDownIsTheMirrorOfYUp) {
    for (const char* extra : {"", R"(,"bendPositive":false)"}) {
        auto data = IkData(extra);
        auto up = Skeleton_Create(*data);
        auto down = Skeleton_Create(*data);
        Skeleton_UpdateWorldTransform(*up);
        SetYDown(true);
        Skeleton_UpdateWorldTransform(*down);
        SetYDown(false);
        for (size_t i = 0; i < up->bones.size(); ++i) {
            EXPECT_NEAR(down->bones[i].world_x, up->bones[i].world_x, 1e-3) << extra << i;
            EXPECT_NEAR(down->bones[i].world_y, -up->bones[i].world_y, 1e-3) << extra << i;
            EXPECT_NEAR(Bone_WorldRotationX(down->bones[i]), -Bone_WorldRotationX(up->bones[i]), 1e-3) << extra << i;
        }
    }
}

// The target is 5 away and the bone is 4 long, so a single bone can only point at it, not reach
// it. The unconstrained angle is 0°, so half the mix gives 0 + 0.5·90 = 45°.
TEST(SkeletonConstraints, IkMixAndOneBoneIk) {
    // One bone aiming at (0, 5): 90°; a mix of 0.5 turns it half way.
    auto data = Load(R"({"bones":[{"name":"root"},{"name":"b","parent":"root","length":4},
        {"name":"t","parent":"root","y":5}],"ik":[{"name":"aim","bones":["b"],"target":"t","mix":0.5}]})");
    auto s = Skeleton_Create(*data);
    Skeleton_UpdateWorldTransform(*s);
    EXPECT_NEAR(Bone_WorldRotationX(s->bones[1]), 45, 1e-3);
    // The mix is changed on the posed skeleton, not in its data, and the next update picks it up.
    s->ik[0].mix = 1;
    Skeleton_UpdateWorldTransform(*s);
    EXPECT_NEAR(Bone_WorldRotationX(s->bones[1]), 90, 1e-3);
}

// Without the constraint the hand would sit at (4, 0). Finding it at (0, 4) shows that its world
// transform was worked out after its parent turned, not left over from before.
TEST(SkeletonConstraints, ChildrenOfAConstrainedBoneFollowIt) {
    auto data = Load(R"({"bones":[{"name":"root"},{"name":"b","parent":"root","length":4},
        {"name":"hand","parent":"b","x":4},{"name":"t","parent":"root","y":5}],
        "ik":[{"name":"aim","bones":["b"],"target":"t"}]})");
    auto s = Skeleton_Create(*data);
    Skeleton_UpdateWorldTransform(*s);
    EXPECT_NEAR(s->bones[2].world_x, 0, 1e-3);
    EXPECT_NEAR(s->bones[2].world_y, 4, 1e-3);
}

// Rotation adds the offset to the target's angle, 30 + 15 = 45. The offset x of 1 is measured in
// the target's own space, so its scale of 2 stretches it to 2 along the 30° direction. That puts
// the full-mix point at about (11.73, 21), and half way there is about (6.37, 10.5).
TEST(SkeletonConstraints, TransformConstraintCopiesTheTargetsWorldValues) {
    auto data = Load(R"({"bones":[{"name":"root"},{"name":"b","parent":"root","x":1},
        {"name":"t","parent":"root","x":10,"y":20,"rotation":30,"scaleX":2}],
        "transform":[{"name":"copy","bones":["b"],"target":"t","rotation":15,"x":1,
        "rotateMix":1,"translateMix":0.5,"scaleMix":1,"shearMix":0}]})");
    auto s = Skeleton_Create(*data);
    Skeleton_UpdateWorldTransform(*s);
    const Bone& b = s->bones[1];
    EXPECT_NEAR(Bone_WorldRotationX(b), 45, 1e-3);
    EXPECT_NEAR(Bone_WorldScaleX(b), 2, 1e-4);
    // Half way from (1, 0) to the target's offset point (10 + 2cos30, 20 + 2sin30).
    EXPECT_NEAR(b.world_x, (1 + 10 + 2 * std::cos(30 * 3.14159265f / 180)) / 2, 1e-3);
    EXPECT_NEAR(b.world_y, (0 + 20 + 1) / 2.0f, 1e-3);
}

// Local absolute mode blends towards the target's value, 10 + 0.5·(30 - 10) = 20, while relative
// mode adds it on top. The last two rows give no rotateMix and expect the full turn, so they also
// rely on its default being 1. The target's scale of 2 must not leak through, as scaleMix is 0.
TEST(SkeletonConstraints, TransformConstraintLocalAndRelativeModes) {
    // b turned 10° at (1, 0); the target turned 30° at (10, 20), scale 2.
    struct Case {
        const char* modes;
        float rotation, x, y;
    } cases[] = {
        {R"("local":true,"rotateMix":0.5,"translateMix":0)", 20, 1, 0},       // half way to 30
        {R"("local":true,"relative":true,"translateMix":0)", 40, 1, 0},       // 10 + 30
        {R"("relative":true,"rotation":15,"translateMix":1)", 55, 11, 20},    // + 30 + 15, + target position
    };
    for (const Case& c : cases) {
        auto data = Load(std::string(R"({"bones":[{"name":"root"},{"name":"b","parent":"root","x":1,"rotation":10},
            {"name":"t","parent":"root","x":10,"y":20,"rotation":30,"scaleX":2}],
            "transform":[{"name":"copy","bones":["b"],"target":"t","scaleMix":0,"shearMix":0,)") + c.modes + "}]}");
        ASSERT_TRUE(data);
        auto s = Skeleton_Create(*data);
        Skeleton_UpdateWorldTransform(*s);
        EXPECT_NEAR(Bone_WorldRotationX(s->bones[1]), c.rotation, 1e-3) << c.modes;
        EXPECT_NEAR(s->bones[1].world_x, c.x, 1e-3) << c.modes;
        EXPECT_NEAR(s->bones[1].world_y, c.y, 1e-3) << c.modes;
        EXPECT_NEAR(Bone_WorldScaleX(s->bones[1]), 1, 1e-4) << c.modes;
    }
}

// Vertices come in threes, handle, anchor, handle, so six of them make two anchors and one curve.
// The first and last handles lie beyond the ends and do not shape it. Position 5 puts the first
// bone at x 5, and its length of 10 puts the next at 15. Unconstrained they would be at 0 and 10,
// so the checks fail if the constraint does nothing.
TEST(SkeletonConstraints, PathConstraintLaysBonesAlongAStraightPath) {
    // A straight open path from (0,0) to (30,0) (handles on the line); two
    // bones of length 10 laid from 0 with length spacing.
    auto data = Load(R"({"bones":[{"name":"root"},{"name":"a","parent":"root","length":10},
        {"name":"b","parent":"a","x":10,"length":10}],
        "slots":[{"name":"track","bone":"root","attachment":"line"}],
        "skins":{"default":{"track":{"line":{"type":"path","vertexCount":6,"lengths":[30,30],
        "vertices":[-10,0, 0,0, 10,0, 20,0, 30,0, 40,0]}}}},
        "path":[{"name":"follow","bones":["a","b"],"target":"track","rotateMode":"tangent",
        "positionMode":"fixed","position":5}]})");
    auto s = Skeleton_Create(*data);
    Skeleton_UpdateWorldTransform(*s);
    EXPECT_NEAR(s->bones[1].world_x, 5, 1e-2);
    EXPECT_NEAR(s->bones[1].world_y, 0, 1e-3);
    EXPECT_NEAR(s->bones[2].world_x, 15, 1e-2);
    EXPECT_NEAR(Bone_WorldRotationX(s->bones[2]), 0, 1e-2);
}

// One uv pair means one vertex, and the longer vertices list marks the mesh as weighted. It reads
// as a bone count of 2, then bone index, x, y and weight for each bone.
TEST(SkeletonAttachments, WeightedMeshVertexIsTheWeightedSumOfItsBones) {
    // b1 at (10, 0); b2 at (0, 10) turned 90°. The vertex is (1, 0) in each,
    // half and half: (11, 0) and (0, 11) average to (5.5, 5.5).
    auto data = Load(R"({"bones":[{"name":"root"},{"name":"b1","parent":"root","x":10},
        {"name":"b2","parent":"root","y":10,"rotation":90}],
        "slots":[{"name":"s","bone":"root","attachment":"m"}],
        "skins":{"default":{"s":{"m":{"type":"mesh","uvs":[0,0],"triangles":[],
        "vertices":[2, 1,1,0,0.5, 2,1,0,0.5]}}}}})");
    auto s = Skeleton_Create(*data);
    Skeleton_UpdateWorldTransform(*s);
    const Attachment* m = s->slots[0].attachment;
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->weighted());
    float v[2];
    VertexAttachment_ComputeWorldVertices(*s, 0, *m, 0, 2, v, 0, 2);
    EXPECT_NEAR(v[0], 5.5, 1e-4);
    EXPECT_NEAR(v[1], 5.5, 1e-4);
    // A deform offset of (1, 0) in each bone's space: (12, 0) and (0, 12).
    s->slots[0].deform = {1, 0, 1, 0};
    VertexAttachment_ComputeWorldVertices(*s, 0, *m, 0, 2, v, 0, 2);
    EXPECT_NEAR(v[0], 6, 1e-4);
    EXPECT_NEAR(v[1], 6, 1e-4);
}

TEST(SkeletonAttachments, RegionCornersInBoneSpace) {
    // 20×10 region at (5, 0) turned 90° on a bone at (100, 0): corners BL,
    // TL, TR, BR before turning are (±10, ±5).
    auto data = Load(R"({"bones":[{"name":"root","x":100}],"slots":[{"name":"s","bone":"root","attachment":"r"}],
        "skins":{"default":{"s":{"r":{"x":5,"rotation":90,"width":20,"height":10}}}}})");
    auto s = Skeleton_Create(*data);
    Skeleton_UpdateWorldTransform(*s);
    float v[8];
    RegionAttachment_ComputeWorldVertices(*s, 0, *s->slots[0].attachment, v, 0, 2);
    // Bottom left, traced: (-10, -5) turned 90° is (5, -10), the region's x of 5 makes it (10,
    // -10), and the bone at 100 makes it (110, -10). The order of the corners counts, not just the
    // set of points.
    const float want[8] = {110, -10, 100, -10, 100, 10, 110, 10};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(v[i], want[i], 1e-4) << i;
    float x0, y0, x1, y1;
    std::vector<float> scratch;
    // The bounds are read only after a true result, so the assertion stops the test before it
    // could use unset values. The corners above span x 100 to 110 and y -10 to 10.
    ASSERT_TRUE(Skeleton_GetBounds(*s, &x0, &y0, &x1, &y1, scratch));
    EXPECT_NEAR(x0, 100, 1e-4);
    EXPECT_NEAR(y1, 10, 1e-4);
}

}  // namespace
