// The miscellaneous built-ins: their registration, events on demand, alarms,
// the game speed, variables by name (members and built-in variables of
// instances and of the global object), debug commands, the debug overlay,
// program priority, window handles, the clipboard and the window title.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "../support/window_required.h"
#include "core/system/console.h"
#include "core/system/current_event.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "core/system/timing.h"
#include "gfx/device/graphics_device.h"
#include "lang/runtime/object_runtime.h"
#include "lang/objects/script_object.h"
#include "os/system/priority.h"
#include "os/desktop/window.h"
#include "platform/builtins/builtins_misc.h"
#include "platform/builtins/date.h"
#include "runner/base/command_line.h"
#include "runner/events/events.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/object_lists.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"
#include "runner/variables/variables_runner.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/code/code.h"
#include "script/variables/global_variables.h"
#include "script/code/script_object.h"
#include "script/variables/variables.h"
#include "../support/error_sink.h"


namespace {

struct Ran {
    int32_t self_id, object, type, number;
    bool operator==(const Ran& o) const
    {
        return self_id == o.self_id && object == o.object && type == o.type && number == o.number;
    }
};
// GoogleTest finds this operator through the namespace of Ran and prints readable events when two
// lists differ; without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Ran& r)
{
    return os << "{" << r.self_id << ", " << r.object << ", " << r.type << ", " << r.number << "}";
}

// The callbacks that fill these lists capture nothing, so the lists have to be global. SetUp
// empties them, and a test that checks several cases clears them between the cases.
std::vector<Ran> g_ran;
std::vector<std::pair<std::string, bool>> g_reports;
std::vector<std::pair<OSProcessPriority, int>> g_priorities;

// The code behind each event of the test objects. It reads CurrentEvent while the event runs, so
// the object noted is the one the event was found on: the parent for an inherited event, not the
// instance's own object. A run without an instance is noted as -1.
RValue* Record(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    g_ran.push_back({self != nullptr ? self->id : -1, CurrentEvent.objectIndex, CurrentEvent.type, CurrentEvent.number});
    return result;
}

// Keeps each Output call as one entry, already formatted. A message wrongly used as the format
// itself would therefore show up as changed text.
struct Lines : tagIConsole {
    std::vector<std::string> lines;
    void Output(const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        char* text = nullptr;
        if (vasprintf(&text, format, args) >= 0) lines.emplace_back(text);
        std::free(text);
        va_end(args);
    }
};

// The event type under which the user events run. Their numbers start at 10, so event_user(3) runs
// event 13.
constexpr int32_t kOther = 7;

class MiscBuiltins : public ::testing::Test {
protected:
    RunRoom* room = nullptr;
    int32_t parent = -1, child = -1, orphan = -1;

    // Each module keeps global state of its own, so each is reset here by itself. A module that
    // gains such state and is used by these tests needs a line here too, or one test would see
    // what another left. The event lists go before the objects they were built from.
    static void ResetAll()
    {
        Run_SetCurrentRoom(nullptr);
        Run_ResetAll();
        Object_FreeEventLists();
        Object_FreeAll();
        Code_Reset();
        ScriptObjects_Reset();
        ScriptObject_Reset();
        Variable_BuiltIn_Free();
        Variable_ResetNames();
        Variable_ClearAccessorFamilies();
        RunnerVariable_Reset();
        Builtin_FreeAll();
        Misc_Reset();
        Timing_Reset();
        Runner_ResetSettings();
        Header_ResetSettings();
        CurrentEvent_Reset();
        Fetch_Reset();
        Error_Reset();
    }

