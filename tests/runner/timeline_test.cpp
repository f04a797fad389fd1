// Time lines: the moment searches and edits, the table, the TMLN reader and
// the step's pass forwards, backwards, at speed 0 and looping.
#include "object_fixture.h"

#include <cstdio>

#include "runner/events/timeline.h"

using namespace objects_fixture;

namespace {

// The moment functions below append here; Steps clears it before its passes, so each answer covers
// only those passes.
std::vector<std::string> g_moments;

// Code id K logs the moment it runs as, with the running-event context.
template <int K>
RValue* Moment(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    // The text starts with the code's name and a space, because Steps cuts it at the first space.
    // The position is the one seen while the moment runs, or -1 without an instance.
    char text[96];
    std::snprintf(text, sizeof text, "m%d type %d at %d of %d pos %g", K, CurrentEvent.type, CurrentEvent.number,
                  CurrentEvent.objectIndex, self ? double(self->timeline_position) : -1.0);
    g_moments.push_back(text);
    return result;
}

// Code id 7 moves the position to 100.
RValue* Jump(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    g_moments.push_back("jump");
    // The move happens in the middle of a pass, which must then not write its own new position
    // over it.
    self->timeline_position = 100.0f;
    return result;
}

// Code id 6 deletes the running time line.
RValue* DeleteOwn(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    g_moments.push_back("delete");
    // While a moment runs, objectIndex holds the index of its time line, not of an object.
    TimeLine_Delete(CurrentEvent.objectIndex);
    return result;
}

// A row's position is the code id used in the time line specs, so 6 deletes and 7 jumps. The count
// of 8 is repeated in DescribeMoments and SetUp and must change with the rows.
const NativeCodeRow kMomentRows[] = {
    {"m0", Moment<0>}, {"m1", Moment<1>}, {"m2", Moment<2>}, {"m3", Moment<3>},
    {"m4", Moment<4>}, {"m5", Moment<5>}, {"delete", DeleteOwn}, {"jump", Jump},
};

// Only the code entries are described here; LoadLines hands the file's bytes to
// GameData_LoadMemory itself.
GameDataDescriptor* DescribeMoments(GameDataDescriptor* d)
{
    d->code_entry_count = 8;
    d->code_table = kMomentRows;
    return d;
}

std::vector<int32_t> Times(const CTimeLine& t)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < t.GetMomentCount(); ++i) out.push_back(t.GetMomentTime(i));
    return out;
}

// Moments with the script indices 1, 2, ... at the given times.
CTimeLine Made(std::initializer_list<int32_t> times)
{
    // Scripts are numbered by the order of the arguments, not by time: {10, 20, 30} gives 20 the
    // script 2, which lets a test tell a kept script from a replaced one.
    CTimeLine t;
    int32_t script = 1;
    for (int32_t time : times) t.AddMomentScript(time, script++);
    return t;
}

// Each moment is a pair of time and code id, so {12, 2} runs m2 at time 12.
TimeLineSpec Line(const std::string& name, std::vector<TimeLineSpec::Moment> moments)
{
    TimeLineSpec t;
    t.name = name;
    t.moments = std::move(moments);
    return t;
}

struct TimeLineTest : ObjectTest {
    void SetUp() override
    {
        // The base fixture is set up first, then the native table and the hook are put in place.
        // One test calls SetUp a second time, so it must also work after a TearDown.
        ObjectTest::SetUp();
        g_moments.clear();
        Code_SetNativeTable(kMomentRows, 8);
        GameData_Hooks().get_game_data = DescribeMoments;
    }

    // A nullopt entry keeps its index as an empty slot. Loading stops at the first step that
    // fails, and ErrorText then tells why.
    bool LoadLines(const std::vector<std::optional<TimeLineSpec>>& timelines)
    {
        std::vector<uint8_t> bytes = BuildPlainGame({}, {}, {}, {Obj("o")}, {}, timelines);
        return GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData();
    }

    // An instance of object 0 running time line `index`.
    CInstance* Runner(int32_t index, float position, float speed, bool loop = false)
    {
        // The previous position is not set here, so a case that depends on it sets it after this
        // call. The instance stays in the room and is stepped by later passes until it is removed.
        CInstance* i = Room().AddInstance(0, 0, 0);
        i->timeline_index = index;
        i->timeline_position = position;
        i->timeline_speed = speed;
        i->timeline_running = 1;
        i->timeline_loop = loop ? 1 : 0;
        return i;
    }

