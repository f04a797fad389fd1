// Frames, clears, viewports, the visible rectangle, colour words, vertex
// formats and the window fitting, against the recording fake.
#include <climits>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "fake_fixture.h"
#include "gfx/frame/device_setup.h"
#include "gfx/images/colour.h"
#include "gfx/pipeline/transform.h"
#include "gfx/pipeline/vertex_format.h"
#include "gfx/textures/texture.h"
#include "gfx/frame/window_map.h"
#include "os/desktop/window.h"

namespace {

using Frame = FakeGraphics;

// The scene opened by Start_Frame is what lets a clear through. Outside it, or with no flag set,
// nothing reaches the device's log, so the count stays 0 until the third call.
TEST_F(Frame, ClearsOnlyInsideAScene)
{
    GR_D3D_Clear(0xFF0000FFu, 1.0f, CLEAR_TARGET);  // no scene open
    EXPECT_EQ(fake->Count("Clear"), 0);
    Start_Frame();
    GR_D3D_Clear(0xFF0000FFu, 1.0f, 0);
    EXPECT_EQ(fake->Count("Clear"), 0);
    GR_D3D_Clear(0x800000FFu, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER);
    ASSERT_EQ(fake->Count("Clear"), 1);
    for (const FakeCall& c : fake->calls) {
        if (c.op == "Clear") {
            EXPECT_EQ(c.b, 0x80FF0000u);  // red moves to bits 16-23
        }
    }
    End_Frame(true);
    EXPECT_EQ(fake->presents, 1);
    // The pixel is read after the present and comes back in script order: the 0x80FF0000 sent to
    // the device is turned round again to 0x800000FF, the value first given to the clear.
    EXPECT_EQ(GR_Draw_GetPixel(5, 5), 0x800000FFu);
}

TEST_F(Frame, ManualClearsDrawAQuadOnEveryBoundColourTarget)
{
    // The device holds its own caps and the graphics layer a second copy. Both are raised to 2, so
    // that neither side disagrees about the second slot.
    fake->caps.max_simultaneous_targets = 2;
    GR_Graphics().caps.max_simultaneous_targets = 2;
    DeviceRenderTarget* first = fake->CreateRenderTarget(64, 64);
    DeviceRenderTarget* second = fake->CreateRenderTarget(64, 64);
    Start_Frame();
    fake->SetRenderTarget(0, first);
    fake->SetRenderTarget(1, second);
    // The viewport is set after the targets, since binding a target in slot 0 resets it to the
    // whole target. The log is then cleared, so the draws counted below come from the manual clear
    // alone.
    fake->SetViewport({4, 6, 20, 30, 0, 1});
    fake->ClearLog();
    GR_Graphics().manual_clears = true;
    GR_D3D_Clear(0xFF00FFFFu, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER);
    GR_Graphics().manual_clears = false;
    EXPECT_EQ(fake->Count("Clear"), 0) << "drawn, not cleared";
    ASSERT_EQ(fake->draws.size(), 2u) << "one quad per target";
    // Script colour 0xFF00FFFF has red and green full and blue at 0, which makes 0xFFFFFF00 in
    // device order. The fourth vertex has x at 1.0, not at 24, the pixel column where the viewport
    // ends: the quad is not laid out in target pixels.
    for (const FakeDraw& d : fake->draws) {
        ASSERT_EQ(d.stride, sizeof(VertexColour));
        const auto* v = reinterpret_cast<const VertexColour*>(d.vertices.data());
        EXPECT_EQ(v[0].colour, 0xFFFFFF00u);
        EXPECT_EQ(v[3].x, 1.0f);
    }
    // GetRenderTarget hands out a reference that the caller must release, hence the Release that
    // follows the comparison. The viewport checks after it show that the 20 x 30 area set before
    // the clear outlives the rebinding of the targets.
    DeviceRenderTarget* back = fake->GetRenderTarget(1);
    EXPECT_EQ(back, second) << "the targets are bound again";
    fake->Release(back);
    EXPECT_EQ(fake->GetViewport().x, 4u);
    EXPECT_EQ(fake->GetViewport().height, 30u);
    End_Frame(false);
    fake->SetRenderTarget(1, nullptr);
    fake->Release(first);
    fake->Release(second);
}

TEST_F(Frame, ViewportsReachingPastTheTargetAreRefused)
{
    // The target is 320 x 240. A width of 321 is one pixel too far, while 10 + 300 = 310 and 10 +
    // 230 = 240 fit: a viewport may end exactly on the target's edge.
    DeviceViewport vp{0, 0, 321, 240, 0, 1};
    EXPECT_FALSE(fake->SetViewport(vp));
    vp = {10, 10, 300, 230, 0, 1};
    EXPECT_TRUE(fake->SetViewport(vp));
    DeviceRenderTarget* t = fake->CreateRenderTarget(32, 16);
    ASSERT_TRUE(fake->SetRenderTarget(0, t));
    EXPECT_EQ(fake->GetViewport().width, 32u);
    EXPECT_EQ(fake->GetViewport().height, 16u);
    // The back buffer is bound again before the small target is released, so that the binding no
    // longer keeps it and the count returned by Release is 0.
    DeviceRenderTarget* bb = fake->GetBackBuffer();
    fake->SetRenderTarget(0, bb);
    fake->Release(bb);
    EXPECT_EQ(fake->Release(t), 0);
}

TEST_F(Frame, VisibleRectangle)
{
    // Even a tiny angle widens the bounds. The centre is (60, 45) and the half width grows from 50
    // to about 50.0002, so the left edge is 9.9998, cut to 9, while the right edge, 110.0002, is
    // cut to 110. The top, 19.9996, likewise becomes 19 and the bottom stays at 70.
    GR_SetVisibleRect(10, 20, 100, 50, 0.0005f);
    VisibleRect r = GR_GetVisibleRect();
    EXPECT_EQ(r.left, 9);
    EXPECT_EQ(r.top, 19);
    EXPECT_EQ(r.right, 110);
    EXPECT_EQ(r.bottom, 70);
    // Half sizes of 50 and 25 trade places, which gives about 25 to 75 across and -25 to 75 down.
    // The checks allow one unit because a value just under a whole number is truncated to the one
    // below.
    GR_SetVisibleRect(0, 0, 100, 50, 90);
    r = GR_GetVisibleRect();
    // Width and height swap around the centre (50, 25), give or take the truncation.
    EXPECT_NEAR(r.right - r.left, 50, 1);
    EXPECT_NEAR(r.bottom - r.top, 100, 1);
    EXPECT_NEAR((r.left + r.right) / 2.0, 50, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2.0, 25, 1);
}

TEST_F(Frame, VisibleRectangleFarOutsideTheIntRangeIsTheSmallestInt)
{
    // 1.8e19 is past the 64-bit signed range as well as the 32-bit one, so going through a wider
    // integer would not bring it back into range. NaN has no integer value at all and needs the
    // same fixed answer.
    const float huge = 1.8e19f, nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float x, y, w, h, angle;
    } cases[] = {{huge, huge, 10, 10, 0}, {nan, 0, 10, 10, 0}, {0, 0, huge, huge, 45}, {nan, nan, nan, nan, 30}};
    for (const auto& c : cases) {
        // The bounds are updated too, with no expectation on them: that step has to get through
        // the same extreme rectangles. Either the left or the right edge may carry INT32_MIN,
        // since a large size can push just one of them out of range.
        GR_SetVisibleRect(c.x, c.y, c.w, c.h, c.angle);
        GR_Transform_SetTranslation(0, 0, 0);
        GR_UpdateVisibleBounds();
        const VisibleRect& r = GR_GetVisibleRect();
        EXPECT_TRUE(r.left == INT32_MIN || r.right == INT32_MIN) << c.x << " " << c.w << " " << c.angle;
    }
}