    void SetUp() override
    {
        // An earlier test in the same process may have left state behind, so SetUp does not rely
        // on TearDown alone.
        ResetAll();
        // Reports are to reach the sink below without a dialog that waits for somebody to close
        // it.
        Error_Settings().dialogEnabled = false;
        g_ran.clear();
        g_reports.clear();
        g_priorities.clear();
        error_sink::Install([](const char* text, bool fatal) { g_reports.emplace_back(text ? text : "", fatal); });

        ScriptObjects_Install();
        Variable_InitNameTables(1, 1, 0);
        // Only "gold" and "hp" are names known beforehand. Others the tests use, such as "mana"
        // and "title", come into being at run time, which is a path of its own in the functions
        // that work by name.
        Variable_Define("gold", VARIABLE_SCOPE_GLOBAL, 0);
        Variable_Define("hp", VARIABLE_SCOPE_SELF, 0);
        Runner_AddVariableFamilies();
        Variable_BuiltIn_Init();
        GlobalObject_Create(1);

        // Static, so that the rows outlive SetUp, since events look their code up later.
        static const NativeCodeRow rows[] = {{"record", Record}};
        Code_SetNativeTable(rows, 1);
        Object_Init();
        // The child has only event 13's neighbour, 12, so event 13 and the create event (0, 0) can
        // reach it through the parent alone. The orphan has neither events nor a parent.
        parent = MakeObject({{kOther, 13}, {0, 0}});
        child = MakeObject({{kOther, 12}});
        orphan = MakeObject({});
        Object_Get(child)->parent_index = parent;
        // Parents are linked only after parent_index is set, and the event lists are built last,
        // when both the links and the events are in place.
        Object_LinkParents();
        Object_RebuildEventLists();

        Run_SetInstanceIdCounter(INSTANCE_ID_BASE - 1);  // ids from 100000, as a game's are
        room = new RunRoom();
        Run_SetCurrentRoom(room);
        Misc_RegisterBuiltins();
    }

    // The instances and the room go first, while the objects they refer to still exist; ResetAll
    // frees those.
    void TearDown() override
    {
        room->RemoveAllInstances();
        delete room;
        room = nullptr;
        // This also runs after a test that stopped at a failed ASSERT, which may have left a
        // made-up pointer or its window here.
        GR_Graphics().window = nullptr;
        GR_Graphics().device = nullptr;
        ResetAll();
    }

    // Makes an object with an empty event in each slot named. All of them get code 0, the one row
    // of the native table, so whichever runs ends in Record.
    static int32_t MakeObject(std::vector<std::pair<int32_t, int32_t>> events)
    {
        const int32_t index = Object_Add();
        for (auto [type, number] : events) {
            // A reference to the pointer in the object's table, so that the assignment below fills
            // the slot itself and not a copy.
            CEvent*& slot = Object_Get(index)->EventSlot(type, number);
            slot = new CEvent;
            slot->code = new CCode(0, 0);
        }
        return index;
    }

    // Takes over the arguments and releases them after the call; the result belongs to the caller.
    // The instance is passed as both self and other. An unknown name is reported as a failure, but
    // the call still goes on with id -1.
    RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        int id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        std::vector<RValue*> pointers;
        // The pointers refer to the elements of args, which must not grow or shrink until the call
        // is over.
        for (RValue& a : args) pointers.push_back(&a);
        RValue result = RValue_MakeUndefined();
        Code_CallBuiltin(self, self, &result, int(pointers.size()), id, pointers.data());
        for (RValue& a : args) RValue_Free(&a);
        return result;
    }
    // For built-ins that answer a number or a bool; both keep their value in val. Another kind is
    // reported as a failure.
    double Real(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        RValue r = Call(name, std::move(args), self);
        EXPECT_TRUE(r.Kind() == VALUE_REAL || r.Kind() == VALUE_BOOL) << name << " " << RValue_KindName(&r);
        const double d = r.val;
        RValue_Free(&r);
        return d;
    }
    static RValue N(double d) { return RValue_MakeReal(d); }
    // The text belongs to the value returned, which Call releases when it is passed on as an
    // argument.
    static RValue T(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        return v;
    }
    // The text of a value, or "<kind>" for a value that is no text.
    static std::string TextOf(const RValue& v)
    {
        if (v.Kind() == VALUE_STRING) return RValue_GetStringText(&v) ? RValue_GetStringText(&v) : "";
        // std::to_string writes six decimals, so 5 becomes "5.000000"; the tests write
        // std::to_string(5.0) to match.
        if (v.Kind() == VALUE_REAL) return std::to_string(v.val);
        return std::string("<") + RValue_KindName(&v) + ">";
    }
    // The same of a result, which is released.
    static std::string Describe(RValue v)
    {
        // The text is copied out first, because releasing the value may free it.
        std::string text = TextOf(v);
        RValue_Free(&v);
        return text;
    }
    // Gives the names in the order of the built-in's answer, which the tests do not rely on. They
    // are in the first row of the array; an array without rows gives an empty list.
    std::vector<std::string> Names(int32_t id)
    {
        RValue r = Call("variable_instance_get_names", {N(id)});
        std::vector<std::string> names;
        EXPECT_EQ(r.Kind(), VALUE_ARRAY);
        if (r.Kind() == VALUE_ARRAY && r.pArray->rowCount > 0) {
            const RValueArrayRow& row = r.pArray->rows[0];
            for (int i = 0; i < row.count; ++i) names.push_back(TextOf(row.elements[i]));
        }
        RValue_Free(&r);
        return names;
    }
};

