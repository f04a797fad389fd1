// Instances of skeleton sprites collide by their bounding-box polygons as
// posed at their image and placement, through the instance collision tests
// with the sprite table's tests installed as the runner's start-up installs
// them: their box (and bbox_*) is the polygons' box, and each precise test
// asks the polygons.
#include <algorithm>
#include <limits>
#include <string>

#include "draw/sprites/instance_skeleton.h"
#include "draw/sprites/sprite_runtime.h"
#include "room/scene/sprite_collision.h"
#include "runner/base/runner_hooks.h"
#include "runner/collision/collision_instance.h"
#include "runner/collision/collision_pass.h"
#include "runner/instances/instance.h"
#include "runner/instances/sprite_seam.h"
#include "runner/variables/variables_runner.h"
#include "script/variables/builtin_variables.h"
#include "text_support.h"

namespace {

// A bounding box polygon on the root; "move" slides the root 30 along x over
// a second (30 frames).
std::string BoxJson(const char* vertices, int count = 4)
{
    return std::string(R"({"skeleton":{"width":20,"height":20},
"bones":[{"name":"root"}],
"slots":[{"name":"hit","bone":"root","attachment":"hit"}],
"skins":{"default":{"hit":{"hit":{"type":"boundingbox","vertexCount":)") +
           std::to_string(count) + R"(,"vertices":[)" + vertices + R"(]}}}},
"animations":{"move":{"bones":{"root":{"translate":[{"time":0,"x":0},{"time":1,"x":30}]}}}}})";
}

const char kAtlas[] = "page.png\nsize: 8,8\n";

class SkeletonCollision : public DrawTest {
protected:
    GameFolder folder;
    RunnerHooks hooks;
    SpriteLookup lookup = nullptr;
    int diamond = -1, square = -1, block = -1;
    std::vector<CInstance*> made;

    void SetUp() override
    {
        DrawTest::SetUp();
        hooks = Runner_Hooks();
        lookup = SpriteSeam_GetLookup();
        SpriteCollision_Install();
        Runner_Hooks().skeleton_free = InstanceSkeleton_Free;
        // The diamond's tips are 10 from the root; the square's corners 10 along each axis.
        diamond = Add("diamond", "0,-10, 10,0, 0,10, -10,0");
        square = Add("square", "-10,-10, 10,-10, 10,10, -10,10");
        folder.Write("block.png", SolidPNG(8, 8, 0xFFFFFFFFu));
        block = Sprite_Add("block.png", 1, true, false, false, 0, 0);
        ASSERT_GE(block, 0);
    }
    void TearDown() override
    {
        for (CInstance* i : made) delete i;
        Collision_ResetMaskTests();
        Collision_ResetSkeletonTests();
        SpriteSeam_SetLookup(lookup);
        Runner_Hooks() = hooks;
        DrawTest::TearDown();
    }
    int Add(const std::string& name, const char* vertices, int count = 4)
    {
        const std::string json = BoxJson(vertices, count);
        folder.Write(name + ".json", Bytes(json.begin(), json.end()));
        folder.Write(name + ".atlas", Bytes(kAtlas, kAtlas + sizeof kAtlas - 1));
        folder.Write("page.png", SolidPNG(8, 8, 0xFFFFFFFFu));
        const int index = Sprite_Add((name + ".json").c_str(), 1, false, false, false, 0, 0);
        EXPECT_GE(index, 0) << name;
        return index;
    }
    CInstance* At(int sprite, float x, float y, float frame = 0)
    {
        auto* i = new CInstance(x, y, 100001 + int(made.size()), -1, false);
        i->sprite_index = sprite;
        i->image_index = frame;
        i->bbox_dirty = 1;
        made.push_back(i);
        return i;
    }
};

TEST_F(SkeletonCollision, TheBoxAndTheBboxVariablesFollowThePose)
{
    Runner_AddVariableFamilies();
    Variable_BuiltIn_Init();
    auto read = [](CInstance* i, const char* name) {
        RValue out = RValue_MakeUndefined();
        EXPECT_TRUE(Variable_GetValue(i, Variable_FindBuiltin(name), ARRAY_INDEX_NO_INDEX, &out)) << name;
        return out.val;
    };
    CInstance* i = At(diamond, 100, 100);
    EXPECT_EQ(read(i, "bbox_left"), 90);
    EXPECT_EQ(read(i, "bbox_top"), 90);
    EXPECT_EQ(read(i, "bbox_right"), 110);
    EXPECT_EQ(read(i, "bbox_bottom"), 110);
    EXPECT_EQ(i->precise, 1);
    // Half-way through "move" with no setter marking the box stale.
    i->image_index = 15;
    EXPECT_EQ(read(i, "bbox_left"), 105);
    EXPECT_EQ(read(i, "bbox_right"), 125);
    // Twice the size, turned a quarter: a diamond twice as large round the
    // root, which the animation keeps 15 to the right.
    i->image_xscale = i->image_yscale = 2;
    i->image_angle = 90;
    EXPECT_EQ(read(i, "bbox_left"), 95);
    EXPECT_EQ(read(i, "bbox_right"), 135);
    EXPECT_EQ(read(i, "bbox_top"), 80);
    Variable_BuiltIn_Free();
    Variable_ClearAccessorFamilies();
}

TEST_F(SkeletonCollision, PointsShapesAndLinesAskThePolygonsWhenPrecise)
{
    CInstance* i = At(diamond, 100, 100);
    struct Case {
        const char* what;
        bool (*test)(CInstance*, bool);
        bool precise, imprecise;  // the answers asked precisely and not
    };
    const Case cases[] = {
        {"a point inside the diamond", [](CInstance* s, bool p) { return Collision_Point(s, 104, 103, p); }, true, true},
        {"a point in the box's corner, outside the diamond",
         [](CInstance* s, bool p) { return Collision_Point(s, 108, 108, p); }, false, true},
        {"a point outside the box", [](CInstance* s, bool p) { return Collision_Point(s, 120, 100, p); }, false, false},
        {"a rectangle over the right tip",
         [](CInstance* s, bool p) { return Collision_Rectangle(s, 105, 95, 115, 105, p); }, true, true},
        {"a rectangle in the box's corner",
         [](CInstance* s, bool p) { return Collision_Rectangle(s, 106, 106, 112, 112, p); }, false, true},
        {"a rectangle wholly inside the diamond",
         [](CInstance* s, bool p) { return Collision_Rectangle(s, 98, 98, 102, 102, p); }, false, true},
        {"an ellipse round the root",
         [](CInstance* s, bool p) { return Collision_Ellipse(s, 96, 96, 104, 104, p); }, true, true},
        {"an ellipse in the box's corner",
         [](CInstance* s, bool p) { return Collision_Ellipse(s, 106, 106, 114, 114, p); }, false, true},
        {"a line across the diamond", [](CInstance* s, bool p) { return Collision_Line(s, 80, 100, 120, 100, p); },
         true, true},
        {"a line across the box's corner",
         [](CInstance* s, bool p) { return Collision_Line(s, 104, 112, 112, 104, p); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.test(i, true), c.precise);
        EXPECT_EQ(c.test(i, false), c.imprecise);
    }
    // Half the size: an ellipse over its right half holds places inside it.
    i->image_xscale = i->image_yscale = 0.5f;
    EXPECT_TRUE(Collision_Ellipse(i, 103, 99, 105, 101, true));
    EXPECT_FALSE(Collision_Ellipse(i, 103, 103, 105, 105, true));
    i->image_xscale = i->image_yscale = 1;
    // Half-way through "move" the diamond is 15 to the right.
    i->image_index = 15;
    EXPECT_FALSE(Collision_Point(i, 104, 103, true));
    EXPECT_TRUE(Collision_Point(i, 119, 103, true));
    EXPECT_TRUE(Collision_Ellipse(i, 111, 96, 119, 104, true));
}

TEST_F(SkeletonCollision, ALineThroughTwoCornersOfASquareBoxHitsIt)
{
    CInstance* i = At(square, 100, 100);
    EXPECT_TRUE(Collision_Line(i, 90, 90, 110, 110, true));
    EXPECT_TRUE(Collision_Line(i, 90, 110, 110, 90, true));
    EXPECT_TRUE(Collision_Line(i, 80, 80, 120, 120, true));
}

TEST_F(SkeletonCollision, InstancesMeetSkeletonsAndSpriteMasks)
{
    CInstance* a = At(diamond, 100, 100);
    struct Case {
        const char* what;
        int sprite;
        float x, y;
        bool precise, imprecise;
    };
    const Case cases[] = {
        {"a diamond whose tip crosses the first's", diamond, 115, 100, true, true},
        {"a diamond beside the first's edge, boxes overlapping", diamond, 115, 115, false, true},
        {"a diamond far away", diamond, 200, 100, false, false},
        {"a block over the right tip", block, 104, 98, true, true},
        {"a block in the box's corner", block, 108, 108, false, true},
        {"a block far away", block, 200, 100, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstance* b = At(c.sprite, c.x, c.y);
        // Either way round.
        EXPECT_EQ(Collision_Instance(a, b, true), c.precise);
        EXPECT_EQ(Collision_Instance(b, a, true), c.precise);
        EXPECT_EQ(Collision_Instance(a, b, false), c.imprecise);
        EXPECT_EQ(Collision_Instance(b, a, false), c.imprecise);
    }
    // A diamond half-way through "move" has slid onto the block to its right.
    CInstance* moved = At(diamond, 100, 100, 15);
    EXPECT_TRUE(Collision_Instance(moved, At(block, 120, 96), true));
    EXPECT_FALSE(Collision_Instance(a, At(block, 120, 96), true));
}

TEST_F(SkeletonCollision, MirroredTurnedAndBrokenPlacementsAnswerByThePolygons)
{
    // A right triangle in the quarter right of and above the root (the
    // skeleton's y grows up).
    const int corner = Add("corner", "0,0, 10,0, 0,10", 3);
    CInstance* i = At(corner, 100, 100);
    EXPECT_TRUE(Collision_Point(i, 102, 98, true));
    EXPECT_FALSE(Collision_Point(i, 102, 102, true));
    EXPECT_FALSE(Collision_Point(i, 98, 98, true));
    // Mirrored in x it lies left of the root; turned a half, below-left.
    i->image_xscale = -1;
    EXPECT_FALSE(Collision_Point(i, 102, 98, true));
    EXPECT_TRUE(Collision_Point(i, 98, 98, true));
    i->image_xscale = 1;
    i->image_angle = 180;
    EXPECT_TRUE(Collision_Point(i, 98, 102, true));
    EXPECT_FALSE(Collision_Point(i, 102, 98, true));
    i->image_angle = 0;
    // Placements no game means but a script can make: every test answers
    // (a place past the int range or no number at all must not be cast).
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float frame, xscale, yscale, angle;
    };
    const Case cases[] = {
        {"an image index past the int range", 1e30f, 1, 1, 0},
        {"an image index below it", -1e30f, 1, 1, 0},
        {"an image index of no number", nan, 1, 1, 0},
        {"an infinite image index", inf, 1, 1, 0},
        {"scaled to nothing", 0, 0, 0, 0},
        {"scales of no number", 0, nan, nan, 0},
        {"huge scales", 0, 1e30f, -1e30f, 0},
        {"an angle of no number", 0, 1, 1, nan},
        {"a huge angle", 0, 1, 1, 1e30f},
    };
    CInstance* other = At(diamond, 104, 100);
    CInstance* solid = At(block, 100, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        i->image_index = c.frame;
        i->image_xscale = c.xscale, i->image_yscale = c.yscale, i->image_angle = c.angle;
        i->bbox_dirty = 1;
        Collision_Point(i, 102, 102, true);
        Collision_Rectangle(i, 90, 90, 110, 110, true);
        Collision_Ellipse(i, 95, 95, 105, 105, true);
        Collision_Line(i, 90, 90, 110, 110, true);
        Collision_Instance(i, other, true);
        Collision_Instance(other, i, true);
        Collision_Instance(i, solid, true);
        EXPECT_LE(i->bbox_left, i->bbox_right);
        EXPECT_LE(i->bbox_top, i->bbox_bottom);
    }
    // Scaled to nothing it has no area to hold a point.
    i->image_index = 0, i->image_xscale = i->image_yscale = 0, i->image_angle = 0;
    EXPECT_FALSE(Collision_Point(i, 100, 100, true));
}

TEST_F(SkeletonCollision, PolygonsWithTooFewOrCollinearPointsHoldNothing)
{
    struct Case {
        const char* what;
        const char* vertices;
        int count;
    };
    const Case cases[] = {
        {"no point", "", 0},
        {"one point", "0,0", 1},
        {"two points", "-10,0, 10,0", 2},
        {"three points on a line", "-10,0, 0,0, 10,0", 3},
        {"four points on one place", "0,0, 0,0, 0,0, 0,0", 4},
    };
    CInstance* other = At(diamond, 100, 100);
    CInstance* solid = At(block, 96, 96);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int sprite = Add(std::string("flat") + std::to_string(c.count) + std::to_string(*c.vertices != 0),
                               c.vertices, c.count);
        if (sprite < 0) continue;
        CInstance* i = At(sprite, 100, 100);
        EXPECT_FALSE(Collision_Point(i, 100, 100, true));
        EXPECT_FALSE(Collision_Point(i, 101, 100, true));
        EXPECT_FALSE(Collision_Ellipse(i, 95, 95, 105, 105, true));
        EXPECT_FALSE(Collision_Instance(i, solid, true));
        EXPECT_FALSE(Collision_Instance(solid, i, true));
        Collision_Rectangle(i, 90, 90, 110, 110, true);
        Collision_Line(i, 90, 90, 110, 110, true);
        Collision_Instance(i, other, true);
        Collision_Instance(other, i, true);
        EXPECT_LE(i->bbox_left, i->bbox_right);
    }
}

// A skeleton sprite only as an instance's mask: the instance has no skeleton
// of its own, so its box is the mask sprite's box (the skeleton's size about
// the origin given), and each precise test asks the mask's polygons posed at
// the instance's image and placement.
TEST_F(SkeletonCollision, ASkeletonUsedOnlyAsAMaskCollidesByItsPolygons)
{
    // The diamond again, its 20 x 20 box centred on the root.
    const int centred = Sprite_Add("diamond.json", 1, false, false, false, 10, 10);
    ASSERT_GE(centred, 0);
    for (const int own : {block, -1}) {
        SCOPED_TRACE(own < 0 ? "no sprite of its own" : "a plain sprite of its own");
        CInstance* i = At(own, 100, 100);
        i->mask_index = centred;
        struct Case {
            const char* what;
            bool (*test)(CInstance*, bool);
            bool precise, imprecise;
        };
        const Case cases[] = {
            {"a point inside the diamond", [](CInstance* s, bool p) { return Collision_Point(s, 104, 103, p); }, true,
             true},
            {"a point in the box's corner", [](CInstance* s, bool p) { return Collision_Point(s, 107, 107, p); },
             false, true},
            {"a rectangle over the right tip",
             [](CInstance* s, bool p) { return Collision_Rectangle(s, 105, 95, 115, 105, p); }, true, true},
            {"a rectangle in the box's corner",
             [](CInstance* s, bool p) { return Collision_Rectangle(s, 106, 106, 112, 112, p); }, false, true},
            {"an ellipse round the root",
             [](CInstance* s, bool p) { return Collision_Ellipse(s, 96, 96, 104, 104, p); }, true, true},
            {"an ellipse in the box's corner",
             [](CInstance* s, bool p) { return Collision_Ellipse(s, 106, 106, 114, 114, p); }, false, true},
            {"a line across the diamond",
             [](CInstance* s, bool p) { return Collision_Line(s, 80, 100, 120, 100, p); }, true, true},
            {"a line across the box's corner",
             [](CInstance* s, bool p) { return Collision_Line(s, 104, 112, 112, 104, p); }, false, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(c.test(i, true), c.precise);
            EXPECT_EQ(c.test(i, false), c.imprecise);
        }
        EXPECT_EQ(i->bbox_left, 90);
        EXPECT_EQ(i->bbox_right, 109);
        EXPECT_EQ(i->bbox_bottom, 109);

        struct Pair {
            const char* what;
            int sprite, mask;
            float x, y;
            bool precise, imprecise;
        };
        const Pair pairs[] = {
            {"a block over the right tip", block, -1, 104, 98, true, true},
            {"a block in the box's corner", block, -1, 106, 106, false, true},
            {"a block far away", block, -1, 200, 100, false, false},
            {"a skeleton whose tip crosses the diamond's", diamond, -1, 115, 100, true, true},
            {"a skeleton beside the diamond's edge", diamond, -1, 115, 115, false, true},
            {"another mask-only diamond crossing it", block, centred, 115, 100, true, true},
            {"another mask-only diamond beside its edge", -1, centred, 115, 115, false, true},
        };
        for (const Pair& c : pairs) {
            SCOPED_TRACE(c.what);
            CInstance* other = At(c.sprite, c.x, c.y);
            other->mask_index = c.mask;
            EXPECT_EQ(Collision_Instance(i, other, true), c.precise);
            EXPECT_EQ(Collision_Instance(other, i, true), c.precise);
            EXPECT_EQ(Collision_Instance(i, other, false), c.imprecise);
            EXPECT_EQ(Collision_Instance(other, i, false), c.imprecise);
        }
    }
    // Posed at the instance's image: half-way through "move" the diamond has
    // slid 15 to the right, within the box that stays.
    CInstance* moved = At(block, 100, 100, 15);
    moved->mask_index = centred;
    EXPECT_FALSE(Collision_Point(moved, 92, 100, true));
    EXPECT_TRUE(Collision_Point(moved, 108, 100, true));
    EXPECT_FALSE(Collision_Ellipse(moved, 91, 97, 97, 103, true));
    // Placements no game means: every test answers (the box is the
    // mask sprite's, as for any mask).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CInstance* solid = At(block, 100, 100);
    CInstance* skeleton = At(diamond, 104, 100);
    for (const float v : {nan, 1e30f, -1e30f, 0.0f}) {
        moved->image_index = v, moved->image_xscale = v, moved->image_yscale = v, moved->image_angle = v;
        moved->bbox_dirty = 1;
        Collision_Point(moved, 102, 102, true);
        Collision_Rectangle(moved, 90, 90, 110, 110, true);
        Collision_Ellipse(moved, 95, 95, 105, 105, true);
        Collision_Line(moved, 90, 90, 110, 110, true);
        Collision_Instance(moved, solid, true);
        Collision_Instance(skeleton, moved, true);
    }
}

// An instance whose own sprite is a skeleton takes its skeleton for every
// test, whatever its mask: the mask sprite only has to exist and lend its
// precise flag to the point test.
TEST_F(SkeletonCollision, AnInstancesOwnSkeletonWinsOverAPlainMask)
{
    CInstance* i = At(diamond, 100, 100);
    i->mask_index = block;  // solid over 100..107 both ways
    struct Case {
        const char* what;
        bool (*test)(CInstance*);
        bool want;
    };
    const Case cases[] = {
        {"a point of the block outside the diamond", [](CInstance* s) { return Collision_Point(s, 107, 107, true); },
         false},
        {"a point of the diamond outside the block", [](CInstance* s) { return Collision_Point(s, 92, 100, true); },
         true},
        {"an ellipse of the diamond outside the block",
         [](CInstance* s) { return Collision_Ellipse(s, 91, 97, 97, 103, true); }, true},
        {"a line through the block's corner only",
         [](CInstance* s) { return Collision_Line(s, 104, 108, 108, 104, true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.test(i), c.want);
    }
    // The box is the pose's, not the block's.
    EXPECT_EQ(i->bbox_left, 90);
    EXPECT_EQ(i->bbox_right, 110);
    // Against a block left of the root: the diamond meets it, the mask would not.
    CInstance* left = At(block, 91, 96);
    EXPECT_TRUE(Collision_Instance(i, left, true));
    EXPECT_TRUE(Collision_Instance(left, i, true));
    // Against a block inside the mask's pixels but outside the diamond.
    CInstance* corner = At(block, 106, 106);
    EXPECT_FALSE(Collision_Instance(i, corner, true));
    EXPECT_FALSE(Collision_Instance(corner, i, true));
    // A mask that does not exist leaves nothing to collide with.
    i->mask_index = 12345;
    EXPECT_FALSE(Collision_Point(i, 100, 100, true));
}

// A skeleton as a mask only answers as the same skeleton as the instance's
// own sprite does wherever both boxes reach, under every turn and mirror:
// an arrowhead pointing right shows which way it faces.
TEST_F(SkeletonCollision, AMaskOnlySkeletonFacesAsTheSameSkeletonOfItsOwn)
{
    const std::string json = BoxJson("-10,-10, 9,0, -10,9", 3);
    folder.Write("arrow.json", Bytes(json.begin(), json.end()));
    folder.Write("arrow.atlas", Bytes(kAtlas, kAtlas + sizeof kAtlas - 1));
    const int arrow = Sprite_Add("arrow.json", 1, false, false, false, 10, 10);
    ASSERT_GE(arrow, 0);
    const struct {
        float xscale, yscale, angle, frame;
    } placements[] = {{1, 1, 0, 0},  {-1, 1, 0, 0},  {1, -1, 0, 0},  {1, 1, 180, 0}, {1, 1, 90, 0},
                      {-1, 1, 30, 0}, {2, 2, 0, 0}, {-2, 1, 45, 0}, {1, 1, 0, 10}, {-1, 1, 0, 10}};
    for (const auto& p : placements) {
        SCOPED_TRACE(testing::Message() << "scale " << p.xscale << ", " << p.yscale << " angle " << p.angle
                                        << " frame " << p.frame);
        CInstance* own = At(arrow, 100, 100, p.frame);
        CInstance* masked = At(block, 100, 100, p.frame);
        masked->mask_index = arrow;
        for (CInstance* i : {own, masked}) {
            i->image_xscale = p.xscale, i->image_yscale = p.yscale, i->image_angle = p.angle;
            i->bbox_dirty = 1;
        }
        int inside = 0;
        for (int y = 70; y <= 130; y += 2)
            for (int x = 70; x <= 130; x += 2) {
                Collision_Point(own, float(x), float(y), false);  // the boxes as posed
                Collision_Point(masked, float(x), float(y), false);
                const bool in_both = x >= std::max(own->bbox_left, masked->bbox_left) &&
                                     x <= std::min(own->bbox_right, masked->bbox_right) &&
                                     y >= std::max(own->bbox_top, masked->bbox_top) &&
                                     y <= std::min(own->bbox_bottom, masked->bbox_bottom);
                if (!in_both) continue;
                const bool want = Collision_Point(own, float(x), float(y), true);
                inside += want;
                EXPECT_EQ(Collision_Point(masked, float(x), float(y), true), want) << x << ", " << y;
            }
        EXPECT_GT(inside, 20);
        // Against a block at the tip and one by the back's upper corner
        // (the polygons an animation moves past the mask's box are cut by
        // it, and a mirrored mask's box is a sprite's, so none at its edges).
        if (p.frame != 0) continue;
        for (const float at : {86.0f, 103.0f}) {
            CInstance* other = At(block, at, at == 86 ? 86 : 97);
            EXPECT_EQ(Collision_Instance(masked, other, true), Collision_Instance(own, other, true)) << at;
            EXPECT_EQ(Collision_Instance(other, masked, true), Collision_Instance(other, own, true)) << at;
        }
    }
}

// The mask is looked up at each test: changed to another skeleton, cleared
// to the instance's own sprite, or deleted under the instance, each test
// answers for the mask the instance has then.
TEST_F(SkeletonCollision, AMaskSkeletonChangedClearedOrDeletedAtRunTime)
{
    const int centred_diamond = Sprite_Add("diamond.json", 1, false, false, false, 10, 10);
    const int centred_square = Sprite_Add("square.json", 1, false, false, false, 10, 10);
    ASSERT_GE(centred_diamond, 0);
    ASSERT_GE(centred_square, 0);
    CInstance* i = At(block, 100, 100);
    CInstance* corner = At(block, 84, 84);  // over the square's corner, beside the diamond's edge
    auto use = [i](int mask) {
        i->mask_index = mask;
        i->bbox_dirty = 1;
    };
    use(centred_diamond);
    EXPECT_FALSE(Collision_Point(i, 92, 92, true));
    EXPECT_FALSE(Collision_Instance(i, corner, true));
    use(centred_square);
    EXPECT_TRUE(Collision_Point(i, 92, 92, true));
    EXPECT_TRUE(Collision_Instance(i, corner, true));
    EXPECT_TRUE(Collision_Instance(corner, i, true));
    // Cleared: the block's own pixels over 100..107.
    use(-1);
    EXPECT_FALSE(Collision_Point(i, 92, 92, true));
    EXPECT_TRUE(Collision_Point(i, 107, 107, true));
    EXPECT_FALSE(Collision_Instance(i, corner, true));
    // Deleted while the instance holds it: nothing to collide with (the box
    // of a missing mask is the point at the instance), and no test reads
    // what the sprite held.
    use(centred_square);
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "the square held" : "the square deleted");
        if (!held) {
            ASSERT_TRUE(Sprite_Delete(centred_square));
            i->bbox_dirty = 1;
        }
        EXPECT_EQ(Collision_Point(i, 92, 92, true), held);
        EXPECT_EQ(Collision_Rectangle(i, 90, 90, 99, 99, true), held);
        EXPECT_EQ(Collision_Ellipse(i, 88, 88, 99, 99, true), held);
        EXPECT_EQ(Collision_Line(i, 90, 95, 99, 92, true), held);
        EXPECT_EQ(Collision_Instance(i, corner, true), held);
        EXPECT_EQ(Collision_Instance(corner, i, true), held);
    }
    // Another skeleton instance meeting it asks for the deleted mask too.
    CInstance* skeleton = At(diamond, 100, 100);
    EXPECT_FALSE(Collision_Instance(skeleton, i, true));
    EXPECT_FALSE(Collision_Instance(i, skeleton, true));
}

}  // namespace