// Sizes come from data files and scripts; the recording device keeps every
// pixel in memory, so past its largest picture it refuses, as a real device
// refuses a texture past its limit.
TEST(FakeDeviceLimits, PicturesPastTheLargestAreRefused)
{
    FakeDevice device(64, 64);
    EXPECT_EQ(device.CreateTexture(16385, 1, nullptr), nullptr);
    // Neither side reaches the 16384 that a texture is granted just below, yet together they make
    // 81 million pixels, and that is refused as well. A refusal is a null pointer, so callers have
    // to test for it.
    EXPECT_EQ(device.CreateRenderTarget(9000, 9000), nullptr);
    DeviceTexture* widest = device.CreateTexture(16384, 1, nullptr);
    ASSERT_NE(widest, nullptr);
    device.ReleaseTexture(widest);
    DevicePresentParams huge;
    huge.width = huge.height = 100000;
    // Reset reports the refusal through its return value, with both sides at 100000.
    EXPECT_FALSE(device.Reset(huge));
}

// The headless fallback draws with this device for as long as the game runs:
// its log keeps the newest calls and draws, within fixed limits.
TEST(FakeDeviceLimits, TheLogKeepsTheNewestCallsAndDraws)
{
    FakeDevice device(64, 64);
    // Ten calls more than the log holds force it to drop some. Each call carries its index as the
    // value, so the last entry must hold calls - 1. The lower bound of half the limit leaves the
    // log free to drop old entries in blocks instead of one by one.
    const uint32_t calls = uint32_t(FakeDevice::kLoggedCalls + 10);
    for (uint32_t i = 0; i < calls; ++i) device.SetRenderState(DeviceRenderState(0), i);
    EXPECT_LE(device.calls.size(), FakeDevice::kLoggedCalls);
    EXPECT_GE(device.calls.size(), FakeDevice::kLoggedCalls / 2);
    EXPECT_EQ(device.calls.back().b, calls - 1);
    device.ClearLog();

    // Draws of a megabyte of vertices each: the kept ones stay under the limit.
    const uint32_t stride = 64, triangles = 5461;
    // 5461 triangles x 3 vertices x 64 bytes are 1,048,512 bytes, just under a mebibyte. A hundred
    // such draws go past the byte limit long before the last one.
    std::vector<uint8_t> vertices(size_t(triangles) * 3 * stride);
    for (uint8_t draw = 0; draw < 100; ++draw) {
        // The first byte numbers the draw, which tells afterwards which ones were kept: the newest
        // must be 99. The loop reuses one buffer, so the log has to hold its own copy of the bytes
        // for the numbers to differ.
        vertices[0] = draw;
        device.DrawPrimitiveUP(PT_TRIANGLELIST, triangles, vertices.data(), stride);
    }
    size_t kept = 0;
    for (const FakeDraw& d : device.draws) kept += d.vertices.size();
    EXPECT_LE(kept, FakeDevice::kLoggedVertexBytes);
    ASSERT_FALSE(device.draws.empty());
    EXPECT_EQ(device.draws.back().vertices[0], 99);
    EXPECT_GT(device.draws.size(), 16u);

    // Many small draws: their number stays under its limit.
    device.ClearLog();
    // Draws of no triangles carry no vertex bytes, so the byte limit cannot be what trims them.
    // This leaves the limit on the number of draws to be tested alone.
    for (size_t i = 0; i < FakeDevice::kLoggedDraws + 5; ++i) device.DrawPrimitiveUP(PT_TRIANGLELIST, 0, nullptr, stride);
    EXPECT_LE(device.draws.size(), FakeDevice::kLoggedDraws);
    EXPECT_GE(device.draws.size(), FakeDevice::kLoggedDraws / 2);
}

