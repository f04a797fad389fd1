// The GUI space and the application-surface switches as the room draw reads
// them, on the recording fake: GUI size and maximise changes (at once inside
// a GUI event, at the next GUI stage from elsewhere), the GUI matrices and
// visible rectangle, the window-to-GUI mapping of the pointer built-ins, and
// the application surface switched off or left undrawn.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "../support/builtin_call.h"
#include "core/system/current_event.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue_array.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/gui/gui_space.h"
#include "gfx/pipeline/batch.h"
#include "gfx/fake/fake_device.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/startup/startup.h"
#include "gfx/textures/surface.h"
#include "gfx/pipeline/transform.h"
#include "gfx/frame/window_map.h"
#include "input/gui_transform.h"
#include "input/input_setup.h"
#include "input/input_state.h"
#include "room/scene/room.h"
#include "room/scene/room_draw.h"
#include "room/scene/room_table.h"
#include "runner/instances/event_type.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/object_lists.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"

namespace {

// Runs whole room draws on a 1280 x 720 recording device and checks the view matrix, visible
// rectangle, window mapping and device calls that follow from the GUI and application-surface
// built-ins. One object has draw events for GUI begin, GUI and GUI end, which run in that order;
// all three end in RunEvent, which hands the event number to the handler in g_on_event. The
// handlers record a GuiSeen into seen, which a test reads after Frame. Frame empties seen and the
// device records first, so counts cover the latest frame alone. The settings are global state, so
// SetUp and TearDown both reset them.
constexpr int32_t kGuiBegin = 74, kGui = 64, kGuiEnd = 75;

// What a GUI event saw when it ran.
struct GuiSeen {
    Matrix view;
    VisibleRect visible;
    bool drawing_gui = false;
};

// Events are called through a plain function pointer, which cannot capture a fixture, so the
// handler of the running test is reached through this global. It may be empty, and RunEvent then
// does nothing.
std::function<void(int32_t number)> g_on_event;

// One native function serves all three GUI events, so the number in CurrentEvent is what tells a
// handler which of them is running.
RValue* RunEvent(CInstance*, CInstance*, RValue*, int, RValue**)
{
    if (g_on_event) g_on_event(CurrentEvent.number);
    return nullptr;
}

// Has to be called while the event runs: the view and visible rectangle are the live pipeline
// state, which later stages and surface targets replace.
GuiSeen Seen()
{
    GuiSeen s;
    GR_Transform_Get(kTransformView, &s.view);
    s.visible = GR_GetVisibleRect();
    s.drawing_gui = Gui_Space().drawing_gui;
    return s;
}

// Joins the edges as left,top,right,bottom, so a single comparison covers all four and a failure
// prints the whole rectangle.
std::string Rect(const VisibleRect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

class GuiSpaceTest : public ::testing::Test {
protected:
    FakeDevice* fake = nullptr;
    CRoom* room = nullptr;
    std::vector<GuiSeen> seen;  // one per GUI event that ran, in order

    void SetUp() override
    {
        Error_Reset();
        Run_ResetAll();
        RoomDraw_Reset();
        GuiSpace_Reset();
        Input_Reset();
        Graphics_ResetAll();
        // The backend has to be chosen before GR_D3D_Init creates the device; the cast to
        // FakeDevice below is valid just because the fake was picked here.
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        std::string error;
        ASSERT_TRUE(GR_D3D_Init(nullptr, 1280, 720, 0, &error)) << error;
        fake = static_cast<FakeDevice*>(GR_Device());
        Builtin_FreeAll();
        Graphics_RegisterFunctions();
        RoomDraw_InstallHooks();

        // Static storage keeps the row alive after SetUp returns, since the events that use it run
        // later, inside Frame.
        static const NativeCodeRow rows[] = {{"gui_event", RunEvent}};
        Code_SetNativeTable(rows, 1);
        Object_Init();
        const int32_t object = Object_Add();
        for (int32_t number : {kGuiBegin, kGui, kGuiEnd}) {
            // A reference to the slot pointer itself, so the assignment below puts the new event
            // into the object's own table.
            CEvent*& slot = Object_Get(object)->EventSlot(EVENT_DRAW, number);
            slot = new CEvent;
            slot->code = new CCode(0, 0);
        }
        // Comes after the slots are filled, so that the rebuilt lists include this object under
        // its three GUI events.
        Object_RebuildEventLists();
        room = new CRoom();
        room->width = 1280;
        room->height = 720;
        Run_SetCurrentRoom(room);
        room->AddInstance(0.0f, 0.0f, object);
        // The default handler records and changes nothing; tests that act inside an event replace
        // it before calling Frame.
        g_on_event = [this](int32_t) { seen.push_back(Seen()); };
    }

    void TearDown() override
    {
        // The handler captures the fixture, which is about to go away while the global stays.
        g_on_event = nullptr;
        // Cleared before the delete, so the run state does not keep a pointer to a freed room. If
        // SetUp stopped early, room is still null and the delete does nothing.
        Run_SetCurrentRoom(nullptr);
        delete room;
        Object_FreeEventLists();
        Object_FreeAll();
        Code_Reset();
        Builtin_FreeAll();
        WindowMap_SetServices(WindowMapServices{});
        // Surfaces are released while the device still exists; GR_Shutdown comes further down.
        Surface_FreeAll();
        RoomDraw_Reset();
        GuiSpace_Reset();
        Input_Reset();
        Run_ResetAll();
        GR_Shutdown();
        Graphics_ResetAll();
        Error_Reset();
    }

    // Draws one complete frame. The log and draw list are emptied after Start_Frame, so what that
    // call does on the device is not counted. GraphicsFlush pushes out batched vertices before the
    // frame ends, so they show up in fake->draws.
    void Frame()
    {
        seen.clear();
        Start_Frame();
        fake->ClearLog();
        fake->draws.clear();
        DrawRoom();
        GraphicsFlush();
        End_Frame(false);
    }

    // Compares exactly, without a tolerance. The scale sits in m[0] and m[5] and the translation
    // in m[12] and m[13]. The view is centred, so an unshifted GUI has the translation -640, -360,
    // half the back buffer, and a GUI offset is added to that.
    static void ExpectGuiSpace(const GuiSeen& s, float scale_x, float scale_y, float offset_x, float offset_y,
                               const char* rect, const std::string& what)
    {
        EXPECT_EQ(s.view.m[0], scale_x) << what;
        EXPECT_EQ(s.view.m[5], scale_y) << what;
        EXPECT_EQ(s.view.m[12], offset_x) << what;
        EXPECT_EQ(s.view.m[13], offset_y) << what;
        EXPECT_EQ(s.view.m[14], 1.0f) << what;
        EXPECT_EQ(Rect(s.visible), rect) << what;
    }
};

TEST_F(GuiSpaceTest, SizeSetInsideAGuiEventHoldsForTheRestOfTheSameStage)
{
    // Reads the state after the size call within the same event, so seen[1] shows whether the new
    // size holds at once; seen[0] comes from GUI begin, which ran before it.
    g_on_event = [this](int32_t number) {
        if (number == kGui) {
            EXPECT_EQ(Real("display_set_gui_size", {640, 360}), 0);
        }
        seen.push_back(Seen());
    };
    Frame();
    ASSERT_EQ(seen.size(), 3u);
    for (const GuiSeen& s : seen) EXPECT_TRUE(s.drawing_gui);
    EXPECT_FALSE(Gui_Space().drawing_gui);
    ExpectGuiSpace(seen[0], 1, 1, -640, -360, "0,0,1280,720", "GUI begin, before the call");
    ExpectGuiSpace(seen[1], 2, 2, -640, -360, "0,0,640,360", "GUI, right after the call");
    ExpectGuiSpace(seen[2], 2, 2, -640, -360, "0,0,640,360", "GUI end");
    // The projection spans the back buffer with y down.
    Matrix projection;
    // The GUI size goes into the view and leaves the projection alone. GUI x 640 becomes 640 * 2 -
    // 640 = 640 in the view, and 640 * 2 / 1280 = 1, the right edge.
    GR_Transform_Get(kTransformProjection, &projection);
    EXPECT_FLOAT_EQ(projection.m[0], 2.0f / 1280.0f);
    EXPECT_FLOAT_EQ(projection.m[5], -2.0f / 720.0f);
    float x = 0, y = 0;
    Gui_TransformPoint(1280.0f, 720.0f, &x, &y);
    EXPECT_EQ(x, 640.0f);
    EXPECT_EQ(y, 360.0f);
}

TEST_F(GuiSpaceTest, SizeSetOutsideTheGuiStageAppliesAtTheNextOne)
{
    // With no GUI size set, the getter answers the back-buffer width.
    EXPECT_EQ(Real("display_get_gui_width"), 1280);
    Frame();
    Matrix before;
    GR_Transform_Get(kTransformView, &before);
    // As a step event would: no GUI stage runs.
    EXPECT_EQ(Real("display_set_gui_size", {640, 360}), 0);
    // The getters follow the setting at once, while the view matrix and the window mapping wait
    // for the next GUI stage.
    EXPECT_EQ(Real("display_get_gui_width"), 640);
    EXPECT_EQ(Real("display_get_gui_height"), 360);
    Matrix after;
    GR_Transform_Get(kTransformView, &after);
    EXPECT_EQ(after.m[0], before.m[0]);
    float x = 0, y = 0;
    Gui_TransformPoint(1280.0f, 720.0f, &x, &y);
    EXPECT_EQ(x, 1280.0f) << "the window mapping keeps the last stage's GUI space";
    Frame();
    ASSERT_EQ(seen.size(), 3u);
    ExpectGuiSpace(seen[0], 2, 2, -640, -360, "0,0,640,360", "next GUI begin");
    CallBuiltin("display_set_gui_maximise", {});
    EXPECT_EQ(Real("display_get_gui_width"), 1280) << "maximise gives the back-buffer size back";
    EXPECT_EQ(Real("display_get_gui_height"), 720);
}

TEST_F(GuiSpaceTest, MaximiseAndSizeGiveTheGuiMatricesAndVisibleRectangle)
{
    // Rows run in order on the same state, so each call also has to replace what the row before it
    // left. The rectangle is the window seen in GUI units: with scale 2 and offset 100, 50, the
    // left edge is -100 / 2 = -50 and the right (1280 - 100) / 2 = 590. Edges round outward: at
    // scale 3 from x 160, -53.33 gives -54 and 373.33 gives 374. Maximise ignores the pillarbox.
    const struct {
        const char* name;
        std::vector<double> args;
        bool keep_aspect;
        float scale_x, scale_y, offset_x, offset_y;
        const char* rect;
    } cases[] = {
        {"display_set_gui_maximise", {}, false, 1, 1, -640, -360, "0,0,1280,720"},
        {"display_set_gui_maximise", {2, 4}, false, 2, 4, -640, -360, "0,0,640,180"},
        {"display_set_gui_maximise", {2, 2, 100, 50}, false, 2, 2, -540, -310, "-50,-25,590,335"},
        {"display_set_gui_maximise", {0.5, 0.5, -10}, false, 0.5, 0.5, -650, -360, "20,0,2580,1440"},
        // A 640 x 480 surface pillarboxed into 960 x 720 from x 160.
        {"display_set_gui_size", {320, 240}, true, 3, 3, -480, -360, "-54,0,374,240"},
        {"display_set_gui_maximise", {2, 2}, true, 2, 2, -640, -360, "0,0,640,360"},
        // A zero scale keeps the rectangle's edges in the integer range.
        {"display_set_gui_maximise", {0, 1}, false, 0, 1, -640, -360, "0,0,2147483647,720"},
    };
    // This 4:3 size matters to the keep_aspect size row: scaled by 1.5 to fill the height of 720
    // it is 960 wide, leaving 160 on each side. The GUI scale is then 960 / 320 = 3.
    RoomDraw_State().app.requested_width = 640;
    RoomDraw_State().app.requested_height = 480;
    for (const auto& c : cases) {
        std::string what = c.name;
        for (double a : c.args) what += " " + std::to_string(a);
        GR_Graphics().keep_aspect = c.keep_aspect;
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(RValue_MakeReal(a));
        CallBuiltinWith(c.name, nullptr, std::move(args));
        Frame();
        ASSERT_EQ(seen.size(), 3u) << what;
        ExpectGuiSpace(seen[1], c.scale_x, c.scale_y, c.offset_x, c.offset_y, c.rect, what);
        // A zero scale has no inverse, so the mapping checks below do not apply to it.
        if (c.scale_x == 0.0f) continue;
        // The window-to-GUI transform undoes the view: the GUI origin's window point maps back to 0, 0.
        const float* m = Gui_WindowTransform();
        EXPECT_EQ(m[0], 1.0f / c.scale_x) << what;
        EXPECT_EQ(m[5], 1.0f / c.scale_y) << what;
        // Starts away from zero, so a call that left the outputs alone would fail the check.
        float x = 1, y = 1;
        // Adding half the window turns the view translation into a window position: offset -540
        // gives x 100, where GUI x 0 is drawn.
        Gui_TransformPoint(640.0f + c.offset_x, 360.0f + c.offset_y, &x, &y);
        EXPECT_NEAR(x, 0.0f, 1e-4) << what;
        EXPECT_NEAR(y, 0.0f, 1e-4) << what;
    }
}

TEST_F(GuiSpaceTest, TransformPointAndTheToGuiBuiltinsAgreeOverTheWindow)
{
    const struct {
        const char* name;
        std::vector<double> args;
    } settings[] = {
        {"display_set_gui_size", {640, 360}},
        {"display_set_gui_maximise", {0.75, 1.5, 33, -17}},
        {"display_set_gui_size", {1000, 300}},
    };
    for (const auto& s : settings) {
        std::vector<RValue> args;
        for (double a : s.args) args.push_back(RValue_MakeReal(a));
        CallBuiltinWith(s.name, nullptr, std::move(args));
        Frame();
        int checked = 0;
        // Starts and ends outside the window, so negative and too large positions are covered too.
        // The steps give 33 rows of 45 points, 1485 in all.
        for (int wy = -7; wy < 730; wy += 23) {
            for (int wx = -11; wx < 1290; wx += 29) {
                // Writes the position of pointer 4 straight into the input state, so no input
                // update is needed between points.
                IO_State().mouse.device_x[4] = wx;
                IO_State().mouse.device_y[4] = wy;
                float gx = 0, gy = 0;
                Gui_TransformPoint(float(wx), float(wy), &gx, &gy);
                // The built-in rounds down, also below zero: in a 640-wide GUI, window x -11 maps
                // to -5.5 and answers -6, where cutting off the fraction would give -5.
                ASSERT_EQ(Real("device_mouse_x_to_gui", {4}), std::floor(double(gx))) << s.name << " " << wx;
                ASSERT_EQ(Real("device_mouse_y_to_gui", {4}), std::floor(double(gy))) << s.name << " " << wy;
                ++checked;
            }
        }
        EXPECT_GT(checked, 1000);
    }
    // The corners of the window land on the corners of a 1000 x 300 GUI.
    float gx = 0, gy = 0;
    Gui_TransformPoint(1280.0f, 720.0f, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, 1000.0f);
    EXPECT_FLOAT_EQ(gy, 300.0f);
}

TEST_F(GuiSpaceTest, SwitchedOffApplicationSurfaceDrawsTheRoomIntoTheBackBuffer)
{
    RoomDraw_State().app.requested_width = 800;
    RoomDraw_State().app.requested_height = 600;
    Frame();
    const int app = RoomDraw_State().app.id;
    ASSERT_TRUE(Surface_Exists(app));
    EXPECT_GT(fake->Count("SetRenderTarget"), 0) << "the room goes into the surface";
    EXPECT_EQ(Real("application_surface_is_enabled"), 1);

    CallBuiltin("application_surface_enable", {0});
    EXPECT_EQ(Real("application_surface_is_enabled"), 0);
    EXPECT_EQ(AppSurface_Settings().previous_width, 800);
    EXPECT_EQ(AppSurface_Settings().previous_height, 600);
    Frame();
    // Frame has cleared the log, so the zero covers this frame and not the earlier one that used
    // the surface.
    EXPECT_EQ(fake->Count("SetRenderTarget"), 0) << "the room goes straight into the back buffer";
    // The surface is gone after a frame drawn with the switch off, which is why its size has to be
    // remembered in previous_width and previous_height.
    EXPECT_FALSE(Surface_Exists(app));
    EXPECT_EQ(Surface_GetApplicationSurface(), kApplicationSurfaceNone);
    // Without a surface, the settings report the back-buffer size.
    EXPECT_EQ(AppSurface_Settings().width, 1280);
    EXPECT_EQ(AppSurface_Settings().height, 720);
    EXPECT_EQ(GR_Viewport_Get().width, 1280u);
    // Switching off again keeps the size the surface had.
    CallBuiltin("application_surface_enable", {0});
    // By now width is 1280, so a second call that stored the size again would lose the 800 needed
    // when the surface comes back.
    EXPECT_EQ(AppSurface_Settings().previous_width, 800);

    CallBuiltin("application_surface_enable", {1});
    Frame();
    // Reads the id again, because the surface behind app was freed and a new one need not get the
    // same id.
    EXPECT_TRUE(Surface_Exists(RoomDraw_State().app.id));
    EXPECT_EQ(Surface_GetWidth(RoomDraw_State().app.id), 800);
}

TEST_F(GuiSpaceTest, ResizingTheApplicationSurfaceTakesEffectAtTheNextFrame)
{
    Frame();
    const int app = Surface_GetApplicationSurface();
    ASSERT_TRUE(Surface_Exists(app));
    EXPECT_EQ(Real("surface_resize", {double(app), 288, 162}), 1);
    Frame();
    // The resize keeps the id, so scripts holding it go on using the same surface.
    EXPECT_EQ(Surface_GetApplicationSurface(), app);
    EXPECT_EQ(Surface_GetWidth(app), 288);
    EXPECT_EQ(Surface_GetHeight(app), 162);
    EXPECT_EQ(AppSurface_Settings().width, 288);
    EXPECT_EQ(AppSurface_Settings().height, 162);
    // later frames keep it
    Frame();
    EXPECT_EQ(Surface_GetWidth(app), 288);
}

TEST_F(GuiSpaceTest, UndrawnApplicationSurfaceIsNotCopiedAndTheWindowMapShowsItWhole)
{
    GR_Graphics().keep_aspect = true;
    RoomDraw_State().app.requested_width = 640;
    RoomDraw_State().app.requested_height = 480;
    // Puts the four edges of the returned array into one string, with -1 for an element that is
    // not there. The array is freed after the text is built, since the elements are read from it.
    auto position = [] {
        RValue r = CallBuiltin("application_get_position", {});
        std::string text;
        for (int32_t i = 0; i < 4; ++i) {
            const RValue* e = RValue_AsArrayElement(&r, i);
            text += (i ? "," : "") + std::to_string(e ? int(e->val) : -1);
        }
        RValue_Free(&r);
        return text;
    };
    Frame();
    const int texture = Surface_GetTexture(RoomDraw_State().app.id);
    // The GUI handlers here draw nothing, so any entry in draws comes from the copy to the window.
    ASSERT_EQ(fake->draws.size(), 1u) << "the automatic copy is the only draw";
    EXPECT_EQ(position(), "160,0,1120,720");

    CallBuiltin("application_surface_draw_enable", {0});
    EXPECT_FALSE(AppSurface_Settings().auto_draw);
    Frame();
    EXPECT_TRUE(fake->draws.empty()) << "no copy of the surface";
    // Without the copy there is no pillarboxed image to follow, so the mapping covers the whole
    // window although keep_aspect is still on.
    EXPECT_EQ(position(), "0,0,1280,720");
    EXPECT_EQ(Surface_GetTexture(RoomDraw_State().app.id), texture) << "the surface itself stays";
    ASSERT_EQ(seen.size(), 3u);
    ExpectGuiSpace(seen[1], 1, 1, -640, -360, "0,0,1280,720", "GUI over the whole window");

    CallBuiltin("application_surface_draw_enable", {1});
    Frame();
    EXPECT_EQ(fake->draws.size(), 1u);
}

TEST_F(GuiSpaceTest, ResettingASurfaceTargetInAGuiEventReturnsToTheGuiSpace)
{
    // Resetting a surface target relies on this hook to bring the GUI projection back in the
    // middle of the GUI stage.
    Surface_Hooks().set_gui_projection = Room_SetGUIProjection;
    const int surface = Surface_Create(64, 64, -1);
    // The GUI event records twice, once with the surface as target and once after the reset, which
    // makes four entries: begin, on the surface, after the reset, end.
    g_on_event = [this, surface](int32_t number) {
        if (number == kGuiBegin) Real("display_set_gui_size", {640, 360});
        if (number == kGui) {
            // A failed assertion here leaves the handler, not the test, so the count of four after
            // the frame is what stops the test.
            ASSERT_TRUE(Surface_SetTarget(0, surface));
            seen.push_back(Seen());
            Surface_ResetTarget();
        }
        seen.push_back(Seen());
    };
    Frame();
    // Cleared before the assertions, since a failing ASSERT would leave the test with the hook
    // still set.
    Surface_Hooks().set_gui_projection = nullptr;
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(Rect(seen[1].visible), "0,0,64,64") << "the surface's own space";
    ExpectGuiSpace(seen[2], 2, 2, -640, -360, "0,0,640,360", "after the reset");
    EXPECT_EQ(GR_Viewport_Get().width, 1280u);
}

TEST_F(GuiSpaceTest, RoomSystemStartResetsOnlyTheGuiSettings)
{
    // These calls move the settings away from their defaults, so the checks after Room_Init can
    // tell a reset from values nobody touched.
    Real("display_set_gui_size", {640, 360});
    CallBuiltin("display_set_gui_maximise", {2, 3, 4, 5});
    CallBuiltin("application_surface_enable", {0});
    Room_Init();
    const GuiSpace& gui = Gui_Space();
    EXPECT_EQ(gui.width, -1);
    EXPECT_EQ(gui.height, -1);
    EXPECT_FALSE(gui.maximise);
    EXPECT_EQ(gui.x_scale, 1.0f);
    EXPECT_EQ(gui.y_scale, 1.0f);
    EXPECT_EQ(gui.x_offset, kGuiOffsetUnset);
    EXPECT_EQ(gui.y_offset, kGuiOffsetUnset);
    EXPECT_FALSE(AppSurface_Settings().enabled) << "the application-surface switches stay";
    EXPECT_TRUE(Gui_HasMatrixUpdater()) << "the room draw stays registered";
}

}  // namespace