    // Steps the pass n times and answers the moments that ran, by code.
    std::vector<std::string> Steps(int n)
    {
        g_moments.clear();
        for (int k = 0; k < n; ++k) Event_HandleTimelines();
        std::vector<std::string> codes;
        // "jump" and "delete" have no space, so find gives npos and substr keeps the whole word.
        for (const std::string& m : g_moments) codes.push_back(m.substr(0, m.find(' ')));
        return codes;
    }
};

using Codes = std::vector<std::string>;

}  // namespace

TEST(TimeLineMoments, SearchesFindTheMomentsAroundATime)
{
    const CTimeLine t = Made({10, 20, 30});
    struct Case {
        double t;
        int32_t forward, backward;
    };
    // Forward is the index of the first moment at or after the time, or the count if there is
    // none; backward is the last at or before it, or -1. For 15 that is 1 (time 20) and 0 (time
    // 10); for 31 it is 3 and 2.
    const Case cases[] = {{15, 1, 0}, {30, 2, 2}, {31, 3, 2}, {0, 0, -1}, {9.5, 0, -1}, {100, 3, 2}, {10, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(t.FindMoment(c.t), c.forward) << c.t;
        EXPECT_EQ(t.FindMomentBackwards(c.t), c.backward) << c.t;
    }
    EXPECT_EQ(t.FindMomentExact(20), 1);
    EXPECT_EQ(t.FindMomentExact(25), -1);
    const CTimeLine empty;
    EXPECT_EQ(empty.FindMoment(5), 0);
    EXPECT_EQ(empty.FindMomentBackwards(5), -1);
    // An index outside the list, here one past the end and then -1, answers a time of 0 and an
    // empty event.
    EXPECT_EQ(t.GetMomentTime(3), 0);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.GetMomentEvent(-1)));
}