// The bounds are the visible rectangle taken back through the world transform. With the world
// moved by +50 in x, the visible 0 to 100 is -50 to 50 in the coordinates a caller draws in, and y
// is untouched. GR_UpdateVisibleBounds has to run after either input changes.
TEST_F(Frame, VisibleBoundsFollowTheInverseWorld)
{
    GR_SetVisibleRect(0, 0, 100, 100, 0);
    GR_Transform_SetTranslation(50, 0, 0);
    GR_UpdateVisibleBounds();
    const VisibleRect& b = GR_GetVisibleBounds();
    EXPECT_EQ(b.left, -50);
    EXPECT_EQ(b.right, 50);
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.bottom, 100);
}

TEST(ColourWords, ScriptColoursToDeviceWords)
{
    // Script colours keep red in the low byte, device words in bits 16 to 23. An alpha of 0.5
    // gives 127.5, truncated to 127 or 0x7F. Alphas outside 0 to 1 are clamped, so 1.5 ends at 255
    // and -1 at 0, with no wrap into the colour bits.
    EXPECT_EQ(Colour_ToDeviceARGB(0x0000FF, 0.5f), 0x7FFF0000u);
    EXPECT_EQ(Colour_ToDeviceARGB(0x0000FF, 1.5f) >> 24, 255u);
    EXPECT_EQ(Colour_ToDeviceARGB(0x0000FF, -1.0f) >> 24, 0u);
    EXPECT_EQ(Colour_PackARGB(0x123456, 0x80), 0x80563412u);
    // Unlike the packing call above, this one replaces the top byte and leaves the three colour
    // bytes in their order.
    EXPECT_EQ(Colour_SetAlphaByte(0xFF123456u, 1), 0x01123456u);
    EXPECT_EQ(Colour_FloatToByte(2.0f), 255);
    EXPECT_EQ(Colour_FloatToByte(0.5f), 127);
}