TEST_F(MiscBuiltins, RegisteredInTheirOrder)
{
    // With external functions turned off by the game.
    Builtin_FreeAll();
    // SetUp has registered the built-ins already, with external functions. They were freed above
    // so that the new registration starts again from id 0.
    Header_Settings().no_external_builtins = true;
    Misc_RegisterBuiltins();
    struct Row {
        const char* name;
        int count, flag;
    };
    const Row before[] = {
        {"event_inherited", 0, 0}, {"event_perform", 2, 0}, {"event_user", 1, 0}, {"event_perform_object", 3, 0},
        {"window_handle", 0, 0}, {"window_device", 0, 0}, {"show_debug_message", 1, 0},
        {"show_debug_overlay", 1, 0}, {"debug_event", 1, 0}, {"debug_get_callstack", 0, 0},
        {"set_program_priority", 1, 0}, {"set_application_title", 1, 0}, {"alarm_set", 2, 0}, {"alarm_get", 1, 0},
        {"variable_global_exists", 1, 0}, {"variable_global_get", 1, 0}, {"variable_global_set", 2, 0},
        {"variable_instance_exists", 2, 0}, {"variable_instance_get", 2, 0}, {"variable_instance_set", 3, 0},
        {"variable_instance_get_names", 1, 0}, {"clipboard_has_text", 0, 0}, {"clipboard_set_text", 1, 0},
        {"clipboard_get_text", 0, 0},
    };
    // Of the 49 date functions only the first and the last are looked at, ids 24 and 72. That
    // still fixes the group's place and size, as the two speed functions have to follow at 73 and
    // 74.
    const int dates = 49;
    const int before_count = int(std::size(before));
    ASSERT_EQ(Builtin_Count(), before_count + dates + 2);
    // An id is the position in the order of registration, so an entry put in the middle moves all
    // those after it.
    auto check = [](int id, const Row& want) {
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        // Start values that no built-in reports. The count starts at -2 because -1 is a real one:
        // external_define has it.
        int count = -2, flag = -1;
        ASSERT_TRUE(Builtin_Get(id, &name, &routine, &count, &flag));
        EXPECT_STREQ(name, want.name);
        EXPECT_EQ(count, want.count) << want.name;
        EXPECT_EQ(flag, want.flag) << want.name;
    };
    for (int i = 0; i < before_count; ++i) check(i, before[i]);
    const char* name = nullptr;
    BuiltinRoutine routine = nullptr;
    ASSERT_TRUE(Builtin_Get(before_count, &name, &routine, nullptr, nullptr));
    EXPECT_STREQ(name, "date_current_datetime");
    ASSERT_TRUE(Builtin_Get(before_count + dates - 1, &name, &routine, nullptr, nullptr));
    EXPECT_STREQ(name, "date_get_timezone");
    check(before_count + dates, {"game_set_speed", 2, 1});
    check(before_count + dates + 1, {"game_get_speed", 1, 1});
    int external = -1;
    EXPECT_FALSE(Builtin_Find("external_call", &external));
}

// The group fills ids 4 to 24: define, call and free, then a define and call pair for each of 0 to
// 8 arguments, 3 + 2 * 9 = 21. It moves window_handle from id 4 to 25.
TEST_F(MiscBuiltins, ExternalGroupTakesPositionsFiveToTwentyFiveWhenAllowed)
{
    const int without = Builtin_Count();  // SetUp registered with external functions allowed
    Builtin_FreeAll();
    Header_Settings().no_external_builtins = true;
    Misc_RegisterBuiltins();
    EXPECT_EQ(without, Builtin_Count() + 21);
    Builtin_FreeAll();
    Header_Settings().no_external_builtins = false;
    Misc_RegisterBuiltins();
    const char* names[] = {"event_perform_object", "external_define", "external_call", "external_free",
                           "external_define0", "external_call0", "external_define8", "external_call8", "window_handle"};
    const int ids[] = {3, 4, 5, 6, 7, 8, 23, 24, 25};
    for (size_t i = 0; i < std::size(ids); ++i) {
        const char* name = nullptr;
        int count = -2, flag = -1;
        ASSERT_TRUE(Builtin_Get(ids[i], &name, nullptr, &count, &flag));
        EXPECT_STREQ(name, names[i]);
        // The first and the last name are the neighbours of the group and only mark its bounds;
        // the flag is checked for the external functions between them.
        if (i >= 1 && i <= 7) {
            EXPECT_EQ(flag, 1) << name;
        }
    }
    int count = 0;
    ASSERT_TRUE(Builtin_Get(24, nullptr, nullptr, &count, nullptr));
    // external_call8 takes one argument more than the eight it passes on.
    EXPECT_EQ(count, 9);
    ASSERT_TRUE(Builtin_Get(4, nullptr, nullptr, &count, nullptr));
    EXPECT_EQ(count, -1);
}

