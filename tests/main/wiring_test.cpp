// The installed program behaves as its parts do behind their fakes: the mouse
// maps through the letterbox and the views, window requests take effect
// through the device's countdown, the options and the game start and end set
// and restore the draw state. Whole games run in-process, headless.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../support/window_required.h"
#include "data/ds/ds_tables.h"
#include "data/save_area.h"
#include "draw/gui/gui_space.h"
#include "draw/sprites/sprite.h"
#include "draw/text/text.h"
#include "game_harness.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/device/graphics_device.h"
#include "gfx/shapes/primitive.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/window_map.h"
#include "gfx/images/bitmap.h"
#include "gfx/startup/startup.h"
#include "input/input_events.h"
#include "input/input_record.h"
#include "input/input_state.h"
#include "installed_game.h"
#include "os/desktop/window.h"
#include "core/errors/error.h"
#include "main/install.h"
#include "runner/base/command_line.h"
#include "runner/datafile/game_options.h"
#include "script/builtins/constants.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"

namespace {

using namespace harness;

// The lowest int32 stands in the array index slot when a built-in variable is read as a plain
// value, so it can't be taken for element 0 or any later one.
constexpr int32_t kWiringNoIndex = int32_t(0x80000000);

// Reads a built-in variable with no instance behind it, so it suits globals such as mouse_x and
// not an instance's own variables. A failed lookup or read is recorded under the variable's name,
// but the caller goes on with whatever out holds, which starts as zero. The number field is
// returned without a look at the kind, so ask for numeric variables only.
double ReadWiring(const char* name)
{
    RValue out{};
    EXPECT_TRUE(Variable_GetValue(nullptr, Variable_FindBuiltin(name), kWiringNoIndex, &out)) << name;
    return out.val;
}

// Adds nothing to its base; it gives these tests their own suite. A test that runs several games
// calls Runner_ResetInstalled and then ResetAll after each run, so that the next one starts from
// fresh state.
struct WiringTest : InstalledGameTest {};

// View 0 shows 320 x 240 of the room from (100, 50) through a port of the
// same size; the window is 960 x 480 with the aspect kept: the picture is
// pillarboxed at x 160..800, and two window pixels make one room unit.
TEST_F(WiringTest, TheMouseMapsThroughThePillarboxAndViewZero)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 960, 480);
    game.header.info_flags = kInfoKeepAspect;
    const int room = game.AddRoom("room_views");
    game.Room(room).width = 640;
    game.Room(room).height = 480;
    game.Room(room).views_enabled = true;
    RoomSpec::View view;
    view.visible = true;
    view.x = 100;
    view.y = 50;
    // View and port have the same size, so the view itself scales nothing. The factor of two comes
    // from fitting 320 x 240 into 960 x 480: the height allows 480 / 240 = 2, the width would
    // allow 3, and the smaller wins. The picture is then 640 wide, with bars of (960 - 640) / 2 =
    // 160.
    view.width = view.port_width = 320;
    view.height = view.port_height = 240;
    game.Room(room).views.push_back(view);
    game.Place(room, obj);

    struct Case {
        int wx, wy;      // window pixel
        int rx, ry;      // room position (mouse_x, mouse_y)
        const char* where;
    };
    // Room x is 100 + (wx - 160) / 2 and room y is 50 + wy / 2. The middle gives 100 + 320 / 2 =
    // 260 and 50 + 120 = 170. At the bottom-right edge 639 / 2 and 479 / 2 lose their halves,
    // giving 319 and 239. In the left bar (100 - 160) / 2 = -30: the position runs on past the
    // view's edge and is not held to it.
    static const Case kCases[] = {
        {480, 240, 100 + 160, 50 + 120, "the middle"},
        {160, 0, 100 + 0, 50 + 0, "the top-left edge of the picture"},
        {799, 479, 100 + 319, 50 + 239, "the bottom-right edge"},
        {100, 240, 100 - 30, 50 + 120, "the left bar (through view 0, outside it)"},
    };
    // Failures are gathered here during the run and reported after it. Both variables are static
    // so the step code can reach them without a capture, and are reset by hand because a static
    // keeps its value if the test runs again in the same process.
    static std::vector<std::string> failures;
    failures.clear();
    static int checked = 0;
    checked = 0;
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
        // The first frame has drawn: the ports are registered.
        if (Run_State().step_count < 1 || checked > 0) return;
        const GraphicsDevice& gd = GR_Graphics();
        if (gd.client_width != 960 || gd.client_height != 480) {
            failures.push_back("the window is " + std::to_string(gd.client_width) + " x " +
                               std::to_string(gd.client_height) + ", not 960 x 480");
            // From -1 the count can reach 3 at most, even if a later step finds the right size and
            // goes through the four cases, so the check for 4 after the run fails as well.
            checked = -1;
            return;
        }
        for (const Case& c : kCases) {
            // The update after each move makes the new position current at once, so all four cases
            // fit into a single step and need no frame between them.
            IO_MouseMove(c.wx, c.wy);
            IO_Update();
            const int mx = int(ReadWiring("mouse_x")), my = int(ReadWiring("mouse_y"));
            const int vx = int(Call(self, "window_view_mouse_get_x", {0}));
            const int vy = int(Call(self, "window_view_mouse_get_y", {0}));
            const int wx = int(Call(self, "window_mouse_get_x")), wy = int(Call(self, "window_mouse_get_y"));
            // Three readings go into one text: the room position, the position through view 0, and
            // the raw window pixel. The first two are expected to agree, since view 0 is the one
            // the mouse maps through; a mismatch shows all three together.
            std::string got = std::to_string(mx) + "," + std::to_string(my) + " view " + std::to_string(vx) + "," +
                              std::to_string(vy) + " window " + std::to_string(wx) + "," + std::to_string(wy);
            std::string want = std::to_string(c.rx) + "," + std::to_string(c.ry) + " view " + std::to_string(c.rx) +
                               "," + std::to_string(c.ry) + " window " + std::to_string(c.wx) + "," +
                               std::to_string(c.wy);
            if (got != want) failures.push_back(std::string(c.where) + ": got " + got + ", want " + want);
            ++checked;
        }
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    // Without this count the test would pass with an empty failure list if the step code had never
    // reached its cases.
    EXPECT_EQ(checked, 4);
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