class VertexFormats : public FakeGraphics {};

TEST_F(VertexFormats, ElementsArePackedAndIdsNeverReused)
{
    // A format with no elements is valid: it gets an id and a vertex size of 0. Ids count up from
    // 0x1000000, so this empty one already uses the first number and the next format gets
    // 0x1000001.
    ASSERT_TRUE(VertexFormat_BuildBegin(nullptr));
    const int32_t empty = VertexFormat_BuildEnd(nullptr);
    EXPECT_EQ(empty, 0x1000000);
    EXPECT_EQ(VertexFormat_Find((uint32_t)empty)->vertex_size, 0);

    ASSERT_TRUE(VertexFormat_BuildBegin(nullptr));
    // Elements are packed in the order they are added: 12 bytes of position, 4 of colour and 8 for
    // each texture coordinate. This puts the colour at 12 and the first coordinate at 16, and
    // makes the vertex 12 + 4 + 8 + 8 = 32 bytes.
    VertexFormat_BuildAdd("vertex_format_add_position_3d", 3, 1, nullptr);
    VertexFormat_BuildAdd("vertex_format_add_colour", 5, 2, nullptr);
    VertexFormat_BuildAdd("vertex_format_add_textcoord", 2, 4, nullptr);
    VertexFormat_BuildAdd("vertex_format_add_textcoord", 2, 4, nullptr);
    const int32_t id = VertexFormat_BuildEnd(nullptr);
    EXPECT_EQ(id, 0x1000001);
    const VertexFormat* f = VertexFormat_Find((uint32_t)id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->elements[1].offset, 12);
    EXPECT_EQ(f->elements[2].offset, 16);
    EXPECT_EQ(f->vertex_size, 32);
    // The element mask has one bit for each element added, four here, so 15. The usage mask has
    // one bit for each kind of usage: 1, 2 and 4 give 2 + 4 + 16 = 0x16, and the second texture
    // coordinate adds nothing new to it.
    EXPECT_EQ(f->element_mask, 15u);
    EXPECT_EQ(f->usage_mask, 0x16u);
    const std::vector<DeviceVertexElement> decl = FakeDevice::Elements(f->declaration);
    ASSERT_EQ(decl.size(), 4u);
    // Two elements of the same usage are told apart by a running index, so the second texture
    // coordinate is declared with 1.
    EXPECT_EQ(decl[2].usage_index, 0);
    EXPECT_EQ(decl[3].usage_index, 1);
    EXPECT_EQ(decl[1].type, (uint8_t)DECLTYPE_D3DCOLOR);

    VertexFormat_Delete((uint32_t)id);
    EXPECT_EQ(VertexFormat_Find((uint32_t)id), nullptr);
    VertexFormat_Delete(12345);  // unknown: ignored
    ASSERT_TRUE(VertexFormat_BuildBegin(nullptr));
    // The deleted format's number is not handed out again. An id still held after the delete finds
    // nothing, where reuse would lead it to a different format.
    EXPECT_EQ(VertexFormat_BuildEnd(nullptr), 0x1000002);
}

