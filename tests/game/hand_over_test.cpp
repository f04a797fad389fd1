// The duel's hand-over: the record's fields, the reference tables resolved by
// a whole start-up from the embedded data, and the stack-trace frames of the
// game's native code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../support/line_console.h"
#include "core/errors/error.h"
#include "duel_run.h"
#include "game/game_data.h"
#include "game/native.h"
#include "room/scene/room.h"
#include "room/scene/room_table.h"
#include "runner/base/async_requests.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/run_state.h"
#include "runner/instances/object.h"
#include "script/variables/builtin_variables.h"
#include "script/code/code.h"
#include "script/variables/variables.h"
#include "../support/error_sink.h"

namespace {

using namespace harness;

// What the first frame saw: the room and the reference checks' findings.
struct FirstFrame {
    int32_t room = -2;
    std::vector<std::string> unresolved;  // built-in references that name no registered built-in
    bool hsv_apart = false;
    std::vector<std::string> bad_variables;  // built-in variable references not below 100000 or misnamed
    std::vector<std::string> misbound;       // events and creation codes whose entry names something else
    std::vector<int32_t> bound;              // code ids bound by the loaded objects and rooms, once per use
};
FirstFrame g_first;

// The entry name an object's event must carry.
std::string EventEntryName(const char* object, int32_t type, int32_t number)
{
    const char* word = "?";
    switch (type) {
        case EVENT_CREATE: word = "Create"; break;
        case EVENT_DESTROY: word = "Destroy"; break;
        case EVENT_ALARM: word = "Alarm"; break;
        case EVENT_STEP: word = "Step"; break;
        case EVENT_COLLISION: word = "Collision"; break;
        case EVENT_KEYPRESS: word = "KeyPress"; break;
        case EVENT_OTHER: word = "Other"; break;
        case EVENT_DRAW: word = "Draw"; break;
        default: break;
    }
    return std::string("zkl_Object_") + object + "_" + word + "_" + std::to_string(number);
}

// Every event with code of the loaded objects, and every creation code the
// loaded rooms place, against the name of the entry it runs.
void CheckBindings()
{
    for (int32_t i = 0; i < Object_Count(); ++i) {
        CObject* object = Object_Get(i);
        if (object == nullptr) continue;
        for (int32_t type = 0; type < EVENT_TYPE_COUNT; ++type)
            for (int32_t number = 0; number < object->events[type].count; ++number) {
                const CEvent* event = object->events[type].events[number];
                if (event == nullptr || event->code == nullptr) continue;
                const std::string want = EventEntryName(object->name, type, number);
                const char* name = event->code->name;
                if (name == nullptr || want != name) g_first.misbound.push_back(want + " runs " + (name ? name : "nothing"));
                g_first.bound.push_back(event->code->index);
            }
    }
    for (int32_t r = 0; r < Room_Count(); ++r) {
        const CRoom* room = Room_Get(r);
        if (room == nullptr) continue;
        if (room->creation_code != nullptr) g_first.misbound.push_back(std::string(room->name) + " has a room creation code");
        for (int32_t i = 0; i < room->stored_instances.count; ++i) {
            const CCode* code = Code_GetByIndex(room->StoredInstance(i).creation_code);
            if (code == nullptr || code->index < 0) continue;
            const std::string want =
                std::string("zkl_RoomCC_") + room->name + "_" + std::to_string(code->index) + "_Create";
            if (code->name == nullptr || want != code->name)
                g_first.misbound.push_back(want + " runs " + (code->name ? code->name : "nothing"));
            g_first.bound.push_back(code->index);
        }
    }
}

void CheckFirstFrame()
{
    g_first.room = Run_State().room_index;
    BuiltinRef** builtins = Game_BuiltinRefs();
    for (int i = 0; builtins[i] != nullptr; ++i) {
        const BuiltinRef& ref = *builtins[i];
        const char* name = nullptr;
        const bool found = Builtin_Get(ref.id, &name, nullptr, nullptr, nullptr);
        if (!found || std::strcmp(name, ref.name) != 0) g_first.unresolved.push_back(ref.name);
    }
    g_first.hsv_apart = builtins[0]->id >= 0 && builtins[53]->id >= 0 && builtins[0]->id != builtins[53]->id;
    VariableRef** vars = Game_VariableRefs();
    for (int i = 366; vars[i] != nullptr; ++i) {
        const int32_t id = vars[i]->id;
        if (id < 0 || id >= VARIABLE_SLOT_BASE || std::strcmp(Variable_GetBuiltinName(id), vars[i]->name) != 0)
            g_first.bad_variables.push_back(vars[i]->name);
    }
    CheckBindings();
}

struct DuelRun : ::testing::Test {
    LogLines log;

    void TearDown() override { Duel_Stop(); }