// A -playback file's mouse words are held to the window: words at the ends
// of the int range come back as the window's edges, and the room position
// follows from them, where the mapping took them past the int range.
TEST_F(WiringTest, ARecordingsMouseWordsAreHeldToTheWindow)
{
    // The process id keeps test processes that run side by side from writing the same recording.
    const std::string file = ::testing::TempDir() + "held_mouse_" + std::to_string(getpid()) + ".rec";
    {
        // The stream lives in its own block, so the file is flushed and closed before the game
        // opens it for playback.
        std::ofstream out(file, std::ios::binary);
        // Two frames, each with one axis at the top of the int range and the other at the bottom,
        // so both ends are tried on both axes.
        for (const auto& [x, y] : {std::pair {INT32_MAX, INT32_MIN}, std::pair {INT32_MIN, INT32_MAX}}) {
            InputState state {};
            state.mouse.mouse_x = x;
            state.mouse.mouse_y = y;
            uint8_t frame[IO_RECORD_FRAME_SIZE];
            IO_EncodeRecordFrame(state, frame);
            out.write(reinterpret_cast<const char*>(frame), sizeof frame);
        }
    }
    int obj = 0;
    Game game = InstalledGame(&obj, 640, 480);
    const int room = game.AddRoom("room_mouse");
    game.Room(room).width = 640;
    game.Room(room).height = 480;
    game.Place(room, obj);
    // The harness's configure function is copied before it is replaced, because the new one has to
    // call it. The playback settings are made after that call, so they stand over whatever it
    // sets.
    const std::function<void()> install = game.configure;
    game.configure = [install, file] {
        install();
        Runner_Settings().playback = true;
        Runner_Settings().playback_file = file;
    };
    static std::vector<std::string> seen;
    seen.clear();
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
        // One entry is added per step, so seen[0] belongs to the first recorded frame and seen[1]
        // to the second.
        seen.push_back(std::to_string(int(Call(self, "window_mouse_get_x"))) + "," +
                       std::to_string(int(Call(self, "window_mouse_get_y"))) + " room " +
                       std::to_string(int(ReadWiring("mouse_x"))) + "," + std::to_string(int(ReadWiring("mouse_y"))));
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    // The file is removed ahead of the checks on seen, as the size check can leave the test early.
    std::remove(file.c_str());
    ASSERT_GE(seen.size(), 2u);
    // In a 640 x 480 window the highest pixel is (639, 479). INT32_MAX for x is held to 639 and
    // INT32_MIN for y to 0; the second frame is the mirror case. The room has the window's size,
    // so room and window positions are equal.
    EXPECT_EQ(seen[0], "639,0 room 639,0");
    EXPECT_EQ(seen[1], "0,479 room 0,479");
}

// A game started after another in the same process (a change of game)
// sizes its application surface as it would as the first game: nothing of
// the earlier game's surface carries over.
TEST_F(WiringTest, AGameAfterAnotherSizesItsApplicationSurfaceAsTheFirstWould)
{
    // Runs one whole game and gives back the application surface size seen in its last step. The
    // checks inside are EXPECT because ASSERT returns without a value and can't be used in a
    // function that returns one. Capturing seen by reference is sound since the run is over before
    // the lambda returns.
    const auto surface_size = [](int width, int height) {
        int obj = 0;
        Game game = InstalledGame(&obj, width, height);
        game.header.info_flags = kInfoKeepAspect;
        const int room = game.AddRoom("room_sized");
        game.Room(room).width = width;
        game.Room(room).height = height;
        game.Place(room, obj);
        // If no step runs, the pair stays at 0 x 0, which matches none of the expected sizes.
        std::pair<int, int> seen{0, 0};
        game.On(obj, EVENT_STEP, 0, game.Code([&seen](CInstance*, CInstance*) {
            seen = {AppSurface_Settings().width, AppSurface_Settings().height};
        }));
        EXPECT_EQ(game.Run(), 0);
        // The installed parts are reset first and the harness second, while the finished game's
        // object still exists; the next call then builds its own game.
        Runner_ResetInstalled();
        harness::ResetAll();
        return seen;
    };
    const std::pair<int, int> first = surface_size(960, 480);
    EXPECT_EQ(first, std::make_pair(960, 480));
    // The smaller game comes between two equal larger ones, so a size kept from the game before
    // would show both when shrinking and when growing.
    EXPECT_EQ(surface_size(320, 200), std::make_pair(320, 200));
    EXPECT_EQ(surface_size(960, 480), first);
}