TEST_F(VertexFormats, RefusalsCarryTheirMessages)
{
    std::string error;
    // The add call builds its message from the function name passed to it, so the script's own
    // function appears in the error. Adding and ending without a begin both fail and leave no
    // format open, which is why the begin below succeeds.
    EXPECT_FALSE(VertexFormat_BuildAdd("vertex_format_add_position", 2, 1, &error));
    EXPECT_EQ(error, "vertex_format_add_position(): haven't started a new format.");
    EXPECT_EQ(VertexFormat_BuildEnd(&error), -1);
    EXPECT_EQ(error, "vertex_format_end(): Can't end format, you haven't started one yet.");
    ASSERT_TRUE(VertexFormat_BuildBegin(nullptr));
    // The refused second begin leaves the first format open, and the calls after it go on adding
    // to that one.
    EXPECT_FALSE(VertexFormat_BuildBegin(&error));
    EXPECT_EQ(error, "vertex_format_begin(): Can't start a new format, still creating another one.");
    EXPECT_FALSE(VertexFormat_BuildAddCustom(7, 1, &error));
    EXPECT_EQ(error, "vertex_format_add_custom(): illegal types");
    EXPECT_FALSE(VertexFormat_BuildAddCustom(1, 15, &error));
    EXPECT_EQ(error, "vertex_format_add_custom(): illegal usage");
    // The two refused custom elements did not count, so there is still room for 32. The next
    // ordinary add is the 33rd and is turned down.
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(VertexFormat_BuildAdd("vertex_format_add_position", 2, 1, nullptr));
    EXPECT_FALSE(VertexFormat_BuildAdd("vertex_format_add_position", 2, 1, &error));
    EXPECT_EQ(error, "vertex_format_add_position(): Too many elements");
    EXPECT_TRUE(VertexFormat_BuildAddCustom(1, 1, nullptr));  // not limited: its bit is 0
    // A format with refused adds behind it can still be finished. It holds the 32 ordinary
    // elements and the custom one, and the ordinary refusals left no trace in the list.
    const VertexFormat* f = VertexFormat_Find((uint32_t)VertexFormat_BuildEnd(nullptr));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->elements.size(), 33u);
    EXPECT_EQ(f->elements.back().bit, 0u);
}

TEST(WindowFit, SizeIsFittedToTheScreen)
{
    // The width is the tighter limit: 1920 goes down to 1280 and the height follows, 1080 x 1280 /
    // 1920 = 720.
    OSWindowSize s = OS_WindowFitToScreen(1920, 1080, 1280, 1024, false, true);
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.height, 720);
    // With both flags off the sides are fitted apart: 800 stays, and the height is cut to the
    // screen less the window decoration. With both on, the height takes the full 1000 and the
    // width follows it, 800 x 1000 / 2000 = 400.
    s = OS_WindowFitToScreen(800, 2000, 1280, 1024, false, false);
    EXPECT_EQ(s.width, 800);
    EXPECT_EQ(s.height, 1024 - kOSWindowDecorationHeight);
    s = OS_WindowFitToScreen(800, 2000, 1280, 1000, true, true);
    EXPECT_EQ(s.height, 1000);
    EXPECT_EQ(s.width, 400);
}

using WindowMapping = FakeGraphics;

TEST_F(WindowMapping, ApplicationSurfaceIsLetterboxedWithKeepAspect)
{
    GraphicsDevice& gd = GR_Graphics();
    // The back buffer's size is written straight into the device record, with no reset, as the
    // position is worked out from these fields. The possible scales are 1920 / 640 = 3 and 1080 /
    // 480 = 2.25. The smaller gives a width of 1440, which leaves bars of 240 on both sides.
    gd.backbuffer_width = 1920;
    gd.backbuffer_height = 1080;
    gd.keep_aspect = true;
    GR_AppSurface_SetSize(640, 480);
    int x, y, right, bottom;
    GR_AppSurface_GetPosition(&x, &y, &right, &bottom);
    EXPECT_EQ(x, 240);
    EXPECT_EQ(right, 1680);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(bottom, 1080);
    gd.keep_aspect = false;
    GR_AppSurface_GetPosition(&x, &y, &right, &bottom);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(right, 1920);
}

