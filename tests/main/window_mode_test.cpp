// The game window's mode on a real display (Xvfb; skipped without one):
// Alt+Enter switches to fullscreen and back when the options allow it, and
// the program applies the options' display-mode switch or reports its
// refusal, then runs on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <SDL.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_harness.h"
#include "../support/png_file.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/images/image_codecs.h"
#include "gfx/startup/startup.h"
#include "gfx/frame/window_map.h"
#include "main/install.h"
#include "os/desktop/input_devices.h"
#include "os/desktop/window.h"
#include "program_process.h"
#include "runner/base/command_line.h"

namespace {

using namespace harness;

constexpr int32_t kVkReturn = 13;

struct Observation {
    bool fullscreen = false;  // the window as the system has it
    int width = 0, height = 0;  // the back buffer
};

std::vector<Observation> g_window_mode_seen;

// Alt+Return as the keyboard gives it; a held key repeats.
void PressAltEnter(bool repeat)
{
    SDL_SetModState(KMOD_LALT);
    if (!repeat) {
        OS_InputInjectKey(kVkReturn, true);
    } else {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.repeat = 1;
        e.key.keysym.scancode = SDL_SCANCODE_RETURN;
        e.key.keysym.sym = SDLK_RETURN;
        e.key.keysym.mod = KMOD_LALT;
        SDL_PushEvent(&e);
    }
    OS_InputInjectKey(kVkReturn, false);
    SDL_SetModState(KMOD_NONE);
}

void Observe(const char* screenshot)
{
    Observation o;
    o.fullscreen = OS_WindowIsFullscreen(GR_Graphics().window);
    GR_Display_GetSize(&o.width, &o.height);
    g_window_mode_seen.push_back(o);
    // The picture of the moment, kept beside the test's temporary files.
    int w = 0, h = 0;
    if (uint32_t* pixels = GR_Screen_ReadRect(o.width, o.height, 0, 0, &w, &h)) {
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
            rgba[i * 4 + 0] = uint8_t(pixels[i]);
            rgba[i * 4 + 1] = uint8_t(pixels[i] >> 8);
            rgba[i * 4 + 2] = uint8_t(pixels[i] >> 16);
            rgba[i * 4 + 3] = 255;
        }
        WritePngFile((std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + screenshot)).c_str(), rgba.data(), w, h);
        MM_FREE(pixels);
    }
}

// One window for every case: Alt+Enter at step 3 (to fullscreen) and 23
// (back), at 43 with the options' permission taken away, at 63 as a held
// key's repeat; a look at 20, 40, 60 and 80, after the display resets of the
// frames between.
Game AltEnterGame()
{
    Game game;
    game.header.window_width = 320;
    game.header.window_height = 240;
    const int obj = game.AddObject("obj_keys");
    static int step;
    step = 0;
    game.On(obj, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance*, CInstance*) {
        ++step;
        if (step == 3 || step == 23) PressAltEnter(false);
        if (step == 43) {
            GR_Window_SetAltEnterAllowed(false);
            PressAltEnter(false);
        }
        if (step == 63) {
            GR_Window_SetAltEnterAllowed(true);
            PressAltEnter(true);
        }
        if (step % 20 == 0) Observe(("alt_enter_" + std::to_string(step / 20) + ".png").c_str());
    }));
    game.Place(game.AddRoom("room_start"), obj);
    game.frame_limit = 82;
    game.configure = [] {
        Runner_Settings().headless = false;  // a real window on the display
        Runner_InstallAll();
        // The harness clock moves with the pump, and the window's events are read.
        Timing_SetMessagePump([] {
            Pump();
            Graphics_PumpEvents();
        });
        Runner_Hooks().end_frame = [](bool present) {
            End_Frame(present);
            CountFrame(present);
        };
    };
    return game;
}

struct WindowMode : ::testing::Test {
    void SetUp() override { g_window_mode_seen.clear(); }
    void TearDown() override
    {
        Runner_ResetInstalled();
        ResetAll();
    }
};

TEST_F(WindowMode, AltEnterSwitchesToFullscreenAndBackOnlyWhenAllowedAndNotOnARepeat)
{
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    Game game = AltEnterGame();
    ASSERT_EQ(game.Run(), 0);
    ASSERT_EQ(g_window_mode_seen.size(), 4u);
    EXPECT_TRUE(g_window_mode_seen[0].fullscreen);
    EXPECT_GT(g_window_mode_seen[0].width, 320);  // the back buffer grew to the screen
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_FALSE(g_window_mode_seen[i].fullscreen) << i;
        EXPECT_EQ(g_window_mode_seen[i].width, 320) << i;
        EXPECT_EQ(g_window_mode_seen[i].height, 240) << i;
    }
}

TEST_F(WindowMode, OptionBitNineGivesAltEnterItsPermission)
{
    for (const bool bit : {true, false}) {
        Game game;
        static bool allowed_in_game;
        allowed_in_game = !bit;
        const int obj = game.AddObject("obj_probe");
        game.On(obj, EVENT_CREATE, 0,
                game.Code([](CInstance*, CInstance*) { allowed_in_game = GR_Window_GetAltEnterAllowed(); }));
        game.Place(game.AddRoom("room_start"), obj);
        game.frame_limit = 1;
        if (!bit) game.options.flags &= ~(1u << 9);
        game.configure = [] {
            Runner_Settings().headless = true;
            Runner_InstallAll();
            Timing_SetMessagePump(Pump);
            Runner_Hooks().end_frame = CountFrame;
        };
        ASSERT_EQ(game.Run(), 0);
        EXPECT_EQ(allowed_in_game, bit);
        Runner_ResetInstalled();
    }
}

// The program with options asking 640x480 fullscreen: the log says what the
// display answered, and the game runs on after it until it is asked to end.
TEST_F(WindowMode, TheProgramReportsTheOptionsDisplayModeAndRuns)
{
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    Game game;
    game.header.window_width = 320;
    game.header.window_height = 240;
    game.header.info_flags = kInfoFullscreen;
    game.options.flags |= 1u << 7;
    game.options.resolution = 2;
    game.AddRoom("room_start");
    const std::vector<uint8_t> bytes = game.Build();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("window_mode_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path data = folder / "window_mode_640.win";
    std::ofstream(data, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    program_process::Program runner({RUNNER_PROGRAM, "-game", data.string()}, {"SDL_AUDIODRIVER=dummy"});
    // However slowly a loaded machine starts it, the answer comes, then frames.
    const bool answered = runner.WaitFor("Display mode 640x480 -1Hz -1 bits: ", program_process::Ms(60000));
    runner.ReadFor(program_process::Ms(500));
    const std::string text = runner.text();
    int raw = 0;
    const bool running = waitpid(runner.pid(), &raw, WNOHANG) == 0;
    const program_process::Ended ended = runner.Terminate();
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(answered) << text;
    const bool set = text.find("Display mode 640x480 -1Hz -1 bits: set\n") != std::string::npos;
    const bool refused = text.find("Display mode 640x480 -1Hz -1 bits: refused\n") != std::string::npos;
    EXPECT_TRUE(set || refused) << text;
    EXPECT_TRUE(running) << "it did not run on after the display's answer\n" << text;
    EXPECT_TRUE(ended.exited && ended.status == 0) << runner.text();
}

}  // namespace