// Mouse enter and leave follow the precise mask: a 10 x 10 sprite whose
// right half is transparent is entered only over its opaque half.
TEST_F(WiringTest, MouseEnterAndLeaveFollowThePreciseMask)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    // The path below has six positions, for steps 0 to 5; the limit leaves one frame more.
    game.frame_limit = 7;
    const int room = game.AddRoom("room_start");
    game.Room(room).width = 320;  // room units are window pixels
    game.Room(room).height = 240;
    game.Place(room, obj, 100, 100);
    static std::vector<std::string> events;
    events.clear();
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
        auto* sprite = new CSprite;
        sprite->width = sprite->height = 10;
        sprite->frame_count = 1;
        auto* frame = new CBitmap32(10, 10, 0);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) frame->GetPixels()[y * 10 + x] = x < 5 ? 0xFFFF0000u : 0u;  // opaque left half
        sprite->bitmaps = {frame};
        // The flag is cleared first so that SetPrecise(true) is a real change from false to true,
        // whatever value the constructor leaves.
        sprite->precise = false;
        sprite->SetPrecise(true);
        // The box covers the full image, transparent half included. A hit test by box alone would
        // therefore count (107, 103) as inside, and only the mask can tell the halves apart.
        sprite->bbox_mode = kBBoxFullImage;
        sprite->ComputeBoundingBox();
        self->SetSpriteIndex(Sprite_Append(sprite, "spr_half"));
    }));
    // Each step's position is set the step before, ahead of the input update.
    static const int kPath[][2] = {{0, 0}, {107, 103}, {102, 103}, {107, 103}, {200, 200}, {200, 200}};
    game.On(obj, EVENT_STEP, 2, game.Code([](CInstance*, CInstance*) {
        // The object stands at (100, 100), so (102, 103) is sprite pixel (2, 3), which is opaque,
        // and (107, 103) is pixel (7, 3), which is transparent. The mouse is on the transparent
        // half in step 1, enters in step 2, leaves in step 3 and is off the sprite from step 4.
        // The end of step 1 thus sets the position for step 2. Past the end of the path the mouse
        // stays where it is.
        const int64_t next = Run_State().step_count + 1;
        if (next < int64_t(std::size(kPath))) IO_MouseMove(kPath[next][0], kPath[next][1]);
    }));
    // Makes event code that notes its name with the current step number, so the expected list
    // fixes both the order and the time of the events. The pointer it captures is to a string
    // literal and stays valid for the whole run.
    auto logger = [](const char* what) {
        return [what](CInstance*, CInstance*) {
            events.push_back(std::string(what) + std::to_string(Run_State().step_count));
        };
    };
    game.On(obj, EVENT_MOUSE, 10, game.Code(logger("enter@")));
    game.On(obj, EVENT_MOUSE, 11, game.Code(logger("leave@")));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    // The exact list also rules out an enter in step 1, over the transparent half, and a second
    // leave once the mouse moves away to (200, 200).
    EXPECT_EQ(events, (std::vector<std::string>{"enter@2", "leave@3"}));
}

// While the game's window is hidden the mouse stage does nothing: no event,
// no new room position.
TEST_F(WiringTest, NoMouseEventWhileTheWindowIsHidden)
{
    // There is no game loop here: the parts are installed and graphics started by hand, so that
    // HandleMouse can be called between hiding and showing with no frame showing the window in the
    // meantime.
    Runner_InstallAll();
    GraphicsStartOptions options;
    options.width = 64;
    options.height = 48;
    std::string error;
    if (!Graphics_Start(options, &error)) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no window: " << error;
    ASSERT_NE(GR_Graphics().window, nullptr);
    ASSERT_FALSE(OS_WindowIsShown(GR_Graphics().window)) << "windows are shown at the first frame";
    const InputEventHooks& hooks = IO_EventHooks();
    ASSERT_NE(hooks.window_visible, nullptr);
    EXPECT_FALSE(hooks.window_visible());
    IO_Update();
    IO_MouseMove(20, 30);
    // This makes (20, 30) the current input position, so the zero read below comes from the mouse
    // stage being held back and not from input that has yet to arrive.
    IO_Update();
    HandleMouse();
    EXPECT_EQ(IO_MouseRoomX(), 0);
    OS_WindowShow(GR_Graphics().window);
    EXPECT_TRUE(hooks.window_visible());
    // The mouse has not moved since the last call. The room position now becomes 20 only because
    // the window is shown, which proves that the earlier call left the waiting position unused.
    HandleMouse();
    EXPECT_EQ(IO_MouseRoomX(), 20);
    // Graphics were started by hand, outside any game run, so they are stopped by hand too.
    Graphics_Stop();
}