TEST(TimeLineMoments, AddingAndDeletingKeepTheTimesAscending)
{
    struct Case {
        const char* name;
        bool add;
        int32_t time;
        std::vector<int32_t> after;
    };
    // Adding at a taken time does not make a second moment, and deleting needs the exact time: 25
    // removes neither neighbour.
    const Case cases[] = {
        {"add at a taken time", true, 20, {10, 20, 30}},
        {"add between", true, 25, {10, 20, 25, 30}},
        {"add in front", true, 5, {5, 10, 20, 30}},
        {"add after the last", true, 40, {10, 20, 30, 40}},
        {"delete one", false, 20, {10, 30}},
        {"delete a time without a moment", false, 25, {10, 20, 30}},
        {"delete past the last", false, 31, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        CTimeLine t = Made({10, 20, 30});
        if (c.add) t.AddMomentScript(c.time, 9);
        else t.DeleteMoment(c.time);
        EXPECT_EQ(Times(t), c.after) << c.name;
    }
    CTimeLine t = Made({10, 20, 30});
    t.AddMomentScript(20, 9);
    EXPECT_EQ(std::get<int32_t>(t.GetMomentEvent(1)), 2) << "a taken time keeps its script";
    t.SetMomentScript(20, 9);
    EXPECT_EQ(std::get<int32_t>(t.GetMomentEvent(1)), 9);
    t.Clear();
    EXPECT_EQ(t.GetMomentCount(), 0);
}

TEST(TimeLineMoments, MomentsAddedInAnyOrderCostTheSameAndEndSorted)
{
    // 100,000 moments added in descending order copy no more moments than
    // ascending ones do (each once moved every moment after it), and read
    // back the same: the adds and the reads after them rebuild the view once.
    static constexpr int32_t kMoments = 100000;
    CTimeLine ascending, descending;
    auto fill = [](CTimeLine* t, bool up) {
        // The rebuild counter keeps running across time lines, so only the difference over this
        // fill counts.
        const int64_t before = TimeLine_MomentsRebuilt();
        for (int32_t k = 0; k < kMoments; ++k) {
            // Either direction covers the times 0 to 99,999 with script time + 1, so index i must
            // hold time i and script i + 1 in both lines.
            const int32_t time = up ? k : kMoments - 1 - k;
            t->AddMomentScript(time, time + 1);
        }
        EXPECT_EQ(t->GetMomentCount(), kMoments);
        for (int32_t i : {0, 1, 5000, kMoments - 1}) {
            EXPECT_EQ(t->GetMomentTime(i), i);
            EXPECT_EQ(std::get<int32_t>(t->GetMomentEvent(i)), i + 1);
            EXPECT_EQ(t->FindMomentExact(i), i);
        }
        return TimeLine_MomentsRebuilt() - before;
    };
    const int64_t up = fill(&ascending, true), down = fill(&descending, false);
    EXPECT_LE(up, kMoments) << "moments copied into rebuilt views, ascending";
    EXPECT_LE(down, kMoments) << "moments copied into rebuilt views, descending";
    // Edits between reads keep the searches right.
    descending.DeleteMoment(5000);
    // With 5000 gone, the next moment after 4999.5 is 5001, which has moved down to index 5000.
    EXPECT_EQ(descending.FindMoment(4999.5), 5000);
    EXPECT_EQ(descending.GetMomentTime(5000), 5001);
    // The new moment goes in front at index 0 and makes up for the deleted one, so the count is
    // kMoments again and the last time keeps its index.
    descending.AddMomentScript(-7, 1);
    EXPECT_EQ(descending.FindMomentBackwards(-1), 0);
    EXPECT_EQ(descending.GetMomentCount(), kMoments);
    // The copy is taken before Clear and read after it, so it must not depend on the moments of
    // its source.
    const CTimeLine copy = descending;
    descending.Clear();
    EXPECT_EQ(copy.GetMomentTime(0), -7);
    EXPECT_EQ(copy.GetMomentTime(kMoments - 1), kMoments - 1);
}

TEST(TimeLineMoments, AnEditBetweenReadsCostsNoRebuild)
{
    // A moment added (or the last one deleted) between reads, as a game that
    // builds a time line while it runs does: 20,000 edits and reads copy at
    // most the moments once into a rebuilt view, not once a read (the square).
    struct Case {
        const char* name;
        bool ascending;
        bool search;  // the stepping's search, else the last moment's time
    };
    const Case cases[] = {{"ascending, last", true, false},
                          {"ascending, search", true, true},
                          {"descending, last", false, false}};
    for (const Case& c : cases) {
        constexpr int32_t n = 20000;
        const int64_t before = TimeLine_MomentsRebuilt();
        CTimeLine t;
        int64_t sum = 0;
        for (int32_t k = 0; k < n; ++k) {
            // Descending times run from 20,000 down to 1, so each add lands in front while the
            // last moment's time stays 20,000.
            const int32_t time = c.ascending ? k : n - k;
            t.AddMomentScript(time, 0);
            sum += c.search ? t.FindMoment(time) : t.GetMomentTime(t.GetMomentCount() - 1);
            // Each odd time is deleted right after it was read, so edits at the end of the list
            // alternate between adding and removing.
            if (c.ascending && k % 2 == 1) t.DeleteMoment(time);
        }
        EXPECT_GT(sum, 0);
        // Copying the whole descending list at every read would come to 1 + 2 + ... + 20,000,
        // about 200 million moments, against the 20,000 allowed.
        EXPECT_LE(TimeLine_MomentsRebuilt() - before, n) << c.name << ": moments copied into rebuilt views";
    }
}

TEST_F(TimeLineTest, TheTableAddsDeletesAndFindsByName)
{
    // The nullopt takes index 1, so the count is 2 although only one line exists.
    ASSERT_TRUE(LoadLines({Line("tl_walk", {{10, 0}}), std::nullopt})) << ErrorText();
    EXPECT_EQ(TimeLine_Number(), 2);
    EXPECT_EQ(TimeLine_Find("tl_walk"), 0);
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");

    const int32_t added = TimeLine_Add();
    // The new line goes to the end and does not fill the free index 1; its default name ends in
    // its index.
    EXPECT_EQ(added, 2);
    EXPECT_STREQ(TimeLine_GetName(added), "__newtimeline2");
    EXPECT_EQ(TimeLine_Find("__newtimeline2"), 2);
    EXPECT_EQ(TimeLine_Get(added)->GetMomentCount(), 0);

    // Deleting empties the slot without closing the gap, so a second delete fails, index 2 stays
    // valid and the count remains 3.
    EXPECT_TRUE(TimeLine_Delete(0));
    EXPECT_FALSE(TimeLine_Delete(0));
    EXPECT_FALSE(TimeLine_Exists(0));
    EXPECT_EQ(TimeLine_Find("tl_walk"), -1);
    EXPECT_EQ(TimeLine_Find("__newtimeline2"), 2) << "the others keep their index";
    EXPECT_EQ(TimeLine_Number(), 3);
    EXPECT_FALSE(TimeLine_Delete(-1));
    EXPECT_FALSE(TimeLine_Delete(3));
}

TEST_F(TimeLineTest, TheReaderLoadsMomentsWithTheirCode)
{
    ASSERT_TRUE(LoadLines({Line("a", {{0, 1}, {5, -1}, {12, 2}}), Line("empty", {})})) << ErrorText();
    const CTimeLine* a = TimeLine_Get(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Times(*a), (std::vector<int32_t>{0, 5, 12}));
    // A moment read from the file holds an event, where one made by AddMomentScript holds a script
    // index; this is so even for the moment with code -1.
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<CEvent>>(a->GetMomentEvent(1)));
    EXPECT_EQ(TimeLine_Get(1)->GetMomentCount(), 0);
    EXPECT_TRUE(TimeLine_Prepare());

    // The moment times must ascend: the searches rely on it.
    std::vector<uint8_t> bytes = BuildPlainGame({}, {}, {}, {Obj("o")}, {}, {Line("a", {{5, 1}, {7, 1}})});
    const uint64_t record = GetU32(bytes, WordAt(bytes, tags::TMLN, 1));
    // The times 5 and 7 become 5 and 3, and the reader must refuse the file.
    PutU32(bytes, record + 16, 3);  // the second moment's time
    EXPECT_FALSE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData());
    EXPECT_NE(ErrorText().find("not after the one before"), std::string::npos) << ErrorText();

    bytes = BuildPlainGame({}, {}, {}, {Obj("o")}, {}, {Line("a", {{5, 1}})});
    // The record holds one moment but now claims 268,435,456, a count the reader has to check
    // against the size of the chunk.
    PutU32(bytes, GetU32(bytes, WordAt(bytes, tags::TMLN, 1)) + 4, 0x10000000);  // the moment count
    // The refused load above has left its state behind, so the fixture is renewed by hand. SetUp
    // must follow, because the framework calls TearDown once more at the end of the test.
    TearDown();
    SetUp();
    EXPECT_FALSE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData());
    EXPECT_NE(ErrorText().find("more than TMLN holds"), std::string::npos) << ErrorText();
}

