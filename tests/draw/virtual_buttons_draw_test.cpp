// The shown virtual buttons are drawn as white quads over the frame, mapped
// from GUI space onto the window; the virtual_key built-ins fill the table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/builtin_call.h"
#include "core/errors/error.h"
#include "draw/builtins/builtins_family.h"
#include "draw/gui/gui_space.h"
#include "draw/gui/virtual_buttons_draw.h"
#include "fixture.h"
#include "gfx/pipeline/transform.h"
#include "gfx/startup/startup.h"
#include "input/input_setup.h"
#include "input/virtual_buttons.h"
#include "../support/error_sink.h"

namespace {

// Draws onto a fake device with a 1280 by 720 window, so the expected positions can be worked out
// by hand. Input, GUI size and built-ins are global, which is why they are reset around each test.
class VirtualButtonsDraw : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        Input_Reset();
        GuiSpace_Reset();
        // The base fixture's device is shut down to get a window of known size. The fake pointer
        // must then be fetched again, because it refers to the old device.
        GR_Shutdown();
        std::string error;
        ASSERT_TRUE(GR_D3D_Init(nullptr, 1280, 720, 0, &error)) << error;
        fake = static_cast<FakeDevice*>(GR_Device());
        // Sends out anything the startup left in the batch before the log is cleared, so Drawn
        // sees only the buttons.
        GraphicsFlush();
        fake->ClearLog();
    }
    void TearDown() override
    {
        Input_Reset();
        GuiSpace_Reset();
        Builtin_FreeAll();
        DrawTest::TearDown();
    }
};

TEST_F(VirtualButtonsDraw, ShownButtonsGiveSixVerticesScaledFromGuiSpace)
{
    // Half the window in both directions, so every GUI coordinate is doubled on its way to the
    // window.
    Gui_SetSize(640, 360);
    const int32_t a = IO_AddVirtualButton(100, 50, 20, 10, 'A');
    IO_AddVirtualButton(0, 0, 640, 360, 'B');  // hidden: not drawn
    const int32_t c = IO_AddVirtualButton(320, 180, 64, 36, 'C');
    IO_ShowVirtualButton(a, true);
    IO_ShowVirtualButton(c, true);
    // Handles start at 1, so the entry is at c - 1. The assignment drops the active flag and shows
    // that drawing looks only at the shown flag.
    IO_VirtualButtons().entries[c - 1].flags = VIRTUAL_BUTTON_SHOWN;  // shown but inactive
    Matrix projection_before;
    GR_Transform_Get(kTransformProjection, &projection_before);

    IO_DrawVirtualButtons();
    const std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    // Each button is two triangles: top left, top right, bottom right, then bottom right, bottom
    // left, top left. The first runs from 100 * 2 = 200 to (100 + 20) * 2 = 240 across, and from
    // 100 to 120 down.
    const float want[12][2] = {{200, 100}, {240, 100}, {240, 120}, {240, 120}, {200, 120}, {200, 100},
                               {640, 360}, {768, 360}, {768, 432}, {768, 432}, {640, 432}, {640, 360}};
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_FLOAT_EQ(v[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, want[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].z, 0.5f) << i;
        EXPECT_EQ(v[i].colour, 0xFFFFFFFFu) << i;
        EXPECT_EQ(v[i].u, 0.0f);
        EXPECT_EQ(v[i].v, 0.0f);
    }
    Matrix projection_after;
    GR_Transform_Get(kTransformProjection, &projection_after);
    // Drawing may change the projection for its own use but must put it back exactly, or whatever
    // is drawn next would be misplaced.
    EXPECT_EQ(std::memcmp(&projection_before, &projection_after, sizeof(Matrix)), 0) << "restored";
}

TEST_F(VirtualButtonsDraw, WithoutAGuiSizeTheWindowSizeIsUsedAndNothingShownDrawsNothing)
{
    const int32_t a = IO_AddVirtualButton(10, 20, 30, 40, 'A');
    IO_DrawVirtualButtons();
    EXPECT_TRUE(Drawn().empty());
    IO_ShowVirtualButton(a, true);
    IO_DrawVirtualButtons();
    const std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 10);
    // The scale is 1 here, so the bottom edge is 20 + 40 = 60.
    EXPECT_FLOAT_EQ(v[2].y, 60);
}

TEST_F(VirtualButtonsDraw, TheBuiltinsAddShowAndReportIllegalHandles)
{
    Builtin_FreeAll();
    GraphicsFamily_RegisterPointer();
    // Static so that the lambda passed to the sink can reach it without a capture. It outlives the
    // test body and is therefore cleared before use.
    static std::vector<std::string> reports;
    reports.clear();
    error_sink::Install([](const char* text, bool) { reports.push_back(text); });
    EXPECT_EQ(Real("virtual_key_add", {10, 20, 30, 40, 65}), 1.0);
    const VirtualButton& b = IO_VirtualButtons().entries[0];
    // The built-in takes a width and a height, while the entry stores the far corner: 10 + 30 = 40
    // and 20 + 40 = 60.
    EXPECT_EQ(b.x2, 40);
    EXPECT_EQ(b.y2, 60);
    // A new button is active but not shown, so it is not drawn until a script shows it.
    EXPECT_EQ(b.flags, VIRTUAL_BUTTON_ACTIVE);
    CallBuiltin("Vandu_ShowVirtualKey", {1});
    EXPECT_EQ(b.flags, VIRTUAL_BUTTON_ACTIVE | VIRTUAL_BUTTON_SHOWN);
    CallBuiltin("virtual_key_hide", {1});
    EXPECT_EQ(b.flags, VIRTUAL_BUTTON_ACTIVE);
    // Handle 0 is just below the first valid one and must give exactly one report.
    CallBuiltin("virtual_key_hide", {0});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Illegal virtual key handle"), std::string::npos) << reports[0];
    // Handle 1 is taken, so this fills the remaining places and checks that handles are given in
    // order.
    for (int i = 2; i <= IO_VIRTUAL_BUTTON_COUNT; ++i) ASSERT_EQ(Real("Vandu_AddVirtualKey", {0, 0, 1, 1, 66}), i);
    EXPECT_EQ(Real("virtual_key_add", {0, 0, 1, 1, 66}), -1.0);
    CallBuiltin("virtual_key_delete", {1});
    EXPECT_EQ(b.flags, 0);
    EXPECT_EQ(reports.size(), 1u) << "a full table answers -1 without an error";
}

}  // namespace
