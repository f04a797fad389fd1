// Surfaces and the two target stacks on the recording fake: id allocation,
// nesting to eight levels and the refused ninth, what a reset restores, the
// slot 1-3 targets, grabbing outside the bounds, freeing while an outer level
// holds the texture, and the display reset that frees every surface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors/error.h"
#include "fake_fixture.h"
#include "gfx/frame/device_setup.h"
#include "gfx/images/bitmap.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_copy.h"
#include "../support/error_sink.h"

namespace {

// Each test drives the surface calls against a fake graphics device and checks the ids, depths,
// sizes and view they report. Error text is diverted into g_errors, so a test can assert both that
// a call failed and what it reported. The fixture starts each test with an empty list, a 320 x 240
// viewport and a matching projection, which are the values a fully unwound target stack has to
// give back. Slot 0 targets nest, and Surface_ResetTarget pops them in reverse order.
std::vector<std::string> g_errors;
void SinkSurface(const char* text, bool) { g_errors.emplace_back(text); }

class Surfaces : public FakeGraphics {
protected:
    void SetUp() override
    {
        FakeGraphics::SetUp();
        // The list outlives the fixture object, so a message left by an earlier test would upset
        // the exact size checks.
        g_errors.clear();
        error_sink::Install(SinkSurface);
        Error_Settings().dialogEnabled = false;
        GR_Viewport_Set(0, 0, 320, 240);
        GR_View_SetProjection(0, 0, 320, 240, 0);
    }
    void TearDown() override
    {
        // Error_Settings() hands out shared state; assigning a default-built value undoes the
        // dialog switch made in SetUp.
        Error_Settings() = ErrorSettings{};
        FakeGraphics::TearDown();
    }
};

TEST_F(Surfaces, IdsOnlyMoveForward)
{
    EXPECT_EQ(Surface_Create(16, 16, -1), 0);
    EXPECT_EQ(Surface_Create(16, 16, -1), 1);
    Surface_Free(0, false);
    EXPECT_FALSE(Surface_Exists(0));
    // Id 0 was freed, yet the next id is 2, so a stale id does not come to name a new surface.
    EXPECT_EQ(Surface_Create(16, 16, -1), 2);
    EXPECT_EQ(Surface_GetWidth(2), 16);
    EXPECT_EQ(Surface_GetWidth(7), -1);
    EXPECT_EQ(Surface_Create(8, 8, 7), -1);  // re-creating an unknown id
}

TEST_F(Surfaces, EightLevelsNestTheNinthIsRefusedAndResetsRestoreEverything)
{
    std::vector<int> ids;
    // Each surface has its own width, 10 to 18, so the viewport width alone tells which level is
    // current: level 3 reads 13.
    for (int i = 0; i < 9; ++i) ids.push_back(Surface_Create(10 + i, 20 + i, -1));
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(Surface_SetTarget(0, ids[(size_t)i])) << i;
        EXPECT_EQ(GR_Viewport_Get().width, 10u + i);
    }
    EXPECT_FALSE(Surface_SetTarget(0, ids[8]));
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_NE(g_errors[0].find("surface stack is full - ensure surface_reset_target() is called for each "
                               "surface_set_target()."),
              std::string::npos);
    // The refused push must leave both stacks at eight; if only one had grown, later resets would
    // pop them out of step.
    EXPECT_EQ(Surface_StackDepth(), 8);
    EXPECT_EQ(RenderTarget_Depth(), 8);
    for (int i = 7; i >= 0; --i) {
        EXPECT_EQ(Surface_GetTarget(0), ids[(size_t)i]);
        ASSERT_TRUE(Surface_ResetTarget());
    }
    EXPECT_EQ(Surface_GetTarget(0), -1);
    EXPECT_EQ(GR_Viewport_Get().width, 320u);
    // The projection is restored separately from the viewport, so its area is checked too.
    float x, y, w, h, a;
    GR_View_GetArea(&x, &y, &w, &h, &a);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_FALSE(Surface_ResetTarget());  // nothing left to pop
}

TEST_F(Surfaces, ExtraSlotsBindWithoutALevel)
{
    // The limit is held both by the fake device and by the graphics state; both are raised so that
    // slot 2 is in range.
    fake->caps.max_simultaneous_targets = 4;
    GR_Graphics().caps.max_simultaneous_targets = 4;
    const int a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    ASSERT_TRUE(Surface_SetTarget(2, b));
    // Binding slot 2 added no level, so the single reset below undoes both targets.
    EXPECT_EQ(Surface_StackDepth(), 1);
    EXPECT_EQ(Surface_GetTarget(2), b);
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(Surface_GetTarget(2), -1);  // the ids saved with the slot-0 level come back
    EXPECT_EQ(Surface_GetTarget(0), -1);
}

