// The frame loop over whole games: the stage order of one step, the early
// end of a step on a room command, pacing to the room speed, image advance
// and Animation End, restart and shutdown.
#include "game_harness.h"

#include "core/maths/random.h"
#include "lang/objects/script_object.h"
#include "runner/base/async_requests.h"
#include "runner/events/commands.h"
#include "runner/instances/event_type.h"

using namespace harness;

namespace {

using Log = std::vector<std::string>;

// Hooks that log the stages run by other subsystems.
void LogStageHooks()
{
    // Each hook is replaced by one that only adds a line to the log, so a stage shows up by its
    // place in the log and does no other work.
    RunnerHooks& h = Runner_Hooks();
    h.dispatch_keyboard = [] { g_log.push_back("keyboard"); };
    h.handle_joystick = [] { g_log.push_back("joystick"); };
    h.handle_mouse = [] { g_log.push_back("mouse"); };
    h.collision_pass = [] { g_log.push_back("collision"); };
    h.draw_room = [] { g_log.push_back("draw"); };
}

// A finished request whose result is an HTTP event.
struct FinishedRequest : HTTP_REQ_CONTEXT {
    // The request is finished from the start, so the first step that looks at it can deliver the
    // result without any transfer. The handler's return value selects which Other event runs.
    FinishedRequest()
    {
        status = REQUEST_FINISHED;
        result_handler = [](HTTP_REQ_CONTEXT*, void*, int32_t* map) {
            *map = -1;
            return int32_t(OTHER_ASYNC_HTTP);
        };
    }
};

}  // namespace

using FrameLoopTest = GameTest;

TEST_F(FrameLoopTest, OneStepRunsItsStagesInOrder)
{
    Game game;
    game.frame_limit = 1;
    int obj = game.AddObject("obj");
    // An alarm of 1 runs out in the first alarm pass, so one frame is enough to show that stage.
    // The speed of 2 makes movement visible: x is 0 in Step and 2 in End Step.
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
        self->SetAlarm(0, 1);
        self->SetHSpeed(2.0f);
    }));
    game.On(obj, EVENT_STEP, EVENT_STEP_BEGIN, game.Logger("begin"));
    game.On(obj, EVENT_ALARM, 0, game.Logger("alarm0"));
    game.On(obj, EVENT_STEP, EVENT_STEP_NORMAL,
            game.Code([](CInstance* self, CInstance*) { g_log.push_back("step x=" + std::to_string(int(self->x))); }));
    game.On(obj, EVENT_OTHER, OTHER_ASYNC_HTTP, game.Logger("async"));
    game.On(obj, EVENT_STEP, EVENT_STEP_END,
            game.Code([](CInstance* self, CInstance*) { g_log.push_back("end x=" + std::to_string(int(self->x))); }));
    int room = game.AddRoom("room");
    int32_t id = game.Place(room, obj, 0, 0);
    // The hooks and the request are set up through configure, which the harness calls as part of
    // Run. The test does not delete the request after handing it over.
    game.configure = [] {
        LogStageHooks();
        AsyncRequest_Add(new FinishedRequest());
    };

    EXPECT_EQ(game.Run(), 0);
    const std::string tag = ":obj:" + std::to_string(id);
    // The async event falls between Step and the collision pass. Movement has no line of its own;
    // the two x values show only that it lies between Step and End Step.
    Log expected = {"begin" + tag, "alarm0" + tag, "keyboard", "joystick", "mouse", "step x=0", "async" + tag,
                    "collision", "end x=2", "draw"};
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(g_frames, 1);
}

TEST_F(FrameLoopTest, ARoomCommandEndsTheStepAndSwitchesAtTheFrameEnd)
{
    Game game;
    int obj = game.AddObject("obj");
    static int frame;
    frame = 0;
    // The counter is shared by both rooms' instances: the first Begin Step asks for the second
    // room, and the next one, already in that room, ends the game.
    game.On(obj, EVENT_STEP, EVENT_STEP_BEGIN, game.Code([](CInstance* self, CInstance*) {
        g_log.push_back(Tag("begin", self));
        if (++frame == 1) Command_GotoRoom(1);
        else Command_EndGame();
    }));
    // Neither frame should get as far as Step, so a "step" line in the log would mean that the
    // stage ran after a room command.
    game.On(obj, EVENT_STEP, EVENT_STEP_NORMAL, game.Logger("step"));
    game.On(obj, EVENT_OTHER, OTHER_ROOM_END, game.Logger("roomend"));
    game.On(obj, EVENT_OTHER, OTHER_ROOM_START, game.Logger("roomstart"));
    int first = game.AddRoom("first");
    int second = game.AddRoom("second");
    int32_t a = game.Place(first, obj);
    int32_t b = game.Place(second, obj);
    game.configure = LogStageHooks;

    EXPECT_EQ(game.Run(), 0);
    auto t = [](const char* what, int32_t id) { return std::string(what) + ":obj:" + std::to_string(id); };
    // Ending the game gives Room End just as changing rooms does, so both halves of the log have
    // the same three lines.
    Log expected = {t("roomstart", a), t("begin", a),     t("roomend", a),
                    t("roomstart", b), t("begin", b),     t("roomend", b)};
    EXPECT_EQ(g_log, expected) << "no later stage, and no draw, may run once a room command is set";
    // A step cut short by a room command still counts as a frame.
    EXPECT_EQ(g_frames, 2);
}