TEST_F(MiscBuiltins, PerformsEventsOnDemand)
{
    CInstance* kid = room->AddInstance(0, 0, child);
    CInstance* lone = room->AddInstance(0, 0, orphan);

    Call("event_user", {N(3)}, kid);  // other event 13, found on the parent
    Call("event_perform", {N(kOther), N(12)}, kid);
    Call("event_perform_object", {N(parent), N(0), N(0)}, lone);  // the parent's create event, lone as self
    // The second field tells whose event ran: the parent's for the inherited user event, the
    // child's own for 12. The last entry shows that the instance need not be of the object whose
    // event it runs.
    const std::vector<Ran> want = {{kid->id, parent, kOther, 13}, {kid->id, child, kOther, 12}, {lone->id, parent, 0, 0}};
    EXPECT_EQ(g_ran, want);

    // event_inherited runs the running event of the parent of the running object.
    struct Case {
        int32_t object, type, number;
        bool runs;
    };
    const Case cases[] = {
        {child, kOther, 13, true},   // the parent has it
        {child, 0, 0, true},
        {parent, kOther, 13, false}, // no parent
        {orphan, kOther, 13, false},
        {-1, kOther, 13, false},     // no running object
        {999, kOther, 13, false},
    };
    for (const Case& c : cases) {
        g_ran.clear();
        // Set by hand to look as if this event were running. The built-in goes by these fields and
        // not by the instance: self is the child's instance in every row, yet the orphan's row
        // runs nothing.
        CurrentEvent.objectIndex = c.object;
        CurrentEvent.type = c.type;
        CurrentEvent.number = c.number;
        Call("event_inherited", {}, kid);
        const std::vector<Ran> expected =
            c.runs ? std::vector<Ran>{{kid->id, parent, c.type, c.number}} : std::vector<Ran>{};
        EXPECT_EQ(g_ran, expected) << "object " << c.object;
    }
    // The rows without a running object, or with an unknown one, pass silently too.
    EXPECT_TRUE(g_reports.empty());
}

// Alarms 0 to 11 exist. Setting 12 or -1 does nothing, and reading them gives -1, the same as for
// an alarm that is not set. A fraction is cut off: 7.9 is stored as 7.
TEST_F(MiscBuiltins, AlarmsWithinTheirBounds)
{
    CInstance* self = room->AddInstance(0, 0, orphan);
    Call("alarm_set", {N(0), N(5)}, self);
    Call("alarm_set", {N(11), N(7.9)}, self);
    Call("alarm_set", {N(12), N(5)}, self);
    Call("alarm_set", {N(-1), N(5)}, self);
    EXPECT_EQ(self->alarm[0], 5);
    EXPECT_EQ(self->alarm[11], 7);
    // The writes out of bounds must not have landed on a neighbour either.
    for (int i = 1; i < 11; ++i) EXPECT_EQ(self->alarm[i], -1);
    const std::pair<double, double> reads[] = {{0, 5}, {11, 7}, {12, -1}, {-1, -1}, {1, -1}};
    for (auto [index, value] : reads) EXPECT_EQ(Real("alarm_get", {N(index)}, self), value) << index;
    // No instance to ask.
    EXPECT_EQ(Real("alarm_get", {N(0)}), -1);
    // Nothing to compare afterwards: setting an alarm without an instance only has to return.
    Call("alarm_set", {N(0), N(1)});
}

