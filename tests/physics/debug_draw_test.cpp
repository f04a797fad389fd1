// Physics debug drawing as it reaches the recording fake device: the flag
// mapping, Box2D's colours, the world's shapes and joints, and one
// instance's fixtures and joints drawn in pixels (the draw offset of 1
// removed).
#include <algorithm>
#include <cstring>
#include <functional>

#include "gfx/pipeline/batch.h"
#include "gfx/fake/fake_device.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/shapes/primitive.h"
#include "joints_fixture.h"
#include "physics/debug_draw.h"

namespace {

using namespace joints_fixture;

struct Point {
    float x, y;
};

class DebugDrawTest : public JointsTest {
protected:
    FakeDevice* fake = nullptr;

    void SetUp() override
    {
        JointsTest::SetUp();
        Graphics_ResetAll();
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        std::string error;
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0, &error)) << error;
        fake = static_cast<FakeDevice*>(GR_Device());
        GraphicsFlush();
        fake->ClearLog();
        Primitive_Reset();
    }
    void TearDown() override
    {
        GR_Shutdown();
        Graphics_ResetAll();
        JointsTest::TearDown();
    }

    struct Drawn {
        std::vector<Point> lines, lines_strip, triangles;
        std::vector<uint32_t> colours;
        size_t Count() const { return lines.size() + lines_strip.size() + triangles.size(); }
    };
    // The vertices drawn since the last call, by primitive kind.
    Drawn Take()
    {
        GraphicsFlush();
        Drawn d;
        for (const FakeDraw& draw : fake->draws) {
            // Plain and textured vertices both start with x, y, z, colour.
            if (draw.stride != sizeof(VertexColour) && draw.stride != sizeof(VertexColourTex)) continue;
            std::vector<Point>* to = draw.type == PT_LINELIST    ? &d.lines
                                     : draw.type == PT_LINESTRIP ? &d.lines_strip
                                                                 : &d.triangles;
            for (size_t at = 0; at + draw.stride <= draw.vertices.size(); at += draw.stride) {
                VertexColour v;
                std::memcpy(&v, draw.vertices.data() + at, sizeof v);
                to->push_back({v.x - 1.0f, v.y - 1.0f});
                d.colours.push_back(v.colour);
            }
        }
        fake->draws.clear();
        return d;
    }
    static void ExpectBox(const std::vector<Point>& points, Point low, Point high, const char* what)
    {
        ASSERT_FALSE(points.empty()) << what;
        Point lo{1e9f, 1e9f}, hi{-1e9f, -1e9f};
        for (const Point& p : points) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
        }
        EXPECT_NEAR(lo.x, low.x, 1e-3) << what;
        EXPECT_NEAR(lo.y, low.y, 1e-3) << what;
        EXPECT_NEAR(hi.x, high.x, 1e-3) << what;
        EXPECT_NEAR(hi.y, high.y, 1e-3) << what;
    }
    static void ExpectLines(const std::vector<Point>& got, const std::vector<Point>& expected, const char* what)
    {
        ASSERT_EQ(got.size(), expected.size()) << what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, expected[i].x, 1e-3) << what << " vertex " << i;
            EXPECT_NEAR(got[i].y, expected[i].y, 1e-3) << what << " vertex " << i;
        }
    }
    const CPhysicsDebugRender* Render() { return static_cast<const CPhysicsDebugRender*>(World().debug_renderer); }
};

TEST_F(DebugDrawTest, ScriptFlagsMapToBox2DFlags)
{
    const uint32_t cases[][2] = {{1, b2Draw::e_shapeBit},      {2, b2Draw::e_jointBit}, {4, b2Draw::e_centerOfMassBit},
                                 {8, b2Draw::e_aabbBit},       {16, 0},                 {32, 0},
                                 {64, b2Draw::e_pairBit},      {127, 31}};
    for (const auto& c : cases) EXPECT_EQ(Physics_DebugFlags(c[0]), c[1]) << c[0];
}

TEST_F(DebugDrawTest, ColourComponentsTimes256KeepTheirLowByte)
{
    EXPECT_EQ(Physics_DebugColour(b2Color(0.9f, 0.7f, 0.7f)), 230u | 179u << 8 | 179u << 16);
    EXPECT_EQ(Physics_DebugColour(b2Color(1.0f, 0.5f, 0.0f)), 0u | 128u << 8);
}

TEST_F(DebugDrawTest, OrientedBoxFlagDrawsNothing)
{
    Distance();
    Call("physics_world_draw_debug", {16});
    EXPECT_EQ(Take().Count(), 0u);
}