    // Starts the duel from its embedded data and runs a few frames.
    int Run(int frames)
    {
        g_first = FirstFrame();
        return Duel_Run(frames, CheckFirstFrame);
    }
};

TEST(HandOver, FillsEveryFieldOfTheRecord)
{
    GameDataDescriptor d{};
    EXPECT_EQ(Game_GetGameData(&d), &d);
    ASSERT_NE(d.data, nullptr);
    EXPECT_EQ(std::memcmp(d.data, "FORM", 4), 0);
    uint32_t form_length;
    std::memcpy(&form_length, d.data + 4, 4);
    EXPECT_EQ(d.data_size, uint64_t(form_length) + 8);
    EXPECT_EQ(d.global_slot_count, 366);
    EXPECT_EQ(d.instance_slot_count, 366);
    EXPECT_EQ(d.code_entry_count, 185);
    EXPECT_EQ(d.frame_chain_head, Game_FrameChainHead());

    int count = 0;
    while (d.variable_refs[count] != nullptr) ++count;
    EXPECT_EQ(count, 366 + 41);
    EXPECT_EQ(d.variable_refs[4], d.variable_refs[269]);  // `water`: one record for both slots
    EXPECT_STREQ(d.variable_refs[7]->name, "pause");
    EXPECT_STREQ(d.variable_refs[366]->name, "speed");
    EXPECT_STREQ(d.variable_refs[406]->name, "sprite_height");
    count = 0;
    while (d.builtin_refs[count] != nullptr) ++count;
    EXPECT_EQ(count, 102);
    EXPECT_STREQ(d.builtin_refs[0]->name, "make_colour_hsv");
    EXPECT_STREQ(d.builtin_refs[101]->name, "draw_get_color");
}

TEST(HandOver, EntriesAreNamedByKindAndUnbuiltOnesAreListed)
{
    const NativeCodeRow* rows = Game_CodeTable();
    std::set<std::string> names;
    for (int i = 0; i < 185; ++i) {
        ASSERT_NE(rows[i].function, nullptr) << i;
        const char* prefix = i < 41 ? "zkl_Script_" : i < 181 ? "zkl_Object_" : "zkl_RoomCC_";
        EXPECT_EQ(std::strncmp(rows[i].name, prefix, std::strlen(prefix)), 0) << i << " " << rows[i].name;
        names.insert(rows[i].name);
    }
    EXPECT_EQ(names.size(), 185u);  // no name twice
    EXPECT_STREQ(rows[0].name, "zkl_Script_scr_flaw");
    EXPECT_STREQ(rows[181].name, "zkl_RoomCC_room1_181_Create");
    // The provisional list holds exactly the stand-in names.
    for (int i = 0; i < 185; ++i)
        EXPECT_EQ(Game_EntryNameProvisional(i), std::strstr(rows[i].name, "unnamed") != nullptr) << i << " " << rows[i].name;

    // An unbuilt entry does nothing but its frame; a script's result is the
    // real 0, an event's is left alone.
    int32_t unbuilt = 0;
    const int32_t* ids = Game_UnbuiltEntries(&unbuilt);
    for (int32_t k = 0; k < unbuilt; ++k) {
        RValue result = RValue_MakeUndefined();
        EXPECT_EQ(rows[ids[k]].function(nullptr, nullptr, &result, 0, nullptr), &result);
        EXPECT_EQ(result.Kind(), ids[k] < 41 ? VALUE_REAL : VALUE_UNDEFINED) << ids[k];
        EXPECT_EQ(*Game_FrameChainHead(), nullptr);  // the head is restored
    }
}

// Every entry of the shipped duel is written: none is left to the stand-in
// that only pushes its frame.
TEST(HandOver, TheShippedCodeTableLeavesNoEntryToTheStandIn)
{
    int32_t count = 0;
    const int32_t* ids = Game_UnbuiltEntries(&count);
    std::vector<std::string> unbuilt;
    for (int32_t k = 0; k < count; ++k) unbuilt.push_back(Game_CodeTable()[ids[k]].name);
    EXPECT_EQ(unbuilt, std::vector<std::string>{});
}

TEST(HandOver, TruthAndRealEquality)
{
    struct Case {
        RValue value;
        bool truth;
    };
    const Case cases[] = {{RValue_MakeReal(0.5), false}, {RValue_MakeReal(0.5000001), true},
                          {RValue_MakeReal(-3), false},  {RValue_MakeReal(1), true},
                          {RValue_MakeUndefined(), false}};
    for (const Case& c : cases) EXPECT_EQ(Game_IsTrue(c.value), c.truth) << c.value.val;
    EXPECT_TRUE(Game_RealEqual(0.1 + 0.2, 0.3));
    EXPECT_TRUE(Game_RealEqual(1.0, 1.0 + 1e-11));
    EXPECT_FALSE(Game_RealEqual(1.0, 1.0 + 1e-9));
}

TEST_F(DuelRun, StartsFromTheEmbeddedDataInItsFirstRoomWithEveryReferenceResolved)
{
    ASSERT_EQ(Run(3), 0) << Duel_FirstError();
    EXPECT_TRUE(log.Has("IFF wad found\n"));
    EXPECT_TRUE(log.Has("KXG Game launching. Game file: /nonexistent/duel\n"));  // the executable itself
    EXPECT_TRUE(log.Has("Checking if INIFile exists at /nonexistent/options.ini\n"));
    EXPECT_EQ(g_first.room, 0);  // room1, the menu room
    EXPECT_TRUE(g_first.unresolved.empty()) << ::testing::PrintToString(g_first.unresolved);
    EXPECT_TRUE(g_first.hsv_apart);  // make_colour_hsv and make_color_hsv resolve separately
    EXPECT_TRUE(g_first.bad_variables.empty()) << ::testing::PrintToString(g_first.bad_variables);

    // `water`: 4 before load (its lower slot); after load the look-up id of
    // the same record, the fifth name looked up; both slots carry the name.
    VariableRef** vars = Game_VariableRefs();
    ASSERT_EQ(vars[4], vars[269]);
    EXPECT_EQ(vars[4]->id, VARIABLE_SLOT_BASE + 4);
    EXPECT_EQ(Variable_FindGlobalIndex("water"), 4);
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, VARIABLE_SLOT_BASE + 269), "water");
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_SCOPE_GLOBAL, VARIABLE_SLOT_BASE + 4), "water");
}

