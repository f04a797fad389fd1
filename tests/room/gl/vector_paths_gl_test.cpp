// A vector sprite on OpenGL through the common draws: draw_sprite,
// draw_sprite_stretched and an instance drawn by the room without scale or
// rotation all show the shape where the bitmap forms would put it.
#include <string>
#include <vector>

#include "../../support/builtin_call.h"
#include "../../support/gl_screen.h"
#include "room_gl_fixture.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/sprites/sprite_vector.h"
#include "room/scene/room.h"
#include "room/scene/room_draw.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/run_state.h"

namespace {

constexpr float kTwips = 20.0f;

// A 10 x 10 red square at (0, 0) of the shape's space, drawn 1:1.
VectorBlockSpec RedSquare()
{
    VectorPathSpec path;
    path.fill = 0;
    path.fill_vertices = {0, 0, 10 * kTwips, 0, 10 * kTwips, 10 * kTwips, 0, 10 * kTwips};
    path.fill_triangles = {0, 1, 2, 0, 2, 3};
    path.fill_fringe_edges = {0, 1, 1, 2, 2, 3, 3, 0};
    path.fill_fringe_vectors = {-1, -1, 1, -1, 1, 1, -1, 1};
    VectorFillSpec fill;
    fill.colour = 0xFFFF0000u;
    VectorSubshapeSpec sub;
    sub.fills = {fill};
    sub.paths = {path};
    VectorItemSpec item;
    item.id = 1;
    item.subshapes = {sub};
    VectorBlockSpec b;
    b.items = {item};
    b.bounds[1] = 10 * kTwips;
    b.bounds[3] = 10 * kTwips;
    b.frames = {{VectorObjectSpec{}}};
    return b;
}

Bytes BuildGameVectorPathsGl()
{
    Assets a;
    SpriteSpec shape;
    shape.name = "spr_square";
    shape.width = shape.height = 10;
    shape.box_right = shape.box_bottom = 9;
    shape.origin_x = shape.origin_y = 5;
    shape.extended = true;
    shape.kind = kSpriteVector;
    shape.vector_block = VectorBlock(RedSquare());
    ObjectSpec holder;
    holder.name = "obj_square";
    holder.sprite = 0;
    a.sprites = {shape};
    a.objects = {holder};
    return a.Build();
}

// Red pixels of the window inside and outside a rectangle (the shape's
// colour passes its transform, which may take a step off full red).
struct RedCount {
    int inside = 0, outside = 0;
};
RedCount CountRed(const std::vector<uint32_t>& screen, int x0, int y0, int x1, int y1)
{
    RedCount n;
    for (int y = 0; y < kWindow; ++y)
        for (int x = 0; x < kWindow; ++x) {
            const uint32_t p = screen[size_t(y) * kWindow + size_t(x)];
            if (((p >> 16) & 255) < 240 || ((p >> 8) & 255) > 16) continue;
            (x >= x0 && x < x1 && y >= y0 && y < y1 ? n.inside : n.outside)++;
        }
    return n;
}

class VectorPaths : public RoomGLTest {
protected:
    void SetUp() override
    {
        RoomGLTest::SetUp();
        if (!started_) return;
        ResetRoomState();
        Builtin_FreeAll();
        Graphics_RegisterFunctions();
        ASSERT_TRUE(DrawTest::Load(BuildGameVectorPathsGl())) << DrawTest::Error();
        Vector_Settings() = VectorSettings{};
    }
    void TearDown() override
    {
        if (started_) Builtin_FreeAll();
        RoomGLTest::TearDown();
    }
};

TEST_F(VectorPaths, BuiltInDrawsShowTheShape)
{
    const struct {
        const char* name;
        std::vector<double> args;
        int x0, y0, x1, y1;  // where the square lands
    } cases[] = {
        {"draw_sprite", {0, 0, 40, 30}, 35, 25, 45, 35},                    // its origin at (40, 30)
        {"draw_sprite_stretched", {0, 0, 20, 60, 30, 20}, 20, 60, 50, 80},  // corner to corner
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GL_BeginScene(kWindow, 0xFF000000u);
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(RValue_MakeReal(d));
        CallBuiltinWith(c.name, nullptr, args);
        const RedCount n = CountRed(GL_ReadScreen(kWindow, kWindow, kWindow), c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(n.inside, (c.x1 - c.x0) * (c.y1 - c.y0));
        EXPECT_EQ(n.outside, 0);
        End_Frame(false);
    }
}

TEST_F(VectorPaths, AnUnscaledInstanceDrawsItsShape)
{
    room_ = new CRoom();
    room_->width = room_->height = kWindow;
    Run_SetCurrentRoom(room_);
    room_->AddInstance(64, 64, 0);
    GL_DefaultState();
    Start_Frame();
    GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER);
    DrawRoom();
    const RedCount n = CountRed(GL_ReadScreen(kWindow, kWindow, kWindow), 59, 59, 69, 69);
    EXPECT_EQ(n.inside, 100);
    EXPECT_EQ(n.outside, 0);
    End_Frame(false);
}

}  // namespace