// window_set_size moves the window at once, the device (back buffer) only
// when the countdown ends, ten frames later.
TEST_F(WiringTest, WindowSetSizeResetsTheDeviceAtTheEndOfTheCountdown)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    // The countdown takes ten frames and the checks read entries up to index 10, so the run has to
    // go well past that.
    game.frame_limit = 16;
    game.Place(game.AddRoom("room_start"), obj);
    static std::vector<int> pending, widths;
    pending.clear();
    widths.clear();
    game.On(obj, EVENT_CREATE, 0,
            game.Code([](CInstance* self, CInstance*) { Call(self, "window_set_size", {800, 600}); }));
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance*, CInstance*) {
        // Countdown and back buffer width are noted in the same step, so equal indexes in the two
        // lists describe the same moment.
        pending.push_back(GR_Graphics().pending_reset);
        widths.push_back(GR_Graphics().backbuffer_width);
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    ASSERT_GE(pending.size(), 12u);
    // Set to 10 in the create event, then one less before each step.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(pending[size_t(k)], 9 - k) << "step " << k;
    EXPECT_EQ(pending[9], 0);
    // In step 8 the countdown stands at 9 - 8 = 1 and the old width of 320 is still in place; one
    // frame later it is 0 and the width is 800.
    EXPECT_EQ(widths[8], 320) << "the back buffer waits for the countdown";
    EXPECT_EQ(widths[9], 800);
    // The countdown rests at zero: the reset itself must not count as a new size request and start
    // another one.
    EXPECT_EQ(pending[10], 0);
}

// A fullscreen switch does not wait out the ten frames that a change of window size does. A
// countdown of ten would still be running in the step after the request, so a zero there tells the
// two apart.
TEST_F(WiringTest, FullscreenSwitchesAtTheNextFrameAndBack)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    game.frame_limit = 6;
    game.Place(game.AddRoom("room_start"), obj);
    static std::vector<int> pending;
    pending.clear();
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
        // The counter is read before this step makes its request, so entries 1 and 3 show what one
        // frame made of the requests in steps 0 and 2.
        pending.push_back(GR_Graphics().pending_reset);
        if (Run_State().step_count == 0) Call(self, "window_set_fullscreen", {1});
        if (Run_State().step_count == 2) Call(self, "window_set_fullscreen", {0});
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    ASSERT_GE(pending.size(), 4u);
    EXPECT_EQ(pending[1], 0) << "the switch to fullscreen was made before the next step";
    EXPECT_EQ(pending[3], 0) << "and the way back";
    EXPECT_FALSE(GR_Graphics().fullscreen);
}

// The window colour (word 5) and "@@DrawColour" come from the options chunk;
// the draw colour is a second-generation game's start colour.
TEST_F(WiringTest, WindowAndDrawColourComeFromTheOptions)
{
    struct Case {
        uint32_t major;
        uint32_t window_colour;
        const char* draw_colour;
        uint32_t want_window, want_draw;
    };
    // The colour constant is text and may be hexadecimal or decimal: 4294967295 is 0xFFFFFFFF.
    // Both the first and the second generation are expected to take their draw colour from it.
    const Case cases[] = {
        {1, 0x336699, "0xFF0000", 0x336699, 0xFF0000},
        {2, 0x000000, "4294967295", 0x000000, 0xFFFFFFFF},
        {2, 0x123456, "0x00FF00", 0x123456, 0x00FF00},
    };
    for (const Case& c : cases) {
        int obj = 0;
        Game game = InstalledGame(&obj, 320, 240);
        game.header.major = c.major;
        game.options.window_colour = c.window_colour;
        game.options.constants.push_back({"@@DrawColour", std::string(c.draw_colour)});
        game.Place(game.AddRoom("room_start"), obj);
        static uint32_t window, draw;
        // The marker equals no expected colour, even after its top byte is masked off, so a create
        // event that never ran is noticed. The statics are shared by all passes of the loop and
        // have to be set anew in each.
        window = draw = 0xDEADBEEF;
        game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance*, CInstance*) {
            window = GR_Window_GetColour();
            draw = GR_Draw_GetColour();
        }));
        ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
        EXPECT_EQ(window, c.want_window) << c.draw_colour;
        // Only the low 24 bits are compared, so 0xFFFFFFFF counts as 0xFFFFFF and the top byte is
        // left open.
        EXPECT_EQ(draw & 0xFFFFFFu, c.want_draw & 0xFFFFFFu) << c.draw_colour;
        Runner_ResetInstalled();
        ResetAll();
    }
}

