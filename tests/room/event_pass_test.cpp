// Event passes and dispatch in running games: alarms, inherited events and
// event_object, the nesting limit, the filter while a room change is
// pending, instances made or destroyed during a pass, outside-room events.
#include "game_harness.h"

#include "runner/events/commands.h"
#include "runner/instances/event_type.h"
#include "runner/events/events.h"

using namespace harness;

namespace {

// A global keeps its value from one test to the next, so a test that counts with it sets it to 0
// first.
int g_event_pass_step = 0;

// Builds a line in the form the harness logger writes, for example T("user0", "keeper", 5) gives
// "user0:keeper:5".
std::string T(const char* what, const char* object, int32_t id)
{
    return std::string(what) + ":" + object + ":" + std::to_string(id);
}

}  // namespace

using EventPassTest = GameTest;

TEST_F(EventPassTest, AlarmsCountDownOnlyForObjectsWithThatAlarmEvent)
{
    Game game;
    game.frame_limit = 5;
    static std::vector<std::string> fired;
    // Indexed by object index, so the three objects must be the first ones added: with is 0,
    // without is 1 and zero is 2.
    static int32_t last_alarm[3];
    fired.clear();
    int with = game.AddObject("with");
    int without = game.AddObject("without");
    int zero = game.AddObject("zero");
    // Gives an object a Create event that sets alarm 0 and an End Step event that notes the
    // counter. The value sits in a static array because the handler reads it only when the game
    // runs, long after this call has returned.
    auto set_alarm = [&](int obj, int32_t value) {
        static int32_t values[3];
        values[obj] = value;
        game.On(obj, EVENT_CREATE, 0,
                game.Code([obj](CInstance* self, CInstance*) { self->SetAlarm(0, values[obj]); }));
        // End Step comes after the alarm pass, so this sees the counter as that frame left it.
        // Each frame overwrites the last, and the checks see frame 4's value.
        game.On(obj, EVENT_STEP, EVENT_STEP_END,
                game.Code([obj](CInstance* self, CInstance*) { last_alarm[obj] = self->GetAlarm(0); }));
    };
    set_alarm(with, 3);
    set_alarm(without, 3);
    set_alarm(zero, 0);
    // Traced from 3: frame 0 leaves 2, frame 1 leaves 1, and frame 2 reaches 0 and fires, hence
    // "with@2". The counter then rests at -1, so the two frames that remain add no second entry.
    game.On(with, EVENT_ALARM, 0,
            game.Code([](CInstance*, CInstance*) { fired.push_back("with@" + std::to_string(g_frames)); }));
    game.On(zero, EVENT_ALARM, 0,
            game.Code([](CInstance*, CInstance*) { fired.push_back("zero@" + std::to_string(g_frames)); }));
    game.On(zero, EVENT_ALARM, 1, game.Logger("unused"));
    int room = game.AddRoom("room");
    for (int obj : {with, without, zero}) game.Place(room, obj);
    EXPECT_EQ(game.Run(), 0);

    EXPECT_EQ(fired, (std::vector<std::string>{"with@2"})) << "3 counts down over three passes; 0 never fires";
    EXPECT_EQ(last_alarm[with], -1);
    EXPECT_EQ(last_alarm[without], 3) << "an object without the alarm event keeps its counter";
    EXPECT_EQ(last_alarm[zero], -1) << "an alarm set to 0 becomes -1 without firing";
}

TEST_F(EventPassTest, ChildrenRunTheNearestAncestorsEventWithItAsEventObject)
{
    Game game;
    game.frame_limit = 1;
    static std::vector<std::string> seen;
    seen.clear();
    int base = game.AddObject("base");
    int middle = game.AddObject("middle", base);
    // The leaf has no events of its own, so whatever it logs was inherited.
    int leaf = game.AddObject("leaf", middle);
    int other = game.AddObject("other");
    // The two names differ for an inherited event: self gives the object of the running instance,
    // CurrentEvent the object that owns the code. A leaf running this logs "leaf runs base's
    // step".
    game.On(base, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance* self, CInstance*) {
        seen.push_back(std::string(Object_GetName(self->object_index)) + " runs " +
                       Object_GetName(CurrentEvent.objectIndex) + "'s step");
    }));
    // Only middle defines End Step. The leaf below it inherits the event, while base, its parent,
    // gets nothing, so one such line is expected.
    game.On(middle, EVENT_STEP, EVENT_STEP_END, game.Code([](CInstance* self, CInstance*) {
        seen.push_back(std::string(Object_GetName(self->object_index)) + " runs " +
                       Object_GetName(CurrentEvent.objectIndex) + "'s end step");
    }));
    (void)other;
    int room = game.AddRoom("room");
    // The leaf is placed before the base, the reverse of the expected log, so placement order
    // cannot be mistaken for index order.
    game.Place(room, leaf);
    game.Place(room, base);
    EXPECT_EQ(game.Run(), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"base runs base's step", "leaf runs base's step",
                                             "leaf runs middle's end step"}))
        << "the step pass lists objects in index order";
}