TEST_F(WindowMapping, WindowRequestsWaitForTheFrameLoop)
{
    GraphicsDevice& gd = GR_Graphics();
    // A request changes fields and leaves the device alone until a reset. The windowed width is
    // saved at the switch, and the test sets pending_reset back to 0 itself, as no frame loop runs
    // here to use it up.
    GR_Window_SetFullscreen(true);
    EXPECT_EQ(gd.pending_reset, 1);
    EXPECT_EQ(gd.saved_windowed_width, 320);
    gd.pending_reset = 0;
    GR_Window_SetFullscreen(true);
    EXPECT_EQ(gd.pending_reset, 0);  // no change: no second reset
    GR_Window_SetSize(800, 600);     // fullscreen: only stored
    EXPECT_EQ(gd.pending_width, 800);
    EXPECT_EQ(gd.pending_reset, 0);
    GR_Window_SetFullscreen(false);
    gd.pending_reset = 0;
    // A side of 0 makes the whole request void, so the 800 stored during fullscreen is still
    // pending. The valid size after it starts a countdown at 10, where the fullscreen switch asked
    // for a reset at 1.
    GR_Window_SetSize(0, 600);
    EXPECT_EQ(gd.pending_width, 800);
    GR_Window_SetSize(640, 480);
    EXPECT_EQ(gd.pending_reset, 10);
    EXPECT_TRUE(GR_D3D_Reset());
    EXPECT_EQ(gd.backbuffer_width, 640);
    EXPECT_EQ(fake->present_params.width, 640);
}

TEST_F(WindowMapping, UserResizesBecomePendingRequests)
{
    GraphicsDevice& gd = GR_Graphics();
    GR_Window_OnResized(320, 240);  // the size the device already has
    EXPECT_EQ(gd.pending_reset, 0);
    GR_Window_OnResized(500, 400);
    EXPECT_EQ(gd.pending_width, 500);
    EXPECT_EQ(gd.pending_reset, 10);
    // A report with a zero side drops the size still waiting: both pending fields go to -1, their
    // mark for no size asked for, so a later reset cannot bring in 500 x 400.
    GR_Window_OnResized(0, 400);
    EXPECT_EQ(gd.pending_width, -1);
    EXPECT_EQ(gd.pending_height, -1);
    gd.pending_reset = 0;
    // In fullscreen a resize report must not lead to a reset.
    gd.fullscreen = true;
    GR_Window_OnResized(800, 600);
    EXPECT_EQ(gd.pending_reset, 0);
}