// Option bit 21 makes every runtime error fatal: a report that could be
// ignored still ends the game.
TEST_F(WiringTest, ErrorsFatalEndsTheGameOnAnIgnorableError)
{
    // The same mistake is reported in both passes and only the option differs, so the different
    // endings can be put down to the bit alone.
    for (const bool fatal_option : {false, true}) {
        int obj = 0;
        Game game = InstalledGame(&obj, 320, 240);
        game.frame_limit = 5;
        if (fatal_option) game.options.flags |= 1u << option_bit::kErrorsFatal;
        game.Place(game.AddRoom("room_start"), obj);
        static int steps;
        steps = 0;
        game.On(obj, EVENT_STEP, 0, game.Code([](CInstance*, CInstance*) {
            if (++steps == 1) Error_ReportRuntime("a mistake", false);
        }));
        // The expectation of a fatal error is created just in the pass that should have one. It is
        // declared outside the if so that it lives through the run; in the other pass it stays
        // empty.
        std::optional<error_sink::ExpectFatal> made_fatal;
        if (fatal_option) made_fatal.emplace("a mistake");
        ASSERT_EQ(game.Run(), fatal_option ? ERROR_STATUS_RUNTIME : 0);
        // With the bit on, the report in the first step ends the game and the count stays at 1.
        // With it off, the game goes on to its limit of 5 frames.
        EXPECT_EQ(steps, fatal_option ? 1 : 5) << (fatal_option ? "bit 21 on" : "bit 21 off");
        // The setting is read before the resets below, while it still holds what this run made of
        // the option.
        EXPECT_EQ(Error_Settings().errorsFatal, fatal_option);
        Runner_ResetInstalled();
        ResetAll();
    }
}

// -noerrors keeps the error dialog off over the option defaults the data
// file's chunks are read with.
TEST_F(WiringTest, NoErrorsHoldsOverTheOptionDefaults)
{
    for (const bool no_errors : {false, true}) {
        int obj = 0;
        Game game = InstalledGame(&obj, 320, 240);
        game.Place(game.AddRoom("room_start"), obj);
        const auto configure = game.configure;
        // Here the setting is made before the harness's configure runs, unlike the playback
        // settings above. The defaults that are applied later must not switch the dialog back on.
        game.configure = [configure, no_errors] {
            Runner_Settings().no_errors = no_errors;
            configure();
        };
        static bool dialog;
        dialog = no_errors;  // the create event must overwrite it
        game.On(obj, EVENT_CREATE, 0,
                game.Code([](CInstance*, CInstance*) { dialog = Error_Settings().dialogEnabled; }));
        ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
        EXPECT_EQ(dialog, !no_errors);
        Runner_ResetInstalled();
        ResetAll();
    }
}

// An error report leaves fullscreen and forgets the held keys.
TEST_F(WiringTest, AnErrorReportLeavesFullscreenAndClearsHeldKeys)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    game.frame_limit = 5;
    game.Place(game.AddRoom("room_start"), obj);
    // Statics start out false, so if step 2 is never reached the two checks on the state before
    // the report fail.
    static bool fullscreen_before, held_before, fullscreen_after, held_after;
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
        const int64_t step = Run_State().step_count;
        // Fullscreen is asked for in step 0 and the key goes down in step 1. Each then has at
        // least one frame to take effect before step 2 looks at it.
        if (step == 0) Call(self, "window_set_fullscreen", {1});
        if (step == 1) IO_KeyDown(65, 0, false);
        if (step == 2) {
            fullscreen_before = GR_Graphics().fullscreen;
            held_before = IO_KeyHeld(65) != 0;
            // The report is not fatal and returns, so the two lines after it see its effect within
            // the same step, before another frame could change anything.
            Error_ReportRuntime("a mistake", false);
            fullscreen_after = GR_Graphics().fullscreen;
            held_after = IO_KeyHeld(65) != 0;
        }
    }));
    ASSERT_EQ(game.Run(), 0);
    EXPECT_TRUE(fullscreen_before);
    EXPECT_TRUE(held_before);
    EXPECT_FALSE(fullscreen_after);
    EXPECT_FALSE(held_after);
}

// game_restart brings back the start-up drawing state: colour, font,
// alignment, GPU defaults, texture interpolation (the header's flag), cursor.
TEST_F(WiringTest, GameRestartRestoresTheDrawState)
{
    // One pass has the interpolation flag clear and one has it set, so that a restart which always
    // goes to the same fixed value fails in one of them.
    for (const uint32_t info : {0u, uint32_t(kInfoInterpolate)}) {
        int obj = 0;
        Game game = InstalledGame(&obj, 320, 240);
        game.frame_limit = 6;
        game.header.info_flags = info;
        game.Place(game.AddRoom("room_start"), obj);
        struct DrawState {
            uint32_t colour;
            int font, halign, cursor;
            uint32_t src_blend;
            uint8_t interpolation;
        };
        static std::vector<DrawState> seen;
        seen.clear();
        // The create event runs twice, at the start and again after the restart, and notes the
        // state before it changes anything. So seen[0] is the start-up state and seen[1] the
        // restored one.
        game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
            seen.push_back({GR_Draw_GetColour() & 0xFFFFFFu, Text_GetFont(), Text_GetHAlign(),
                            int(Call(self, "window_get_cursor")), GPUState::GetRenderState(GPU_SRCBLEND),
                            GR_RenderSettings().interpolation[0]});
            // The second run stops here; without this the game would restart until the frame
            // limit.
            if (seen.size() > 1) return;
            GR_Draw_SetColour(0x0000FF);
            Text_SetFont(0);
            Text_SetHAlign(1);
            Call(self, "window_set_cursor", {-3});
            // Adding one gives a blend value that differs from the start-up one without the test
            // having to know what that is.
            GPUState::SetRenderState(GPU_SRCBLEND, seen[0].src_blend + 1);
            // Sets the opposite of the current value. With the flag clear it goes from 0 to 1 and
            // the restart must bring back 0; with the flag set it goes from 1 to 0 and must return
            // to 1.
            Call(self, "texture_set_interpolation", {(GR_RenderSettings().interpolation[0] != 0) ? 0.0 : 1.0});
            Call(self, "game_restart");
        }));
        ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].colour, 0u);
        EXPECT_EQ(seen[1].font, -1);
        EXPECT_EQ(seen[1].halign, 0);
        EXPECT_EQ(seen[1].cursor, 0);
        EXPECT_EQ(seen[1].src_blend, seen[0].src_blend);
        EXPECT_EQ(seen[1].interpolation, info != 0 ? 1 : 0);
        // The start-up value must match as well, so the flag is shown to work at the first start
        // and not just on a restart.
        EXPECT_EQ(seen[0].interpolation, seen[1].interpolation);
        Runner_ResetInstalled();
        ResetAll();
    }
}