TEST_F(EventPassTest, ThirtyTwoNestedEventsRunTheThirtyThirdIsFatal)
{
    Game game;
    game.frame_limit = 1;
    static int depth_reached;
    depth_reached = 0;
    int obj = game.AddObject("obj");
    // The handler performs its own event again with no end condition, so only the nesting limit
    // stops it.
    game.On(obj, EVENT_OTHER, OTHER_USER0, game.Code([](CInstance* self, CInstance*) {
        // The depth is noted before the nested call, so the maximum is the deepest handler that
        // really ran. The refused 33rd event never gets here, which leaves 32.
        depth_reached = std::max(depth_reached, Event_NestingDepth());
        PerformEvent(self, self, self->object_index, EVENT_OTHER, OTHER_USER0);
    }));
    game.On(obj, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance* self, CInstance*) {
        PerformEvent(self, self, self->object_index, EVENT_OTHER, OTHER_USER0);
    }));
    int room = game.AddRoom("room");
    game.Place(room, obj);
    // The expectation must exist before Run, since the fatal report comes while the game is
    // running.
    error_sink::ExpectFatal expect("PerformEvent recursion depth failure");
    EXPECT_EQ(game.Run(), ERROR_STATUS_RUNTIME) << "the fatal report stops the game";
    EXPECT_EQ(depth_reached, 32);
    // One report only: the 32 handlers that unwind afterwards must not add their own.
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0],
              "FATAL PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    // The count must be back at 0 even after the fatal end, or later events would start with part
    // of the limit used up.
    EXPECT_EQ(Event_NestingDepth(), 0);
}

TEST_F(EventPassTest, WhileARoomChangeIsPendingOnlyPersistentInstancesRunCreationAndOtherEvents)
{
    Game game;
    g_event_pass_step = 0;
    int plain = game.AddObject("plain");
    int keeper = game.AddObject("keeper");
    game.Object(keeper).persistent = true;
    int trigger = game.AddObject("trigger");
    for (int obj : {plain, keeper}) {
        game.On(obj, EVENT_STEP, EVENT_STEP_NORMAL, game.Logger("step"));
        game.On(obj, EVENT_OTHER, OTHER_USER0, game.Logger("user0"));
        game.On(obj, EVENT_CREATE, 0, game.Logger("create"));
    }
    static int32_t plain_id, keeper_id;
    static std::vector<std::string> during;
    game.frame_limit = 1;
    // The trigger acts in Begin Step, before the frame's own Step pass. Clearing the log drops the
    // create lines of the placed instances, so what follows comes from this handler alone.
    game.On(trigger, EVENT_STEP, EVENT_STEP_BEGIN, game.Code([](CInstance*, CInstance*) {
        g_log.clear();
        // This only requests the change. The handler goes on in the first room, and all the calls
        // below run while the change is pending.
        Command_GotoRoom(1);
        // Of these four calls only the keeper's user event gets through: plain is not persistent,
        // and Step is held back even for the keeper.
        for (int32_t id : {plain_id, keeper_id}) {
            CInstance* i = Instance_Find(id);
            PerformEventOnInstance(i, i, EVENT_STEP, EVENT_STEP_NORMAL);
            PerformEventOnInstance(i, i, EVENT_OTHER, OTHER_USER0);
        }
        // Objects 0 and 1 are plain and keeper, in AddObject order. Both are created, but only the
        // persistent one is expected to run its Create event.
        Command_CreateInstance(0, 0, 0);
        Command_CreateInstance(1, 0, 0);
        // The log is copied now because the room change and the frames after it may add lines that
        // do not belong to the check.
        during = g_log;
    }));
    int first = game.AddRoom("first");
    game.AddRoom("second");
    game.Place(first, trigger);
    plain_id = game.Place(first, plain);
    keeper_id = game.Place(first, keeper);
    game.Run();

    ASSERT_EQ(during.size(), 2u) << "no Step, and no event of a non-persistent instance";
    EXPECT_EQ(during[0], T("user0", "keeper", keeper_id));
    // Only the start is compared, since the id of the instance made in the handler was not kept.
    EXPECT_EQ(during[1].rfind("create:keeper:", 0), 0u) << during[1];
}