TEST_F(FrameLoopTest, FramesArePacedToTheRoomSpeed)
{
    for (int speed : {60, 30}) {
        Game game;
        game.frame_limit = 4;
        static std::vector<int64_t> starts;
        // The static vector keeps its contents between the two rounds, so the times of the first
        // speed must be dropped before the second.
        starts.clear();
        int obj = game.AddObject("obj");
        // Begin Step is taken as the mark of a frame's start, so a difference between two marks
        // covers the whole frame, its wait included.
        game.On(obj, EVENT_STEP, EVENT_STEP_BEGIN,
                game.Code([](CInstance*, CInstance*) { starts.push_back(Timing_GetMicroseconds()); }));
        int room = game.AddRoom("room");
        game.Room(room).speed = speed;
        game.Place(room, obj);
        EXPECT_EQ(game.Run(), 0);
        ASSERT_EQ(starts.size(), 4u);
        // Integer division drops the fraction: 60 gives 16666 microseconds and 30 gives 33333.
        // Four starts leave three intervals to compare.
        const int64_t frame = 1000000 / speed;
        for (size_t i = 1; i < starts.size(); ++i) {
            // The wait is the frame time less what the frame took; the hand-driven
            // pump lands at most a microsecond late.
            EXPECT_GE(starts[i] - starts[i - 1], frame) << "speed " << speed;
            EXPECT_LE(starts[i] - starts[i - 1], frame + 1) << "speed " << speed;
        }
    }
}

// A second-generation game speed near 0 waits the longest wait, a second, a
// frame: its frame time has no 64-bit value in microseconds.
TEST_F(FrameLoopTest, AGameSpeedNearZeroWaitsASecondAFrame)
{
    Game game;
    // Second-generation games are paced by GameTimingSource, which is what the Create event below
    // changes.
    game.header.major = 2;
    game.frame_limit = 4;
    static std::vector<int64_t> starts;
    starts.clear();
    int obj = game.AddObject("obj");
    // At 1e-300 frames a second, a frame would last 1e306 microseconds, while a signed 64-bit
    // integer ends near 9.2e18. Create runs before the first Begin Step, so even the first
    // interval has this speed.
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance*, CInstance*) { GameTimingSource.SetFPS(1e-300); }));
    game.On(obj, EVENT_STEP, EVENT_STEP_BEGIN,
            game.Code([](CInstance*, CInstance*) { starts.push_back(Timing_GetMicroseconds()); }));
    game.Place(game.AddRoom("room"), obj);
    EXPECT_EQ(game.Run(), 0);
    ASSERT_EQ(starts.size(), 4u);
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GE(starts[i] - starts[i - 1], 1000000);
        EXPECT_LE(starts[i] - starts[i - 1], 1000001);
    }
}