// The usage report's view of the first frame.
struct ReportView {
    bool second_generation = true;
    uint64_t usage_record_offset = 1;
    bool flag_set = false;
    bool request_queued = true;
};
ReportView g_report;

TEST_F(DuelRun, SendsNoUsageReportForItsFirstGenerationData)
{
    g_report = ReportView();
    ASSERT_EQ(Duel_Run(3, [] {
                  g_report.second_generation = Header_Settings().second_generation;
                  g_report.usage_record_offset = Header_Settings().usage_record_offset;
                  g_report.flag_set = Run_State().usage_report_sent;
                  g_report.request_queued = AsyncRequest_Head() != nullptr;
              }),
              0)
        << Duel_FirstError();
    EXPECT_FALSE(g_report.second_generation);
    EXPECT_EQ(g_report.usage_record_offset, 0u);
    EXPECT_TRUE(g_report.flag_set);
    EXPECT_FALSE(g_report.request_queued);
}

TEST_F(DuelRun, RunsEachEventAndCreationCodeThroughTheEntryThatNamesIt)
{
    ASSERT_EQ(Run(1), 0) << Duel_FirstError();
    EXPECT_TRUE(g_first.misbound.empty()) << ::testing::PrintToString(g_first.misbound);
    // Every settled event and creation-code entry is used exactly once; stand-ins by nothing.
    std::vector<int32_t> want;
    for (int32_t id = 41; id < 185; ++id)
        if (!Game_EntryNameProvisional(id)) want.push_back(id);
    std::vector<int32_t> got = g_first.bound;
    std::sort(got.begin(), got.end());
    std::vector<int32_t> unused, extra;  // extra: stand-ins, ids outside 41-184 and second uses
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(unused));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    EXPECT_TRUE(unused.empty()) << ::testing::PrintToString(unused);
    EXPECT_TRUE(extra.empty()) << ::testing::PrintToString(extra);
}

// A script that fails at its line 7, called from an event at its line 3.
RValue* FailingScript(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame("zkl_Script_scr_failing");
    Game_ScriptResultStart(result);
    frame.Line(5);
    frame.Line(7);
    Error_ReportRuntime("deliberate failure", false);
    return result;
}

RValue* CallingEvent(CInstance* self, CInstance* other, RValue*, int, RValue**)
{
    static RValue result = RValue_MakeUndefined();
    FrameGuard frame("zkl_Object_obj_probe_Step_0");
    frame.Line(3);
    FailingScript(self, other, &result, 0, nullptr);
    return nullptr;
}

TEST(HandOver, AFailingScriptReportsItsFramesInnermostFirst)
{
    ResetAll();
    GameDataDescriptor d{};
    Game_GetGameData(&d);
    CodeFrame_SetChainHead(d.frame_chain_head);
    g_errors.clear();
    error_sink::Install(RecordError);
    Error_Settings().dialogEnabled = false;
    CallingEvent(nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(g_errors.size(), 1u);
    ASSERT_NE(Error_LastText(), nullptr);
    const std::string text = Error_LastText();
    const size_t script = text.find("called from - zkl_Script_scr_failing (line 7)");
    const size_t event = text.find("called from - zkl_Object_obj_probe_Step_0 (line 3)");
    ASSERT_NE(script, std::string::npos) << text;
    ASSERT_NE(event, std::string::npos) << text;
    EXPECT_LT(script, event);
    EXPECT_EQ(*Game_FrameChainHead(), nullptr);
    ResetAll();
}

}  // namespace