// A one-letter text answered before a game_restart stays its letter, and
// the same built-ins answer the same shared record after it.
TEST_F(WiringTest, OneLetterTextsOutliveAGameRestart)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    game.frame_limit = 6;
    game.Place(game.AddRoom("room_start"), obj);
    static RValue kept;
    static std::vector<std::pair<std::string, RValueString*>> seen;
    // Both statics are put back before the run. An undefined value leaves nothing from an earlier
    // run in kept if the create event fails to fill it.
    kept = RValue_MakeUndefined();
    seen.clear();
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
        int id = -1;
        ASSERT_TRUE(Builtin_Find("string_char_at", &id));
        // String positions count from one, so position 2 of "abc" is "b".
        RValue args[2] = {RValue_MakeUndefined(), RValue_MakeReal(2)};
        RValue_SetString(&args[0], "abc");
        RValue* pointers[2] = {&args[0], &args[1]};
        RValue letter = RValue_MakeUndefined();
        // The built-in is called by its id because the test needs the whole result value, string
        // record included, and not just a number.
        Code_CallBuiltin(self, self, &letter, 2, id, pointers);
        // The source text is released before the letter is read, so the letter can't depend on it.
        RValue_Free(&args[0]);
        // The text and the address of the record are both kept: the text shows the right letter,
        // the address shows whether the record is the same one after the restart.
        seen.emplace_back(RValue_GetStringText(&letter), letter.pString);
        if (seen.size() > 1) {
            RValue_Free(&letter);
            return;
        }
        // The reference passes from letter to kept, which is why letter is not freed on this path.
        // The test frees kept once the run is over; freeing both would release it twice.
        kept = letter;
        Call(self, "game_restart");
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "b");
    EXPECT_EQ(seen[1].first, "b");
    // Equal texts could still come from two records, so the addresses are compared as well.
    EXPECT_EQ(seen[1].second, seen[0].second);
    EXPECT_STREQ(RValue_GetStringText(&kept), "b");
    RValue_Free(&kept);
    Runner_ResetInstalled();
    ResetAll();
}

// A room seen through one 200 x 150 view port at (port_x, port_y), then a
// plain 300 x 100 room; the object stands in both.
void AddViewRoomThenPlainRoom(Game& game, int obj, int port_x, int port_y)
{
    // The room with views is added first and gets index 0, the plain one gets index 1. The tests
    // that use this rely on that order when they set room_command to 1.
    const int with_views = game.AddRoom("room_views");
    game.Room(with_views).views_enabled = true;
    // The port alone is set here, since the back buffer is sized from the ports; the view's own
    // position and size keep their defaults.
    RoomSpec::View view;
    view.visible = true;
    view.port_x = port_x;
    view.port_width = 200;
    view.port_y = port_y;
    view.port_height = 150;
    game.Room(with_views).views.push_back(view);
    const int plain = game.AddRoom("room_plain");
    game.Room(plain).width = 300;
    game.Room(plain).height = 100;
    game.Place(with_views, obj);
    game.Place(plain, obj);
}