TEST_F(FrameLoopTest, AnimationEndEveryStepWithoutASpriteAndAtTheLastImageWithOne)
{
    Game game;
    game.frame_limit = 8;
    static std::vector<int> plain, animated;
    plain.clear();
    animated.clear();
    int bare = game.AddObject("bare");
    int sprite = game.AddObject("sprite");
    // The index must match the one that the lookup below answers for; with another index the
    // object would behave as if it had no sprite.
    game.Object(sprite).sprite = 3;
    game.On(bare, EVENT_OTHER, OTHER_ANIMATION_END, game.Code([](CInstance*, CInstance*) { plain.push_back(g_frames); }));
    game.On(sprite, EVENT_OTHER, OTHER_ANIMATION_END,
            game.Code([](CInstance*, CInstance*) { animated.push_back(g_frames); }));
    int room = game.AddRoom("room");
    game.Place(room, bare);
    game.Place(room, sprite);
    game.configure = [] {
        // Stands in for loaded sprites: index 3 has four images of 16 by 16, and for other indices
        // the lookup returns false and leaves the output alone.
        SpriteSeam_SetLookup([](int32_t index, SpriteInfo* out) {
            if (index != 3) return false;
            *out = SpriteInfo();
            out->frames = 4;
            out->width = out->height = 16;
            return true;
        });
    };
    EXPECT_EQ(game.Run(), 0);
    // Without a sprite there is no last image to wait for, so the event comes in each of the eight
    // frames.
    EXPECT_EQ(plain, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // The image moves on by 1 a step: frames 0 to 2 take it to 1, 2 and 3, and frame 3 wraps it.
    // The second round of four wraps in frame 7, so eight frames hold two full cycles.
    EXPECT_EQ(animated, (std::vector<int>{3, 7})) << "image 3 + 1 wraps to 0 with Animation End";
}

TEST_F(FrameLoopTest, RestartEndsTheGameStartsTheFirstRoomAgainAndReseeds)
{
    Game game;
    static int frame;
    static int after_restart;
    // The restart does not reset this static counter, which is how the handler tells the steps
    // before the restart from those after it.
    frame = 0;
    after_restart = -1;
    int obj = game.AddObject("obj");
    game.On(obj, EVENT_OTHER, OTHER_GAME_START, game.Logger("gamestart"));
    game.On(obj, EVENT_OTHER, OTHER_GAME_END, game.Logger("gameend"));
    game.On(obj, EVENT_OTHER, OTHER_ROOM_START, game.Logger("roomstart"));
    game.On(obj, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance* self, CInstance*) {
        ++frame;
        g_log.push_back(Tag("step", self));
        if (frame == 1) {
            // The two draws move the generator away from its seed. Without them, the value taken
            // after the restart could match even if nothing had been seeded again.
            CRandom_Next();
            CRandom_Next();
        } else if (frame == 2) {
            // The game leaves the first room before it restarts, so that a return to the first
            // room differs from a restart of the current one.
            Command_GotoRoom(1);
        } else if (frame == 3) {
            Command_RestartGame();
        } else if (frame == 4) {
            // The first draw in the handlers after the restart; it is compared below with the
            // first draw from a fresh seed.
            after_restart = CRandom_Next();
            Command_EndGame();
        }
    }));
    int first = game.AddRoom("first");
    int second = game.AddRoom("second");
    int32_t a = game.Place(first, obj);
    int32_t b = game.Place(second, obj);
    EXPECT_EQ(game.Run(), 0);

    // Seeding by hand after the run makes the next draw the reference value.
    CRandom_Seed(2101988);
    EXPECT_EQ(after_restart, CRandom_Next()) << "the generator is seeded with 2101988 after the restart";
    auto t = [](const char* what, int32_t id) { return std::string(what) + ":obj:" + std::to_string(id); };
    // Steps 1 and 2 run in the first room, step 3 in the second and step 4 in the first again.
    // Game Start appears only at the beginning and after the restart, not at the room change, and
    // the placed instance has its old id a once more.
    Log expected = {t("gamestart", a), t("roomstart", a), t("step", a), t("step", a), t("roomstart", b), t("step", b),
                    t("gameend", b),   t("gamestart", a), t("roomstart", a), t("step", a), t("gameend", a)};
    EXPECT_EQ(g_log, expected);
}

TEST_F(FrameLoopTest, GameEndRunsRoomEndCleanUpAndGameEndThenFreesEveryInstance)
{
    Game game;
    game.frame_limit = 2;
    int keeper = game.AddObject("keeper");
    game.Object(keeper).persistent = true;
    int plain = game.AddObject("plain");
    // All four end-of-life events are logged for both objects, so an event that does not run shows
    // as a missing line.
    for (int obj : {keeper, plain}) {
        game.On(obj, EVENT_OTHER, OTHER_ROOM_END, game.Logger("roomend"));
        game.On(obj, EVENT_OTHER, OTHER_GAME_END, game.Logger("gameend"));
        game.On(obj, EVENT_CLEANUP, 0, game.Logger("cleanup"));
        game.On(obj, EVENT_DESTROY, 0, game.Logger("destroy"));
    }
    int room = game.AddRoom("room");
    int32_t k = game.Place(room, keeper);
    int32_t p = game.Place(room, plain);
    static int32_t objects_before;
    // The baseline for the object count, taken by the harness's configure call; a static is needed
    // because the lambda captures nothing.
    game.configure = [] { objects_before = GC_ObjectTable().used; };
    EXPECT_EQ(game.Run(), 0);

    // Room End runs for both instances before any Game End. Clean Up comes between them and for
    // the persistent keeper only, and no Destroy event runs at all when the game ends.
    Log expected = {"roomend:keeper:" + std::to_string(k), "roomend:plain:" + std::to_string(p),
                    "cleanup:keeper:" + std::to_string(k), "gameend:keeper:" + std::to_string(k),
                    "gameend:plain:" + std::to_string(p)};
    EXPECT_EQ(g_log, expected);
    // The persistent flag carries an instance over to other rooms, not past the end of the game,
    // so both ids must be gone.
    EXPECT_EQ(Instance_Find(k), nullptr);
    EXPECT_EQ(Instance_Find(p), nullptr);
    EXPECT_EQ(GC_ObjectTable().used, objects_before) << "every instance and persistent copy is deleted";
    EXPECT_EQ(Run_State().room, nullptr);
}