TEST_F(DebugDrawTest, WorldShapesAndJointsDrawOnceAndFlagsReturnToZero)
{
    Distance();
    GR_Draw_SetAlpha(0.5f);
    Call("physics_world_draw_debug", {1 | 2});
    const Drawn d = Take();
    // Two boxes as filled triangles, the joint as a segment with a filled
    // square at its rest length.
    EXPECT_EQ(d.triangles.size(), 2u * 2u * 3u + 6u);
    ExpectLines(d.lines, {{100, 100}, {150, 100}}, "distance joint");
    // The awake dynamic box in Box2D's colour with the draw alpha kept.
    const uint32_t awake = 0x7F000000u | 230u << 16 | 179u << 8 | 179u;
    EXPECT_NE(std::find(d.colours.begin(), d.colours.end(), awake), d.colours.end());
    EXPECT_EQ(Render()->GetFlags(), 0u);
    World().world->DebugDraw();
    EXPECT_EQ(Take().Count(), 0u);
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(DebugDrawTest, InstanceCircleIsOutlinedAroundItsBody)
{
    CPhysicsFixture* circle = PhysicsFixture_Create();
    circle->SetCircleShape(1);
    circle->density = 1;
    CInstance* i = Bound(1, 50, 50, circle);  // (5, 5) m
    Call("physics_draw_debug", {}, i);
    const Drawn d = Take();
    ExpectBox(d.lines_strip, {40, 40}, {60, 60}, "circle");
    EXPECT_TRUE(d.lines.empty());
}

TEST_F(DebugDrawTest, InstancePolygonTurnsWithItsBody)
{
    CInstance* i = Bound(1, 200, 200, Box(1, 0.5f, 1));
    Physics_SetVariable(i, PHY_ROTATION, 90);
    Call("physics_draw_debug", {}, i);
    const Drawn d = Take();
    EXPECT_EQ(d.lines.size(), 8u);  // four sides, closed
    ExpectBox(d.lines, {195, 190}, {205, 210}, "turned box");
}

TEST_F(DebugDrawTest, RevoluteAnchorIsAnXOfTwoPixelsEachWay)
{
    World().scale = 0.5f;
    CInstance* ground = Bound(0, 20, 20, Box(1, 1, 0));
    CInstance* wheel = Bound(1, 4, 6, Box(0.25f, 0.25f, 1));  // (2, 3) m
    Create("physics_joint_revolute_create", {Id(ground), Id(wheel), 4, 6, 0, 0, 0, 0, 0, 0, 0});
    Call("physics_draw_debug", {}, wheel);
    const Drawn d = Take();
    ASSERT_EQ(d.lines.size(), 8u + 4u);  // the box, then the X
    ExpectLines({d.lines.end() - 4, d.lines.end()}, {{2, 4}, {6, 8}, {2, 8}, {6, 4}}, "X");
}

TEST_F(DebugDrawTest, InstanceJointsDrawByType)
{
    struct Case {
        const char* what;
        std::function<int32_t()> make;
        CInstance* JointsTest::*from;
        std::vector<Point> lines;
    };
    const Case cases[] = {
        {"distance", [&] { return Distance(); }, &JointsTest::ball, {{100, 100}, {150, 100}}},
        {"prismatic, anchor to this body", [&] { return Prismatic(); }, &JointsTest::anchor, {{150, 100}, {100, 100}}},
        {"pulley from body B",
         [&] {
             return Create("physics_joint_pulley_create",
                           {Id(anchor), Id(ball), 100, 40, 150, 60, 0, 0, 0, 0, 1, 0});
         },
         &JointsTest::ball,
         {{150, 100}, {150, 60}, {100, 40}, {150, 60}}},
        {"pulley from body A",
         [&] {
             return Create("physics_joint_pulley_create",
                           {Id(anchor), Id(ball), 100, 40, 150, 60, 0, 0, 0, 0, 1, 0});
         },
         &JointsTest::anchor,
         {{100, 100}, {100, 40}, {100, 40}, {150, 60}}},
        {"rope draws nothing", [&] { return Rope(70); }, &JointsTest::ball, {}},
        {"weld draws nothing",
         [&] { return Create("physics_joint_weld_create", {Id(anchor), Id(ball), 150, 100, 0, 0, 0, 0}); },
         &JointsTest::ball,
         {}},
    };
    for (const Case& c : cases) {
        const int32_t id = c.make();
        ASSERT_GT(id, 0) << c.what;
        (this->*c.from)->physics_object->DrawJoints(10);
        ExpectLines(Take().lines, c.lines, c.what);
        Call("physics_joint_delete", {double(id)});
    }
}

TEST_F(DebugDrawTest, WithoutAWorldBothBuiltInsReport)
{
    Call("physics_draw_debug", {}, plain);  // no body: nothing, no report
    EXPECT_TRUE(g_errors.empty());
    RunRoom other;
    Run_SetCurrentRoom(&other);
    Call("physics_world_draw_debug", {1});
    Call("physics_draw_debug", {}, ball);
    EXPECT_EQ(g_errors, std::vector<std::string>(2, "The current room does not have a physics world representation"));
    EXPECT_EQ(Take().Count(), 0u);
    Run_SetCurrentRoom(room);
}

}  // namespace