// The back buffer takes the size of the room's views at room start (the
// ports' far edges), or the room's size without views.
TEST_F(WiringTest, TheBackBufferFollowsTheViewsAtRoomStart)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    game.frame_limit = 4;
    AddViewRoomThenPlainRoom(game, obj, 10, 20);
    static std::vector<std::pair<int, int>> sizes;
    sizes.clear();
    game.On(obj, EVENT_OTHER, OTHER_ROOM_START, game.Code([](CInstance*, CInstance*) {
        int w = 0, h = 0;
        GR_Display_GetSize(&w, &h);
        sizes.push_back({w, h});
        // Only the first room start asks for a change, to room 1. The plain room's start then adds
        // the second entry and leaves the room as it is.
        if (sizes.size() == 1) Run_State().room_command = 1;
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    ASSERT_EQ(sizes.size(), 2u);
    // The far edges are 10 + 200 = 210 and 20 + 150 = 170, so the port's offset counts towards the
    // size and not just its width and height.
    EXPECT_EQ(sizes[0], std::make_pair(210, 170));
    EXPECT_EQ(sizes[1], std::make_pair(300, 100));
}

// A loaded game sizes the back buffer after its room's views again.
TEST_F(WiringTest, GameLoadSizesTheBackBufferAfterTheLoadedRoom)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("wiring_game_load_" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "xdg");
    // Save files go below this temporary directory and not into the user's own data. The variable
    // has to be set before the game is configured and starts to use its save area.
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    game.frame_limit = 8;
    AddViewRoomThenPlainRoom(game, obj, 0, 0);
    const auto configure = game.configure;
    // The game's path and name are given after the harness's own configure, so that they are the
    // ones in force when the run starts.
    game.configure = [configure, root] {
        configure();
        LoadSave_SetGame((root / "data.win").c_str(), "wiringtest");
    };
    static std::vector<std::pair<int, int>> sizes;
    sizes.clear();
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
        int w = 0, h = 0;
        GR_Display_GetSize(&w, &h);
        sizes.push_back({w, h});
        RValue name{};
        RValue_SetString(&name, "slot.sav");
        int id = -1;
        RValue* args[] = {&name};
        RValue result{};
        // The number of entries serves as the step counter. The first step saves in the view room
        // and asks for room 1, the second sees 300 x 100 and loads, and the third should see 200 x
        // 150 again. Later steps only note the size.
        if (sizes.size() == 1) {
            ASSERT_TRUE(Builtin_Find("game_save", &id));
            Code_CallBuiltin(self, self, &result, 1, id, args);
            Run_State().room_command = 1;
        } else if (sizes.size() == 2) {
            ASSERT_TRUE(Builtin_Find("game_load", &id));
            Code_CallBuiltin(self, self, &result, 1, id, args);
        }
        RValue_Free(&name);
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    // The third entry is the one that shows the load, so fewer than three steps would prove
    // nothing.
    ASSERT_GE(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], std::make_pair(200, 150));
    EXPECT_EQ(sizes[1], std::make_pair(300, 100));
    EXPECT_EQ(sizes[2], std::make_pair(200, 150)) << "after the load";
    // The variable is dropped before its directory is deleted, so that later tests in this process
    // are not pointed at a place that is gone.
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(root);
}

// gamepad_add_hardware_mapping_from_file reads its file from the save area,
// not from wherever the process happens to stand.
TEST_F(WiringTest, MappingFilesAreReadFromTheSaveArea)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("wiring_mappings_" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "xdg");
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    game.Place(game.AddRoom("room_start"), obj);
    const auto configure = game.configure;
    game.configure = [configure, root] {
        configure();
        LoadSave_SetGame((root / "data.win").c_str(), "wiringtest");
    };
    static double added, missing;
    // The start value -1 is neither of the expected answers, 1 and 0, so a create event that never
    // got this far is noticed.
    added = missing = -1;
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
        const char text[] = "abc,Pad,platform:Linux,a:b0\n";
        // The file is written through the save area and nowhere else, so the load can find it only
        // by looking there. The length leaves out the literal's closing zero byte.
        ASSERT_TRUE(LoadSave_WriteSaveFile("pads.txt", text, sizeof text - 1));
        // Calls the built-in with one string argument and gives back its numeric answer. The
        // argument is freed after the call, and the result is a plain number that needs no
        // freeing.
        auto load = [self](const char* name) {
            RValue arg{};
            RValue_SetString(&arg, name);
            RValue* args[] = {&arg};
            RValue result{};
            int id = -1;
            EXPECT_TRUE(Builtin_Find("gamepad_add_hardware_mapping_from_file", &id));
            Code_CallBuiltin(self, self, &result, 1, id, args);
            RValue_Free(&arg);
            return result.val;
        };
        added = load("pads.txt");
        missing = load("no_such_file.txt");
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    // One mapping line gives 1, and a file that does not exist gives 0 without ending the game.
    EXPECT_EQ(added, 1.0);
    EXPECT_EQ(missing, 0.0);
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(root);
}

// A user's resize of the window resets the device ten frames later, at the
// new client size.
TEST_F(WiringTest, AUserResizeResetsTheDeviceTenFramesLater)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    game.frame_limit = 16;
    game.Place(game.AddRoom("room_start"), obj);
    static std::vector<int> pending, widths;
    pending.clear();
    widths.clear();
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance*, CInstance*) {
        if (Run_State().step_count == 0) GR_Window_OnResized(400, 300);  // what the window's size event calls
        // The counter is read after the resize in the same step, so entry 0 is the full 10. When
        // window_set_size is called in the create event instead, a frame's countdown has already
        // passed and the first step sees 9.
        pending.push_back(GR_Graphics().pending_reset);
        widths.push_back(GR_Graphics().backbuffer_width);
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    ASSERT_GE(pending.size(), 12u);
    EXPECT_EQ(pending[0], 10);
    // Entry k holds 10 - k. In step 9 that is 1 and the back buffer still has its old width of
    // 320; in step 10 it is 0 and the width is 400.
    EXPECT_EQ(pending[9], 1);
    EXPECT_EQ(widths[9], 320);
    EXPECT_EQ(pending[10], 0);
    EXPECT_EQ(widths[10], 400);
}