TEST_F(Surfaces, GUIProjectionWinsWhenTheLastLevelIsPopped)
{
    static int gui_calls = 0;
    gui_calls = 0;
    Surface_Hooks().drawing_gui = [] { return true; };
    Surface_Hooks().set_gui_projection = [] { ++gui_calls; };
    ASSERT_TRUE(Surface_SetTarget(0, Surface_Create(8, 8, -1)));
    // With drawing_gui answering true, popping the last level calls the projection hook. The hook
    // here only counts, which is why the viewport stays 8 wide and does not return to 320.
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(gui_calls, 1);
    EXPECT_EQ(GR_Viewport_Get().width, 8u);  // the saved viewport was not put back
}

TEST_F(Surfaces, GrabbingOutsideTheBoundsPadsWithZero)
{
    const int s = Surface_Create(100, 100, -1);
    GR_D3D_BeginScene();  // a scene begins with the target stacks empty
    ASSERT_TRUE(Surface_SetTarget(0, s));
    GR_D3D_Clear(0xFF0000FF, 1, CLEAR_TARGET);  // opaque red
    GraphicsFlush();
    // The grab starts at x = -5, so columns 0 to 4 lie left of the surface. Word 4 is the last
    // padded one and word 5 is surface column 0. Red sits in the low byte of the clear colour but
    // in the third byte of the grabbed word.
    CBitmap32* b = Surface_GrabPixels(s, -5, 0, 10, 10);
    ASSERT_NE(b, nullptr);
    const uint32_t* words = b->GetPixels();
    EXPECT_EQ(words[4], 0u);
    EXPECT_EQ(words[5], 0xFFFF0000u);
    delete b;
    GR_D3D_EndScene();
}

TEST_F(Surfaces, FreeingATextureAnOuterLevelHoldsIsRefused)
{
    const int outer = Surface_Create(8, 8, -1), inner = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_SetTarget(0, outer));
    ASSERT_TRUE(Surface_SetTarget(0, inner));
    // Pointer and texture id are taken before the free, because the surface id no longer leads to
    // them afterwards.
    CTexture* held = GR_Texture_Get(Surface_GetTexture(outer));
    const int tex = Surface_GetTexture(outer);
    Surface_Free(outer, false);
    EXPECT_FALSE(Surface_Exists(outer));
    EXPECT_FALSE(GR_Texture_Exists(tex));
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_NE(g_errors[0].find("Cannot free this surface"), std::string::npos);
    // The surface and its table slot are gone, but the stack still holds the record, so both
    // levels can be popped normally.
    EXPECT_TRUE(RenderTarget_StackHolds(held));
    EXPECT_TRUE(Surface_ResetTarget());
    EXPECT_TRUE(Surface_ResetTarget());
}

TEST_F(Surfaces, ADisplayResetFreesEverySurface)
{
    const int s = Surface_Create(8, 8, -1);
    const int app = Surface_Create(8, 8, -1);
    Surface_SetApplicationSurface(app);
    ASSERT_TRUE(Surface_Resize(app, 32, 16));  // the recorded size follows
    EXPECT_EQ(Surface_GetWidth(app), 32);
    // The reset must also forget the application surface id, or it would go on naming a freed
    // surface.
    ASSERT_TRUE(GR_Display_Reset());
    EXPECT_FALSE(Surface_Exists(s));
    EXPECT_EQ(Surface_GetApplicationSurface(), kApplicationSurfaceNone);
}

TEST_F(Surfaces, DrawsOfUnknownSurfaces)
{
    // Surface_Draw fails silently on an unknown id, while Surface_DrawPart also reports an error.
    EXPECT_FALSE(Surface_Draw(3, 0, 0));
    EXPECT_TRUE(g_errors.empty());
    EXPECT_FALSE(Surface_DrawPart(3, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1));
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_NE(g_errors[0].find("Trying to use non-existing surface."), std::string::npos);
    const int s = Surface_Create(8, 8, -1);
    EXPECT_TRUE(Surface_DrawStretched(s, 0, 0, 16, 16, 0xFFFFFF, 1));
    // A target width of zero is refused even though the surface exists.
    EXPECT_FALSE(Surface_DrawStretched(s, 0, 0, 0, 16, 0xFFFFFF, 1));
}

}  // namespace