TEST_F(EventPassTest, InstancesMadeDuringAPassMissItAndDestroyedOnesLeaveAfterTheStep)
{
    Game game;
    g_event_pass_step = 0;
    game.frame_limit = 3;
    static int32_t made_id, doomed_id;
    made_id = -1;
    int maker = game.AddObject("maker");
    int made = game.AddObject("made");
    int doomed = game.AddObject("doomed");
    game.On(maker, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance*, CInstance*) {
        // The maker acts in its first step only; in later frames it would otherwise create more
        // instances.
        if (++g_event_pass_step != 1) return;
        made_id = Command_CreateInstance(1, 5, 5)->id;
        CInstance* d = Instance_Find(doomed_id);
        // The second call is deliberate: the log must still hold just one destroy and one cleanup
        // line.
        Command_DestroyInstance(d);
        Command_DestroyInstance(d);
        EXPECT_EQ(Instance_Find(doomed_id), d) << "destroying only marks the instance";
    }));
    for (int obj : {made, doomed}) {
        game.On(obj, EVENT_STEP, EVENT_STEP_NORMAL,
                game.Code([](CInstance* self, CInstance*) { g_log.push_back(Tag("step", self) + "@" + std::to_string(g_frames)); }));
        game.On(obj, EVENT_STEP, EVENT_STEP_END,
                game.Code([](CInstance* self, CInstance*) { g_log.push_back(Tag("end", self) + "@" + std::to_string(g_frames)); }));
        game.On(obj, EVENT_DESTROY, 0, game.Logger("destroy"));
        game.On(obj, EVENT_CLEANUP, 0, game.Logger("cleanup"));
        game.On(obj, EVENT_CREATE, 0, game.Logger("create"));
    }
    int room = game.AddRoom("room");
    game.Place(room, maker);
    doomed_id = game.Place(room, doomed);
    EXPECT_EQ(game.Run(), 0);

    const std::string m = std::to_string(made_id);
    // Destroy and Clean Up run at once, inside the maker's handler. The new instance misses the
    // Step pass it was made in but joins the End Step pass of the same frame, so its first line is
    // "end" at frame 0 and its first "step" is at frame 1. The doomed instance logs neither.
    std::vector<std::string> expected = {T("create", "doomed", doomed_id), "create:made:" + m,
                                         T("destroy", "doomed", doomed_id), T("cleanup", "doomed", doomed_id),
                                         "end:made:" + m + "@0", "step:made:" + m + "@1", "end:made:" + m + "@1",
                                         "step:made:" + m + "@2", "end:made:" + m + "@2"};
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(Instance_Find(doomed_id), nullptr);
}

TEST_F(EventPassTest, OutsideRoomRunsOncePerDepartureIntersectBoundaryEveryStep)
{
    Game game;
    // From x 80 at 10 a step, six frames give 90, 100, 110, 120, 130 and 140: two positions that
    // still count as inside and four outside.
    game.frame_limit = 6;
    static std::vector<std::string> seen;
    seen.clear();
    int mover = game.AddObject("mover");
    game.On(mover, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) { self->SetHSpeed(10.0f); }));
    game.On(mover, EVENT_OTHER, OTHER_OUTSIDE_ROOM,
            game.Code([](CInstance* self, CInstance*) { seen.push_back("outside x=" + std::to_string(int(self->x))); }));
    game.On(mover, EVENT_OTHER, OTHER_INTERSECT_BOUNDARY,
            game.Code([](CInstance* self, CInstance*) { seen.push_back("boundary x=" + std::to_string(int(self->x))); }));
    int room = game.AddRoom("room");
    game.Room(room).width = 100;
    game.Place(room, mover, 80, 10);
    EXPECT_EQ(game.Run(), 0);
    // Without sprite and mask the position decides: 90, 100 inside; 110 on out.
    EXPECT_EQ(seen, (std::vector<std::string>{"outside x=110", "boundary x=110", "boundary x=120", "boundary x=130",
                                             "boundary x=140"}));
}