// audio_debug and audio_sync_group_debug set the overlay byte.
TEST_F(WiringTest, AudioDebugSetsTheOverlayFlags)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    game.Place(game.AddRoom("room_start"), obj);
    static std::vector<uint32_t> flags;
    flags.clear();
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
        Call(self, "audio_debug", {1});
        flags.push_back(Runner_Settings().debug_flags);
        Call(self, "audio_debug", {0});
        flags.push_back(Runner_Settings().debug_flags);
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    // The whole flag value is compared, so switching audio_debug on must set this one bit and no
    // other, and switching it off must leave zero.
    EXPECT_EQ(flags, (std::vector<uint32_t>{0x10, 0}));
}

// A game without the new audio system plays legacy sounds added from the
// game's folder; the CD drive has no disc.
TEST_F(WiringTest, LegacySoundsPlayFromTheGamesFolder)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("wiring_legacy_sound_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        // A short WAV of 8-bit silence is enough to register and play.
        const uint8_t wav[] = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                               1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a',
                               4, 0, 0, 0, 128, 128, 128, 128};
        std::FILE* f = std::fopen((dir / "beep.wav").string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(wav, 1, sizeof wav, f);
        std::fclose(f);
    }
    // The configure function below uses the path without capturing it, which works because the
    // string is static.
    static std::string game_file;
    game_file = (dir / "game.win").string();
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    // Guards the premise of the test: with the new audio bit set, the legacy sound calls would not
    // be what is tried here.
    ASSERT_EQ(game.options.flags & (1u << option_bit::kNewAudio), 0u);
    auto install = game.configure;
    game.configure = [install] {
        install();
        // Naming a game file inside the temporary folder makes that folder the game's own, so the
        // bare name beep.wav is found there. The game file itself is never written.
        LoadSave_SetGame(game_file.c_str(), "wiring_legacy");
    };
    game.Place(game.AddRoom("room_start"), obj);
    static std::vector<double> seen;
    seen.clear();
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
        const double beep = Call(self, "sound_add", {0, 0, 1});  // a number names no file
        seen.push_back(beep);
        int id = -1;
        ASSERT_TRUE(Builtin_Find("sound_add", &id));
        RValue args[3] = {RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeReal(1)};
        RValue_SetString(&args[0], "beep.wav");
        RValue* pointers[3] = {&args[0], &args[1], &args[2]};
        RValue result{};
        Code_CallBuiltin(self, self, &result, 3, id, pointers);
        RValue_Free(&args[0]);
        const double index = result.val;
        seen.push_back(index);
        seen.push_back(Call(self, "sound_exists", {index}));
        seen.push_back(Call(self, "sound_get_kind", {index}));
        // The sound is looped because it is only four samples long; played once, it could be over
        // before the next line asks whether it is playing.
        Call(self, "sound_loop", {index});
        seen.push_back(Call(self, "sound_isplaying", {index}));
        Call(self, "sound_stop", {index});
        seen.push_back(Call(self, "sound_isplaying", {index}));
        Call(self, "action_sound", {index, 1});  // the actions reach the same table
        seen.push_back(Call(self, "action_if_sound", {index}));
        Call(self, "action_end_sound", {index});
        seen.push_back(Call(self, "action_if_sound", {index}));
        seen.push_back(Call(self, "cd_present"));
        seen.push_back(Call(self, "cd_number"));
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    // In order: the failed add gives -1, the real one index 1, the sound exists and has kind 0.
    // Then playing goes 1 and 0 around sound_stop, and 1 and 0 again around action_end_sound. The
    // last two zeros are the missing disc and its track count.
    EXPECT_EQ(seen, (std::vector<double>{-1, 1, 1, 0, 1, 0, 1, 0, 0, 0}));
    std::filesystem::remove_all(dir);
}

// Named constants find assets by name, sprites before backgrounds, fonts,
// rooms and shaders; every data structure goes with the run.
TEST_F(WiringTest, NamesFindAssetsInOrderAndNoDataStructureSurvivesTheRun)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    game.Place(game.AddRoom("room_start"), obj);
    game.AddRoom("room_second");
    static std::vector<double> found;
    // The ids are static so they can be checked once the run is over.
    static int32_t map = -1, list = -1;
    found.clear();
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
        auto* sprite = new CSprite;
        const int sprite_index = Sprite_Append(sprite, "thing");
        auto resolve = [](const char* name) {
            RValue v{};
            // A name that can't be resolved gives -100, which can't be confused with an asset
            // index of 0 or more.
            return Code_Constant_Resolve(name, &v) ? v.val : -100.0;
        };
        // The sprite is compared with the index it was given on being added, so the test does not
        // depend on how many sprites exist. The two rooms are checked by number: room_second is 1
        // and room_start is 0, in the order they were added.
        found.push_back(resolve("thing") == sprite_index ? 1.0 : 0.0);
        found.push_back(resolve("room_second"));
        found.push_back(resolve("room_start"));
        found.push_back(resolve("no_such_asset"));
        // The map and the list are left undestroyed on purpose, so only the end of the run can
        // have removed them when DS_Exists is asked below.
        map = int32_t(Call(self, "ds_map_create"));
        list = int32_t(Call(self, "ds_list_create"));
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    EXPECT_EQ(found, (std::vector<double>{1.0, 1.0, 0.0, -100.0}));
    EXPECT_FALSE(DS_Exists(map, DS_TYPE_MAP));
    EXPECT_FALSE(DS_Exists(list, DS_TYPE_LIST));
}

}  // namespace