TEST_F(TimeLineTest, APassRunsTheMomentsThePositionCrosses)
{
    ASSERT_TRUE(LoadLines({Line("a", {{0, 0}, {2, 1}, {3, 2}, {5, 3}})})) << ErrorText();
    struct Case {
        const char* name;
        float position, speed, previous;
        int steps;
        Codes ran;
        float after;
    };
    // A forward step runs the moments from the old position up to, but not including, the new one:
    // from 1 at speed 2 it runs time 2 and leaves 3 for the next pass. A backward step includes
    // its start in the same way, so 5 runs at once and 2 is still to come. At speed 0 the span
    // goes from the previous position to the current one: 1 to 5 runs 2 and 3, not 5.
    const Case cases[] = {
        {"forwards", 0, 1, 0, 4, {"m0", "m1", "m2"}, 4},
        {"forwards two at a time", 1, 2, 0, 1, {"m1"}, 3},
        {"forwards by halves", 1.5f, 0.5f, 0, 2, {"m1"}, 2.5f},
        {"backwards", 5, -1, 0, 3, {"m3", "m2"}, 2},
        {"backwards to the start", 2, -1, 0, 3, {"m1", "m0"}, -1},
        {"backwards by a fraction", 9.5f, -1, 0, 1, {}, 8.5f},
        {"speed 0 runs what a script skipped", 5, 0, 1, 1, {"m1", "m2"}, 5},
        {"speed 0 standing still", 3, 0, 3, 2, {}, 3},
    };
    for (const Case& c : cases) {
        CInstance* i = Runner(0, c.position, c.speed);
        i->timeline_position_previous = c.previous;
        EXPECT_EQ(Steps(c.steps), c.ran) << c.name;
        // The positions are multiples of one half, which a float holds exactly, so plain equality
        // works.
        EXPECT_EQ(i->timeline_position, c.after) << c.name;
        // Without the removal this instance would be stepped in the next case too and add its
        // moments to the log.
        Room().RemoveInstance(i);
    }
}