TEST_F(MiscBuiltins, GameSpeed)
{
    struct Case {
        double value, type;
        double target;  // the target frames per second afterwards, starting from 60
        bool complains;
    };
    // Type 1 gives the time of a frame, so 20000 microseconds make 1000000 / 20000 = 50 frames per
    // second. An unknown type changes nothing unless the value is 0, and a negative value leaves
    // the old speed and makes a report that is not fatal.
    const Case cases[] = {
        {30, 0, 30, false},       {20000, 1, 50, false},  // microseconds per frame
        {0, 5, 0, false},         {0, 0, 0, false},       // 0 measures, whatever the type
        {30, 2, 60, false},       {-1, 0, 60, true},      // nothing; time can't run backwards
    };
    for (const Case& c : cases) {
        // Back to 60 for each row, so that a target left unchanged can be told from one that was
        // set.
        GameTimingSource.SetFPS(60);
        g_reports.clear();
        Call("game_set_speed", {N(c.value), N(c.type)});
        EXPECT_EQ(GameTimingSource.target_fps, c.target) << c.value << ", " << c.type;
        const std::vector<std::pair<std::string, bool>> reports =
            c.complains ? std::vector<std::pair<std::string, bool>>{{"game_set_speed() - game time can't run backwards", false}}
                        : std::vector<std::pair<std::string, bool>>{};
        EXPECT_EQ(g_reports, reports);
    }
    GameTimingSource.SetFPS(60);
    EXPECT_EQ(Real("game_get_speed", {N(0)}), 60);
    EXPECT_EQ(Real("game_get_speed", {N(1)}), 1000000.0 / 60);
    // Unlike when setting, an unknown type is not ignored here: whatever is not 0 is answered in
    // microseconds per frame.
    EXPECT_EQ(Real("game_get_speed", {N(7)}), 1000000.0 / 60);
    GameTimingSource.SetFPS(0);
    // A speed of 0 must give 0 for the frame time as well, not the infinity of a division by 0.
    for (double type : {0.0, 1.0, 2.0}) EXPECT_EQ(Real("game_get_speed", {N(type)}), 0) << type;
}

