// A game whose frames run late (a slow machine, a heavy room) has no wait
// between its frames, and the wait is where the clock's margin pumps the
// window. The frame loop itself must still read the window every frame:
// keys reach the game and the window's close ends it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "../support/window_required.h"
#include "game_harness.h"
#include "gfx/frame/frame.h"
#include "installed_game.h"
#include "main/install.h"
#include "runner/base/command_line.h"

namespace {

using namespace harness;

constexpr int kPushAt = 3;
constexpr int kFrameLimit = 40;

int g_step = 0;
int g_key_seen_at = -1;

void Push(const SDL_Event& e)
{
    SDL_Event copy = e;
    ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
}

SDL_Event KeyA()
{
    SDL_Event e {};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_A;
    e.key.keysym.sym = SDLK_a;
    return e;
}

SDL_Event WindowClose()
{
    SDL_Event e {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = 1;
    return e;
}

SDL_Event Quit()
{
    SDL_Event e {};
    e.type = SDL_QUIT;
    return e;
}

bool g_late = true;

// The game's one room, run by the installed program in a window on the
// display; with g_late every frame ends a second past its time, so no frame
// waits.
void InAWindow(Game& game, int obj)
{
    const int room = game.AddRoom("room_late");
    game.Room(room).speed = 60;
    game.Place(room, obj);
    game.frame_limit = kFrameLimit;
    game.configure = [] {
        Runner_Settings().headless = false;
        Runner_InstallAll();
        Timing_SetMessagePump(harness::Pump);
        Runner_Hooks().end_frame = [](bool present) {
            End_Frame(present);
            CountFrame(present);
            if (g_late) g_now += 1000000;
        };
    };
}

// One instance that pushes `event` at step kPushAt and looks for the key
// from then on, its frames late.
Game LateGame(SDL_Event (*event)())
{
    Game game;
    game.header.window_width = 160;
    game.header.window_height = 120;
    const int obj = game.AddObject("obj_late");
    g_step = 0;
    g_key_seen_at = -1;
    static SDL_Event (*pushed)();
    pushed = event;
    game.On(obj, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance* self, CInstance*) {
        ++g_step;
        if (g_step == kPushAt) Push(pushed());
        if (g_key_seen_at < 0 && Call(self, "keyboard_check", {'A'}) != 0) g_key_seen_at = g_step;
    }));
    g_late = true;
    InAWindow(game, obj);
    return game;
}

struct LateFrames : InstalledGameTest {};

TEST_F(LateFrames, TheWindowIsReadEveryFrameWhenNoFrameWaits)
{
    if (std::getenv("DISPLAY") == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    const struct {
        const char* what;
        SDL_Event (*event)();
        bool ends;  // the game ends on it; else it runs to the limit
    } cases[] = {
        {"a key pressed", KeyA, false},
        {"the window's close", WindowClose, true},
        {"a quit", Quit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Game game = LateGame(c.event);
        game.Run();
        if (c.ends) {
            // The step that pushed it is the last but one at most.
            EXPECT_LE(g_step, kPushAt + 1);
        } else {
            EXPECT_EQ(g_key_seen_at, kPushAt + 1);
            EXPECT_EQ(g_frames, kFrameLimit);
        }
        TearDown();
    }
}

int g_pressed_steps = 0;
int g_width_seen = 0, g_height_seen = 0;

// Frames late or on time (the clock's wait pumps the window too): one key
// press is pressed for one step, and of two sizes asked for in a row the
// window ends at the second.
Game PressAndResizeGame()
{
    Game game;
    game.header.window_width = 160;
    game.header.window_height = 120;
    const int obj = game.AddObject("obj_press");
    g_step = 0;
    g_pressed_steps = 0;
    g_width_seen = g_height_seen = 0;
    game.On(obj, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance* self, CInstance*) {
        ++g_step;
        if (g_step == kPushAt) Push(KeyA());
        if (Call(self, "keyboard_check_pressed", {'A'}) != 0) ++g_pressed_steps;
        if (g_step == kPushAt) Call(self, "window_set_size", {200, 150});
        if (g_step == kPushAt + 2) Call(self, "window_set_size", {240, 180});
        g_width_seen = int(Call(self, "window_get_width", {}));
        g_height_seen = int(Call(self, "window_get_height", {}));
    }));
    InAWindow(game, obj);
    return game;
}

TEST_F(LateFrames, OnePressIsPressedOnceAndTheLastSizeAskedForHolds)
{
    if (std::getenv("DISPLAY") == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    for (bool late : {true, false}) {
        SCOPED_TRACE(late ? "frames late" : "frames on time");
        g_late = late;
        Game game = PressAndResizeGame();
        game.Run();
        EXPECT_EQ(g_frames, kFrameLimit);
        EXPECT_EQ(g_pressed_steps, 1);
        EXPECT_EQ(g_width_seen, 240);
        EXPECT_EQ(g_height_seen, 180);
        TearDown();
    }
}

}  // namespace