TEST_F(TimeLineTest, LoopingRestartsPastTheEnds)
{
    ASSERT_TRUE(LoadLines({Line("a", {{0, 0}, {10, 1}})})) << ErrorText();
    // The first pass goes from 9 to 10 and runs nothing. The second runs moment 10, reaches 11,
    // past the last moment, and restarts at 0; the third runs moment 0 and ends at 1.
    CInstance* forwards = Runner(0, 9, 1, true);
    EXPECT_EQ(Steps(3), (Codes{"m1", "m0"})) << "moment 10 runs, then the line restarts at 0";
    EXPECT_EQ(forwards->timeline_position, 1.0f);
    Room().RemoveInstance(forwards);

    // Moment 0 runs first and the position falls to -1, so the line restarts at its last moment,
    // 10. That one runs in the second pass, which ends at 9.
    CInstance* backwards = Runner(0, 0, -1, true);
    EXPECT_EQ(Steps(2), (Codes{"m0", "m1"}));
    EXPECT_EQ(backwards->timeline_position, 9.0f);
    Room().RemoveInstance(backwards);

    // Without looping the position keeps growing past the last moment, 9 + 4 = 13, and nothing
    // more runs.
    CInstance* once = Runner(0, 9, 1, false);
    EXPECT_EQ(Steps(4), (Codes{"m1"}));
    EXPECT_EQ(once->timeline_position, 13.0f);
}

TEST_F(TimeLineTest, AMomentRunsWithTheTimeLineEventContext)
{
    // The empty first slot puts the line at index 1, so the logged index can't be a plain 0 by
    // chance.
    ASSERT_TRUE(LoadLines({std::nullopt, Line("a", {{4, 3}})})) << ErrorText();
    // These values stand for an event already under way; the pass must put all three back after
    // its moment.
    CurrentEvent.type = 3;
    CurrentEvent.number = 1;
    CurrentEvent.objectIndex = 7;
    Runner(1, 4, 1);
    Steps(1);
    ASSERT_EQ(g_moments.size(), 1u);
    // The number is the moment's time and "of 1" the line's index. The position is still 4, so the
    // moment runs before the speed is added.
    EXPECT_EQ(g_moments[0], "m3 type 100000 at 4 of 1 pos 4");
    EXPECT_EQ(CurrentEvent.type, 3);
    EXPECT_EQ(CurrentEvent.number, 1);
    EXPECT_EQ(CurrentEvent.objectIndex, 7);
}

TEST_F(TimeLineTest, AMomentThatMovesThePositionKeepsItsMove)
{
    ASSERT_TRUE(LoadLines({Line("a", {{1, 7}, {2, 0}})})) << ErrorText();
    CInstance* i = Runner(0, 1, 5);
    // The pass covers 1 up to 6, fixed before the jump, so the moment at 2 still runs. The 6 it
    // would have stored is dropped because the position was changed meanwhile.
    EXPECT_EQ(Steps(1), (Codes{"jump", "m0"}));
    EXPECT_EQ(i->timeline_position, 100.0f) << "not moved on by the speed";
    EXPECT_EQ(i->timeline_position_previous, 1.0f);
}

TEST_F(TimeLineTest, ThePassSkipsStoppedMissingAndEmptyLinesAndPendingRoomChanges)
{
    ASSERT_TRUE(LoadLines({Line("a", {{0, 0}}), Line("empty", {})})) << ErrorText();
    CInstance* stopped = Runner(0, 0, 1);
    stopped->timeline_running = 0;
    // Index 5 lies past the two loaded lines.
    CInstance* missing = Runner(5, 0, 1);
    CInstance* empty = Runner(1, 0, 1);
    EXPECT_TRUE(Steps(1).empty());
    // The positions must stay put as well: these instances are left out of the pass, not moved
    // without running a moment.
    EXPECT_EQ(stopped->timeline_position, 0.0f);
    EXPECT_EQ(missing->timeline_position, 0.0f);
    EXPECT_EQ(empty->timeline_position, 0.0f);

    // This instance would run m0 in a normal pass, so the empty answer below comes from the
    // pending room command alone.
    Runner(0, 0, 1);
    Run_State().room_command = 0;
    EXPECT_TRUE(Steps(1).empty()) << "no moment runs while the room changes";
    // The run state is shared beyond this test object, so the command is taken back here.
    Run_State().room_command = ROOM_COMMAND_NONE;
}

TEST_F(TimeLineTest, AMomentMayDeleteItsOwnTimeLine)
{
    // At speed 2 the first pass covers both times, 0 and 1, so the line disappears while one of
    // its moments is still waiting.
    ASSERT_TRUE(LoadLines({Line("a", {{0, 6}, {1, 0}})})) << ErrorText();
    CInstance* i = Runner(0, 0, 2);
    EXPECT_EQ(Steps(2), (Codes{"delete"})) << "the later moment is gone with its line";
    EXPECT_FALSE(TimeLine_Exists(0));
    // The first pass still moves the position from 0 to 2; the second finds no line and leaves it
    // there.
    EXPECT_EQ(i->timeline_position, 2.0f);
}