TEST_F(MiscBuiltins, GlobalVariablesByName)
{
    // A name never assigned, then created.
    EXPECT_EQ(Describe(Call("variable_global_get", {T("mana")})), "<undefined>");
    // The read before this must not have created the variable.
    EXPECT_EQ(Real("variable_global_exists", {T("mana")}), 0);
    Call("variable_global_set", {T("mana"), T("full")});
    EXPECT_EQ(Describe(Call("variable_global_get", {T("mana")})), "full");
    EXPECT_EQ(Real("variable_global_exists", {T("mana")}), 1);
    // A value of another kind takes the place of the text under the same name.
    Call("variable_global_set", {T("mana"), N(3)});
    EXPECT_EQ(Describe(Call("variable_global_get", {T("mana")})), std::to_string(3.0));

    // A global the game's code knows.
    EXPECT_EQ(Real("variable_global_exists", {T("gold")}), 0);
    Call("variable_global_set", {T("gold"), N(250)});
    EXPECT_EQ(Real("variable_global_exists", {T("gold")}), 1);
    RValue gold = RValue_MakeUndefined();
    // Reads the variable by its slot instead of its name. "gold" was defined in slot 0, so the
    // value set by name has to arrive in that same place and not in a second variable called
    // "gold".
    ASSERT_TRUE(Variable_GetGlobal(VARIABLE_SLOT_BASE + 0, ARRAY_INDEX_NO_INDEX, &gold));
    EXPECT_EQ(gold.val, 250);

    // Built-in instance variables are no globals; global built-ins are.
    Call("variable_global_set", {T("x"), N(9)});
    EXPECT_EQ(Describe(Call("variable_global_get", {T("x")})), "<undefined>");
    EXPECT_EQ(Real("variable_global_exists", {T("x")}), 0);
    // The refused write must not leave a member called "x" on the global object.
    EXPECT_EQ(Variable_FindSlot(Variable_GlobalObject(), "x"), -1);
    Call("variable_global_set", {T("score"), N(42)});
    EXPECT_EQ(Describe(Call("variable_global_get", {T("score")})), std::to_string(42.0));
    EXPECT_EQ(Real("variable_global_exists", {T("score")}), 1);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(MiscBuiltins, InstanceVariablesByName)
{
    CInstance* a = room->AddInstance(5, 6, orphan);
    CInstance* b = room->AddInstance(0, 0, child);
    // Far past the ids of the two instances above, so that it names none.
    const int32_t nobody = b->id + 1000;

    // Self, other and objects name no instance here.
    EXPECT_EQ(Describe(Call("variable_instance_get", {N(-1), T("x")}, a)), "<undefined>");
    // Reading takes an instance id only. variable_instance_exists is wider and also accepts
    // objects and the negative targets, as the table further down shows.
    EXPECT_EQ(Describe(Call("variable_instance_get", {N(orphan), T("x")}, a)), "<undefined>");
    EXPECT_EQ(Describe(Call("variable_instance_get", {N(a->id), T("x")})), std::to_string(5.0));
    EXPECT_EQ(Describe(Call("variable_instance_get", {N(a->id), T("hp")})), "<undefined>");
    EXPECT_EQ(Describe(Call("variable_instance_get", {N(nobody), T("x")})), "<undefined>");

    Call("variable_instance_set", {N(a->id), T("x"), N(40)});
    Call("variable_instance_set", {N(a->id), T("hp"), N(3)});
    Call("variable_instance_set", {N(a->id), T("title"), T("champion")});  // a name new to the game
    // A write to an instance that does not exist is dropped without a report.
    Call("variable_instance_set", {N(nobody), T("hp"), N(1)});
    // "x" is a built-in variable, so the write goes to the instance's own field.
    EXPECT_EQ(a->x, 40);
    EXPECT_EQ(Describe(Call("variable_instance_get", {N(a->id), T("hp")})), std::to_string(3.0));
    EXPECT_EQ(Describe(Call("variable_instance_get", {N(a->id), T("title")})), "champion");
    // The new name is now known to the whole game, but only the first instance has a value for it.
    EXPECT_EQ(Describe(Call("variable_instance_get", {N(b->id), T("title")})), "<undefined>");

    // Members with a value, built-ins not listed; an empty array for no instance.
    std::vector<std::string> names = Names(a->id);
    // The order in which the members come is not part of what is promised.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hp", "title"}));
    EXPECT_TRUE(Names(b->id).empty());
    EXPECT_TRUE(Names(nobody).empty());
    EXPECT_TRUE(Names(-1).empty());

    struct Case {
        double target;
        const char* name;
        double exists;
    };
    // -3 asks all instances, -1 self and -2 other. Call passes the same instance for both, so
    // "title" is found either way. An object index covers the instances of its children too.
    const Case cases[] = {
        {-3, "title", 1}, {-3, "mana", 0}, {-1, "title", 1}, {-2, "title", 1}, {double(orphan), "title", 1},
        {double(child), "title", 0}, {double(parent), "x", 1},  // the child's instance through its parent
        {double(b->id), "x", 1}, {double(b->id), "hp", 0}, {double(nobody), "x", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Real("variable_instance_exists", {N(c.target), T(c.name)}, a), c.exists) << c.target << " " << c.name;

    // Instances on their way out do not count.
    a->destroyed = 1;
    EXPECT_EQ(Real("variable_instance_exists", {N(-3), T("title")}, b), 0);
    a->destroyed = 0;
    a->deactivated = 1;
    EXPECT_EQ(Real("variable_instance_exists", {N(-3), T("title")}, b), 0);
    a->deactivated = 0;
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(MiscBuiltins, DebugCommands)
{
    Lines errors;
    tagIConsole* saved = ErrorConsole;
    // The console is a local object, so the saved one has to be back in place before the test
    // ends.
    ErrorConsole = &errors;
    struct Case {
        const char* text;
        bool dumps;
        bool trace, bad_refs_ignored, multithread_gc;  // afterwards
    };
    // The switches keep their state from row to row, so the order of the rows matters: the off
    // rows need the on rows before them. Commands are compared by their first letters, with upper
    // and lower case told apart, so "multithreadgcoff" leaves the switch on.
    const Case cases[] = {
        {"DumpMemory", true, false, false, true},
        {"DumpMe and more", true, false, false, true},  // six letters are enough
        {"DumpM", false, false, false, true},
        {"VMTraceOn", false, true, false, true},
        {"VMTraceOff", false, false, false, true},
        {"VMBadRefsIgnore", false, false, true, true},
        {"VMBadRefsCrash!", false, false, false, true},
        {"MultithreadGCOf", false, false, false, false},  // fifteen letters of the off command
        {"MultithreadGCOn", false, false, false, true},
        {"multithreadgcoff", false, false, false, true},
        {"", false, false, false, true},
    };
    for (const Case& c : cases) {
        errors.lines.clear();
        Call("debug_event", {T(c.text)});
        EXPECT_EQ(!errors.lines.empty(), c.dumps) << c.text;
        // A missing dump has already failed above; this guard keeps the next check from reading an
        // empty list.
        if (c.dumps && !errors.lines.empty()) {
            EXPECT_EQ(errors.lines[0].rfind("Total memory used = ", 0), 0u);
        }
        EXPECT_EQ(Runner_Settings().vm_trace, c.trace) << c.text;
        EXPECT_EQ(Misc_Switches().bad_refs_ignored, c.bad_refs_ignored) << c.text;
        EXPECT_EQ(Misc_Switches().multithread_gc, c.multithread_gc) << c.text;
    }
    ErrorConsole = saved;
    // The trace switch also makes new objects keep where they were made.
    for (bool on : {true, false}) {
        Call("debug_event", {T(on ? "VMTraceOn" : "VMTraceOff")});
        KXObjectBase* object = new KXObjectBase(0, VALUE_UNSET);
        EXPECT_EQ(object->creationTrace != nullptr, on);
        delete object;
    }

    Runner_Settings().debug_flags = 0x10;
    Call("show_debug_overlay", {N(1)});
    // The overlay has one bit of its own, 0x02, and must leave the others alone: 0x10 becomes 0x12
    // and then 0x10 again.
    EXPECT_EQ(Runner_Settings().debug_flags, 0x12u);
    Call("show_debug_overlay", {N(0)});
    EXPECT_EQ(Runner_Settings().debug_flags, 0x10u);

    Lines out;
    saved = DebugConsole;
    DebugConsole = &out;
    // The text has to be printed as data. Used as a format, "%s" would read an argument that is
    // not there.
    Call("show_debug_message", {T("100% of %s done")});
    Call("show_debug_message", {N(2.5)});
    DebugConsole = saved;
    // Each message ends with a line break, and a fraction is written with two decimals.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"100% of %s done\n", "2.50\n"}));
}

TEST_F(MiscBuiltins, ProgramPriority)
{
    // Takes the place of the real applier, so the test does not change the priority of its own
    // process and needs no rights to do so.
    Misc_SetPriorityApplier([](OSProcessPriority c, int level) { g_priorities.emplace_back(c, level); });
    const std::pair<double, std::pair<OSProcessPriority, int>> cases[] = {
        {3, {OSProcessPriority::kRealTime, 15}}, {2, {OSProcessPriority::kHigh, 2}},
        {1, {OSProcessPriority::kNormal, 1}},    {0, {OSProcessPriority::kNormal, 0}},
        {-1, {OSProcessPriority::kNormal, -1}},  {-2, {OSProcessPriority::kNormal, -2}},
        {-3, {OSProcessPriority::kIdle, -15}},   {7, {OSProcessPriority::kNormal, 0}},
        {-4, {OSProcessPriority::kNormal, 0}},
    };
    for (const auto& [argument, want] : cases) {
        g_priorities.clear();
        Call("set_program_priority", {N(argument)});
        // Arguments outside -3 to 3 are applied as well, as normal priority with level 0, so each
        // call gives exactly one entry.
        ASSERT_EQ(g_priorities.size(), 1u) << argument;
        EXPECT_EQ(g_priorities[0], want) << argument;
    }
    // The Linux nice values the choices become.
    EXPECT_EQ(OS_PriorityNice(OSProcessPriority::kNormal, 0), 0);
    // Nice values run the other way: a lower priority gives a higher number, so level -2 becomes
    // 4.
    EXPECT_EQ(OS_PriorityNice(OSProcessPriority::kNormal, -2), 4);
    EXPECT_EQ(OS_PriorityNice(OSProcessPriority::kHigh, 2), -14);
    // The highest and the lowest choice land on -20 and 19, the ends of the range Linux has for
    // nice values.
    EXPECT_EQ(OS_PriorityNice(OSProcessPriority::kRealTime, 15), -20);
    EXPECT_EQ(OS_PriorityNice(OSProcessPriority::kIdle, -15), 19);
}

TEST_F(MiscBuiltins, WindowAndDeviceHandlesKeepTheWholePointer)
{
    // Made-up addresses, only compared and never followed. Both need more than 32 bits, so a
    // handle squeezed into an int would lose its upper part, 0x7F12 or 0x5512.
    auto* window = reinterpret_cast<OSWindow*>(uintptr_t(0x7F12345678A0ull));
    auto* device = reinterpret_cast<GfxDevice*>(uintptr_t(0x5512345678B0ull));
    GR_Graphics().window = window;
    GR_Graphics().device = device;
    RValue w = Call("window_handle", {});
    RValue d = Call("window_device", {});
    EXPECT_EQ(w.Kind(), VALUE_PTR);
    EXPECT_EQ(w.ptr, static_cast<void*>(window));
    EXPECT_EQ(d.Kind(), VALUE_PTR);
    EXPECT_EQ(d.ptr, static_cast<void*>(device));
    // The made-up pointers go before the title is set below, as that would otherwise use the
    // window.
    GR_Graphics().window = nullptr;
    GR_Graphics().device = nullptr;
    RValue none = Call("window_handle", {});
    EXPECT_EQ(none.ptr, nullptr);
    Call("set_application_title", {T("no window yet")});  // harmless
}

TEST_F(MiscBuiltins, CurrentCalendarFieldsFollowTheDateSetting)
{
    ASSERT_NE(RunnerVariable_Services().current_date, nullptr);
    // A fixed time one hour before midnight on a leap day. With local time instead of UTC, a zone
    // one hour or more to the east would already be at 1 March, so the setting below shows in the
    // day as well as in the hour.
    Date_SetClock([] { return int64_t(1709247600); });  // 2024-02-29 23:00:00 UTC
    Date_SetUtc(true);
    RValue hour = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetValue(nullptr, Variable_FindBuiltin("current_hour"), ARRAY_INDEX_NO_INDEX, &hour));
    EXPECT_EQ(hour.val, 23);
    RValue day = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetValue(nullptr, Variable_FindBuiltin("current_day"), ARRAY_INDEX_NO_INDEX, &day));
    EXPECT_EQ(day.val, 29);
}

// Through a real (offscreen) SDL window: the driver keeps the clipboard.
TEST_F(MiscBuiltins, ClipboardAndTitleThroughTheWindow)
{
    [[maybe_unused]] platform_test::DriverAllocationsIgnored ignored;
    OSWindowDesc desc;
    desc.headless = true;
    desc.width = 32;
    desc.height = 32;
    std::string error;
    OSWindow* window = OS_WindowCreate(desc, &error);
    if (window == nullptr) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no offscreen window: " << error;
    GR_Graphics().window = window;

    // Letters outside ASCII and a percent sign: the text has to come back byte for byte, neither
    // converted nor taken for a format.
    Call("clipboard_set_text", {T("Prêt — 100%")});
    EXPECT_EQ(Real("clipboard_has_text", {}), 1);
    EXPECT_EQ(Describe(Call("clipboard_get_text", {})), "Prêt — 100%");
    Call("clipboard_set_text", {T("")});  // empties it
    EXPECT_EQ(Real("clipboard_has_text", {}), 0);
    EXPECT_EQ(Describe(Call("clipboard_get_text", {})), "");
    // A string with no text at all answers 0 and leaves the clipboard alone;
    // so does undefined, after the string fetcher's fatal report (which
    // ends a game).
    Call("clipboard_set_text", {T("kept")});
    RValue no_text = RValue_MakeUndefined();
    // Put together by hand, since T("") makes a string that is empty but does have a text.
    no_text.kind = VALUE_STRING;
    no_text.pString = nullptr;
    EXPECT_EQ(Real("clipboard_set_text", {no_text}), 0);
    {
        // The block limits the expected report to this one call; a fatal report later in the test
        // is not covered by it.
        error_sink::ExpectFatal expect("clipboard_set_text argument 1 incorrect type (undefined) expecting a String (KXGS)");
        EXPECT_EQ(Real("clipboard_set_text", {RValue_MakeUndefined()}), 0);
    }
    // Neither of the two refused calls may have emptied or replaced the text.
    EXPECT_EQ(Describe(Call("clipboard_get_text", {})), "kept");

    Call("set_application_title", {T("Duel — round 2")});
    // The SDL window is reached through the GL context, which creating the window has to have made
    // current on this thread.
    SDL_Window* shown = SDL_GL_GetCurrentWindow();
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(shown), "Duel — round 2");

    // The shared pointer is cleared before the window is destroyed, so that nothing can reach a
    // window that is gone.
    GR_Graphics().window = nullptr;
    OS_WindowDestroy(window);
}

}  // namespace
