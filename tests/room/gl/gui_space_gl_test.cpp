// The GUI space on OpenGL (Mesa under Xvfb): in a 1280 x 720 window, a GUI
// event that sets a 640 x 360 GUI size and fills the rectangle from (0, 0)
// to (640, 360) covers the whole window; without the size it covers only the
// top-left quarter.
#include <initializer_list>
#include <vector>

#include "../../support/builtin_call.h"
#include "../../support/gl_fixture.h"
#include "core/system/current_event.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/gui/gui_space.h"
#include "gfx/pipeline/batch.h"
#include "gfx/textures/surface.h"
#include "room/room.h"
#include "room/room_draw.h"
#include "runner/events/event_type.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/object_lists.h"
#include "runner/loop/run_state.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
// The draw-event number SetUp registers GuiEvent under.
constexpr int32_t kDrawGui = 64;

// The handler's signature carries no test data, so the test picks the case here before each draw.
bool g_set_size = false;

RValue* GuiEvent(CInstance*, CInstance*, RValue*, int, RValue**)
{
    // The size comes first, so the rectangle below is already mapped by it: 640 x 360 onto 1280 x
    // 720 doubles both axes.
    if (g_set_size) CallBuiltin("display_set_gui_size", {640, 360});
    CallBuiltin("draw_set_colour", {0x0000FF});  // red
    CallBuiltin("draw_rectangle", {0, 0, 640, 360, 0});
    return nullptr;
}

class GuiSpaceGL : public GLTest {
protected:
    static void SetUpTestSuite() { StartGL(kWidth, kHeight); }
    void SetUp() override
    {
        GLTest::SetUp();
        // Without a device nothing is set up; TearDown makes the same check and room_ stays null.
        if (!started_) return;
        Run_ResetAll();
        RoomDraw_Reset();
        GuiSpace_Reset();
        RoomDraw_InstallHooks();
        Builtin_FreeAll();
        Graphics_RegisterFunctions();
        // Static, so the rows outlive SetUp: the handler only runs later, inside DrawRoom.
        static const NativeCodeRow rows[] = {{"gui_event", GuiEvent}};
        Code_SetNativeTable(rows, 1);
        Object_Init();
        const int32_t object = Object_Add();
        CEvent*& slot = Object_Get(object)->EventSlot(EVENT_DRAW, kDrawGui);
        slot = new CEvent;
        slot->code = new CCode(0, 0);
        // Rebuilt once the slot holds its event, so that the lists take in the GUI draw handler.
        Object_RebuildEventLists();
        room_ = new CRoom();
        // As large as the window and without views, so one room pixel is one window pixel; its
        // black is what the first picture expects outside the rectangle.
        room_->width = kWidth;
        room_->height = kHeight;
        room_->show_colour = true;
        room_->colour = 0;
        Run_SetCurrentRoom(room_);
        room_->AddInstance(0.0f, 0.0f, object);
    }
    void TearDown() override
    {
        if (!started_) return;
        // The current room is cleared before the delete, so the run state never points at a freed
        // room.
        Run_SetCurrentRoom(nullptr);
        delete room_;
        room_ = nullptr;
        Object_FreeEventLists();
        Object_FreeAll();
        Code_Reset();
        Builtin_FreeAll();
        Surface_FreeAll();
        RoomDraw_Reset();
        GuiSpace_Reset();
        Run_ResetAll();
    }

    // The window's pixels after one room draw, ARGB rows top down.
    std::vector<uint32_t> DrawAndRead()
    {
        GL_DefaultState();
        Start_Frame();
        // Green is neither the room's black nor the rectangle's red, so a pixel that DrawRoom
        // leaves alone fails the comparisons.
        GR_D3D_Clear(0xFF00FF00u, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER);
        DrawRoom();
        GraphicsFlush();
        int w = kWidth, h = kHeight;
        uint32_t* got = GR_Screen_ReadRect(kWidth, kHeight, 0, 0, &w, &h);
        std::vector<uint32_t> pixels;
        // A failed or wrongly sized read leaves the vector empty; callers must check its size
        // before indexing.
        if (got != nullptr && w == kWidth && h == kHeight) pixels.assign(got, got + size_t(w) * size_t(h));
        if (got != nullptr) MM_FREE(got);
        End_Frame(false);
        return pixels;
    }

    CRoom* room_ = nullptr;
};

TEST_F(GuiSpaceGL, AHalfSizeGuiRectangleCoversTheWholeWindow)
{
    g_set_size = false;
    std::vector<uint32_t> pixels = DrawAndRead();
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    // The mask drops alpha. (700, 400) lies right of and below the 640 x 360 rectangle.
    const uint32_t rect = pixels[0] & 0xFFFFFFu, room = pixels[size_t(400) * kWidth + 700] & 0xFFFFFFu;
    EXPECT_EQ(pixels[size_t(360) * kWidth + 640] & 0xFFFFFFu, rect) << "the rectangle's far corner";
    EXPECT_EQ(room, 0u) << "window space: the rest shows the black room";
    // Guards the second half: if nothing had been drawn, both samples would be equal and prove
    // nothing.
    ASSERT_NE(rect, room);

    g_set_size = true;
    pixels = DrawAndRead();
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    size_t other = 0, first = pixels.size();
    // Counts every pixel unlike the first picture's rectangle and keeps the index of the first
    // one; index 512700 would be reported as x 700, y 400.
    for (size_t i = 0; i < pixels.size(); ++i)
        if ((pixels[i] & 0xFFFFFFu) != rect && other++ == 0) first = i;
    EXPECT_EQ(other, 0u) << "first uncovered pixel at x " << first % kWidth << ", y " << first / kWidth;
}

}  // namespace
