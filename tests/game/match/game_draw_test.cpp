// The game's drawing wrapper: every call reaches the runner and, while a
// recorder is set, is recorded with its arguments.
#include <gtest/gtest.h>

#include <vector>

#include "../duel_run.h"
#include "game/common/game_draw.h"
#include "gfx/shapes/primitive.h"
#include "gfx/textures/surface.h"

namespace {

using namespace harness;

// Drives the drawing wrapper inside a started duel and compares what it recorded with a fixed
// list. Duel_Run calls DrawSome, which lets the recorder write into g_seen.calls and notes the
// runner's own colour, alpha and error count along the way, so both the forwarding and the
// recording are covered. The recorder is taken off before the last two calls, which put colour and
// alpha back without adding to the list. The test reads g_seen only after the duel has stopped.
struct Seen {
    std::vector<DrawCall> calls;
    uint32_t colour = 0;
    float alpha = 0;
    int errors_before = 0;
    int errors_after = 0;
    bool target_set = false;
};
Seen g_seen;

void DrawSome()
{
    GameDraw_SetRecorder(&g_seen.calls);
    GameDraw_SetColour(0x123456);
    GameDraw_SetAlpha(0.25f);
    g_seen.colour = GR_Draw_GetColour() & 0xFFFFFFu;
    g_seen.alpha = GR_Draw_GetAlpha();
    GameDraw_Text(3.5f, 4, "hi");
    GameDraw_TextOutlined(nullptr, 10, 20, "Draw", 0xFFFFFF, 0x404040);
    // Counted on both sides of the bad call, so errors from elsewhere do not matter.
    g_seen.errors_before = int(g_errors.size());
    GameDraw_Surface(987654, 1, 2);  // no such surface
    g_seen.errors_after = int(g_errors.size());
    const int surface = Surface_Create(8, 8, -1);
    g_seen.target_set = GameDraw_SurfaceSetTarget(surface);
    GameDraw_ClearAlpha(0, 0);
    GameDraw_SurfaceResetTarget();
    GameDraw_SurfacePartExt(surface, 0, 0, 8, 4, 0, 12, 1, -1, 0xC8C8C8, 1);
    Surface_Free(surface, false);
    GameDraw_SetRecorder(nullptr);
    GameDraw_SetColour(0xFFFFFF);  // not recorded
    GameDraw_SetAlpha(1);
}

TEST(GameDraw, DrawsThroughTheRunnerAndRecordsEachCallWithItsArguments)
{
    g_seen = Seen();
    ASSERT_EQ(Duel_Run(1, DrawSome), 0) << Duel_FirstError();
    Duel_Stop();

    EXPECT_EQ(g_seen.colour, 0x123456u);
    EXPECT_NEAR(g_seen.alpha, 0.25f, 1.0 / 255);  // kept as an 8-bit value
    EXPECT_TRUE(g_seen.target_set);
    EXPECT_EQ(g_seen.errors_after, g_seen.errors_before + 1);  // the missing surface is reported

    struct Want {
        DrawOp op;
        std::vector<double> args;
        const char* text;
    };
    const std::vector<Want> want = {
        {DrawOp::Colour, {double(0x123456)}, ""},
        {DrawOp::Alpha, {0.25}, ""},
        {DrawOp::Text, {3.5, 4}, "hi"},
        {DrawOp::TextOutlined, {10, 20, double(0xFFFFFF), double(0x404040)}, "Draw"},
        {DrawOp::Surface, {987654, 1, 2}, ""},
        {DrawOp::SurfaceTarget, {-1}, ""},  // surface id checked below
        {DrawOp::ClearAlpha, {0, 0}, ""},
        {DrawOp::SurfaceReset, {}, ""},
        {DrawOp::SurfacePartExt, {-1, 0, 0, 8, 4, 0, 12, 1, -1, double(0xC8C8C8), 1}, ""},
    };
    ASSERT_EQ(g_seen.calls.size(), want.size());
    // The id is known only at run time, so it is taken from the sixth call, the target switch.
    const double surface = g_seen.calls[5].args.at(0);
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const DrawCall& got = g_seen.calls[i];
        EXPECT_EQ(got.op, want[i].op);
        EXPECT_EQ(got.text, want[i].text);
        std::vector<double> args = want[i].args;
        // Only a leading -1 stands for the surface id; the -1 later in the SurfacePartExt row is a
        // real argument and is compared as it is.
        if (!args.empty() && args[0] == -1) args[0] = surface;
        EXPECT_EQ(got.args, args);
    }
}

}  // namespace