// Whatever comes in during a countdown, the reset at its end brings in the
// size asked for last: the countdown's own echo does not restart it, and a
// user taking the window back to the device's size is heard.
TEST_F(WindowMapping, TheCountdownEndsAtTheLastSizeAskedFor)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> resized;  // one per frame, {0, 0}: none
        int width, height;
        int frames;  // from the first report to the reset
    };
    const Case cases[] = {
        {"echo of its own size", {{500, 400}, {500, 400}, {500, 400}}, 500, 400, 10},
        {"to a size and back", {{500, 400}, {0, 0}, {320, 240}}, 320, 240, 12},
        {"to one size then another", {{500, 400}, {640, 480}, {640, 480}}, 640, 480, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GraphicsDevice& gd = GR_Graphics();
        // Each case must start from 320 x 240 with nothing pending, since the second one returns
        // to exactly that size. The back buffer fields are written after the reset, which could
        // otherwise leave its own size in them.
        gd.pending_reset = 0;
        gd.pending_width = gd.pending_height = -1;
        ASSERT_TRUE(GR_D3D_Reset());
        gd.backbuffer_width = 320;
        gd.backbuffer_height = 240;
        int frames = 0;
        // Runs until the reports are used up and the countdown is over. The cap of 40 frames makes
        // a countdown that keeps restarting fail the test instead of hanging it.
        for (size_t f = 0; frames < 40 && (f < c.resized.size() || gd.pending_reset != 0); ++f) {
            if (f < c.resized.size() && c.resized[f].first > 0) GR_Window_OnResized(c.resized[f].first, c.resized[f].second);
            // The step counts in the same frame as the report, so a report in frame n ends in a
            // reset at frame n + 9. A first report at frame 1 gives 10, a change of mind at frame
            // 3 gives 12, and one at frame 2 gives 11. The repeated reports do not move the end.
            GR_Window_PendingResetStep();
            ++frames;
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(gd.backbuffer_width, c.width);
        EXPECT_EQ(gd.backbuffer_height, c.height);
    }
}

// Sizes past the largest side (a texture's: the back buffer is one) are held
// to it: a script's request, a size the window reports, and the desktop's
// that a fullscreen device resets to.
TEST_F(WindowMapping, SizesPastTheLargestSideAreHeldToIt)
{
    EXPECT_EQ(GR_Window_LargestSide(), GR_GetMaxTextureSize());
    Texture_SetMaxSizeOverride(512);
    GraphicsDevice& gd = GR_Graphics();
    // Each side is held on its own: the width drops to 512 and the height of 300 passes through,
    // so the shape of the request is not kept.
    GR_Window_SetSize(1000000000, 300);
    EXPECT_EQ(gd.pending_width, 512);
    EXPECT_EQ(gd.pending_height, 300);
    ASSERT_TRUE(GR_D3D_Reset());
    EXPECT_EQ(gd.backbuffer_width, 512);
    EXPECT_EQ(fake->present_params.width, 512);
    GR_Window_OnResized(300, 65535);
    EXPECT_EQ(gd.pending_width, 300);
    EXPECT_EQ(gd.pending_height, 512);
    // The fullscreen size comes from the first adapter's desktop, 4096 x 400, and not from the
    // pending fields. It is held at the reset, which is why the check looks at the size the device
    // was given.
    gd.adapters.resize(1);
    gd.adapters[0].desktop_width = 4096;
    gd.adapters[0].desktop_height = 400;
    GR_Window_SetFullscreen(true);
    ASSERT_TRUE(GR_D3D_Reset());
    EXPECT_EQ(fake->present_params.width, 512);
    EXPECT_EQ(fake->present_params.height, 400);
    // Set back to 0 so that the limit of 512 does not carry past this test.
    Texture_SetMaxSizeOverride(0);
}

// A camera of 3e38 maps the pointer past int: held to int's ends (an
// infinite or undefined place to 0), both ways.
TEST_F(WindowMapping, CameraPlacesPastIntAreHeldToItsEnds)
{
    GR_Graphics().second_generation = true;
    GR_Graphics().client_width = 320;
    GR_Graphics().client_height = 240;
    GR_AppSurface_SetSize(320, 240);
    GR_ViewPort_SetScale(1, 1);
    GR_ViewPort_Set(0, 0, 0, 320, 240, 0, 0, 3e38f, 3e38f, 0, -1, 0);
    WindowMapServices services;
    // Takes the place of the camera lookup. The two large scales on the diagonal stretch the view
    // in x and y, and returning true says that the camera exists.
    services.camera_matrix = [](int, bool, Matrix* out) {
        *out = Matrix{};
        out->m[0] = out->m[5] = 3e38f;
        out->m[10] = out->m[15] = 1.0f;
        return true;
    };
    WindowMap_SetServices(services);
    struct Case {
        // The window's centre (160, 120) is the camera's own middle, where 0 times the scale is
        // still 0. A pixel near a corner is multiplied far past int in one direction or the other.
        int x, y;
        int room_x, room_y;
    } to_room[] = {{319, 239, INT32_MAX, INT32_MAX}, {0, 0, INT32_MIN, INT32_MIN}, {160, 120, 0, 0}};
    for (const Case& c : to_room) {
        // The outputs start at 1, which is none of the expected values, so a mapping that wrote
        // nothing would be noticed.
        int rx = 1, ry = 1;
        GR_View_WindowToRoom(0, c.x, c.y, &rx, &ry);
        EXPECT_EQ(rx, c.room_x) << c.x;
        EXPECT_EQ(ry, c.room_y) << c.y;
    }
    // The way back: 1e20 in the room lies beyond any int pixel and is held to an end according to
    // its sign. A room y of 0 still lands on 120, the middle of a window 240 high, so one side
    // held does not disturb the other.
    struct Back {
        float x, y;
        int px, py;
    } to_window[] = {{1e20f, -1e20f, INT32_MAX, INT32_MIN}, {3e38f, 0, INT32_MAX, 120}};
    for (const Back& c : to_window) {
        int px = 1, py = 1;
        GR_View_RoomToWindow(0, c.x, c.y, &px, &py);
        EXPECT_EQ(px, c.px) << c.x;
        EXPECT_EQ(py, c.py) << c.y;
    }
    // The services live outside the fixture, so the defaults go back in before the next test.
    WindowMap_SetServices(WindowMapServices{});
}

// The setter stores the number without checking it against known cursors, and the getter returns
// it unchanged. A script can therefore read back what it set.
TEST_F(WindowMapping, CursorValuesAreKeptEvenWhenUnknown)
{
    GR_Window_SetCursor(-20);
    EXPECT_EQ(GR_Window_GetCursor(), -20);
    GR_Window_SetCursor(5);
    EXPECT_EQ(GR_Window_GetCursor(), 5);
    GR_Window_SetColour(0x123456);
    EXPECT_EQ(GR_Window_GetColour(), 0x123456u);
}

TEST_F(WindowMapping, MouseMapsThroughTheRegisteredViews)
{
    GR_Graphics().client_width = 320;
    GR_Graphics().client_height = 240;
    GR_AppSurface_SetSize(320, 240);
    GR_ViewPort_SetScale(1, 1);
    // View 0 shows room (100, 50)-(260, 170) in the whole window at half scale.
    GR_ViewPort_Set(0, 0, 0, 320, 240, 100, 50, 160, 120, 0.0005f, -1, -1);
    int rx = 0, ry = 0;
    // The port is twice the size of the view, so 64 maps to 100 + 64 x 160 / 320 = 132 and 32 to
    // 50 + 32 x 120 / 240 = 66. The call after it has to undo this exactly.
    GR_View_WindowToRoom(0, 64, 32, &rx, &ry);
    EXPECT_EQ(rx, 132);
    EXPECT_EQ(ry, 66);
    int px, py;
    GR_View_RoomToWindow(0, 132, 66, &px, &py);
    EXPECT_EQ(px, 64);
    EXPECT_EQ(py, 32);
    // The value -7 marks the outputs as untouched. Callers have to set them before asking about a
    // view that may not be registered.
    rx = ry = -7;
    GR_View_WindowToRoom(1, 64, 32, &rx, &ry);  // unregistered: nothing written
    EXPECT_EQ(rx, -7);

    // Static, so that the lambda can use them without a capture.
    static int room_w = 1000, room_h = 800;
    WindowMapServices services;
    services.current_room = [](int* w, int* h) {
        *w = room_w;
        *h = room_h;
        return true;
    };
    services.room_view_visible = [](int view) { return view == 0; };
    WindowMap_SetServices(services);
    EXPECT_EQ(GR_View_FindAtPoint(64, 32), 0);
    // Outside every port the mapping of the last candidate tried stays.
    EXPECT_EQ(GR_View_FindAtPoint(400, 300), -1);
    // View 0's mapping is carried on past its port: 100 + 400 / 2 = 300 and 50 + 300 / 2 = 200.
    GR_Window_PointToRoom(400, 300, &rx, &ry);
    EXPECT_EQ(rx, 300);
    EXPECT_EQ(ry, 200);
    GR_ViewPort_Clear(0);
    GR_Window_PointToRoom(160, 120, &rx, &ry);  // no candidate: the whole room across the window
    EXPECT_EQ(rx, 500);
    EXPECT_EQ(ry, 400);
}

// Window positions at the ends of the int range map into the room held to
// the int range, never through a cast of a double outside it.
TEST_F(WindowMapping, PositionsAtTheEndsOfTheIntRangeMapHeld)
{
    GR_Graphics().client_width = 320;
    GR_Graphics().client_height = 240;
    GR_AppSurface_SetSize(320, 240);
    static int room_w = 1000, room_h = 800;
    WindowMapServices services;
    services.current_room = [](int* w, int* h) {
        *w = room_w;
        *h = room_h;
        return true;
    };
    WindowMap_SetServices(services);
    // The room is 1000 wide over 320 pixels, so INT_MAX grows by 3.125 to about 6.7e9 and has to
    // be held. The signs of x and y are mixed to show that each is held by itself, and the centre,
    // 500 x 400, shows that ordinary positions are not affected.
    const struct {
        int x, y;
        int rx, ry;
    } cases[] = {
        {INT_MAX, INT_MIN, INT_MAX, INT_MIN},
        {INT_MIN, INT_MAX, INT_MIN, INT_MAX},
        {160, 120, 500, 400},
    };
    for (const auto& c : cases) {
        int rx = 0, ry = 0;
        GR_Window_PointToRoom(c.x, c.y, &rx, &ry);
        EXPECT_EQ(rx, c.rx) << c.x;
        EXPECT_EQ(ry, c.ry) << c.y;
    }
}

}  // namespace
