// A game whose data file turns the object runtime on loads with the
// standard library in place and runs with the collector working every step;
// with the flag off none of the library exists but the entry points do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_harness.h"
#include "installed_game.h"
#include "lang/library/builtin_objects.h"
#include "lang/objects/function_call.h"
#include "lang/runtime/object_runtime.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_lookup.h"
#include "runner/datafile/data_layout.h"
#include "runner/instances/event_type.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_state.h"

using namespace harness;

namespace {

using ObjectRuntimeGameTest = InstalledGameTest;

int g_object_runtime_game_steps = 0;
std::vector<std::string> g_failures;

void Expect(bool condition, const char* what)
{
    if (!condition && g_failures.size() < 10) g_failures.push_back(std::string(what) + " at step " + std::to_string(g_object_runtime_game_steps));
}

RValue Member(KXObjectBase* object, const char* name)
{
    RValue value = RValue_MakeUndefined();
    JS_Get(object, &value, name);
    return value;
}

// Math.max(a, b) called as a script would.
double ScriptMax(double a, double b)
{
    RValue math = Member(GlobalObject_Get(), "Math");
    RValue max = Member(math.pObj, "max");
    RValue args[2] = {RValue_MakeReal(a), RValue_MakeReal(b)};
    RValue result = RValue_MakeUndefined();
    JS_CallFunction(math.pObj, &result, max.pObj, 2, args);
    return result.val;
}

// JSON.parse of a small document; the result is dropped for the collector.
void ParseAndDrop()
{
    RValue json = Member(GlobalObject_Get(), "JSON");
    RValue parse = Member(json.pObj, "parse");
    RValue text = RValue_MakeUndefined();
    RValue_CreateString(&text, "{\"a\":[1,2,{\"b\":\"c\"}],\"d\":true}");
    RValue result = RValue_MakeUndefined();
    JS_CallFunction(json.pObj, &result, parse.pObj, 1, &text);
    RValue_Free(&text);
    RValue_Free(&result);
}

TEST_F(ObjectRuntimeGameTest, TheLibraryIsInPlaceAndSurvivesSixHundredCollectedSteps)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    game.header.info_flags = info_flag::kObjectRuntime;
    game.Place(game.AddRoom("room_start"), obj, 12, 34);
    game.frame_limit = 600;
    g_object_runtime_game_steps = 0;
    g_failures.clear();
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
        ++g_object_runtime_game_steps;
        KXObjectBase* global = GlobalObject_Get();
        Expect(ObjectRuntime_IsOn(), "object runtime on");
        Expect(Member(global, "global").pObj == global, "global names the global object");
        Expect(ScriptMax(3, 8) == 8, "Math.max");
        RValue resource = Member(global, "resource");
        Expect(resource.Kind() == VALUE_OBJECT && Member(resource.pObj, "obj_probe").val == 0 &&
                   Member(resource.pObj, "room_start").val == 0,
               "resource names the object and the room");
        RValue pair = RValue_MakeUndefined();
        JS_DefaultGetOwnProperty(self, &pair, "x");
        RValue x = RValue_MakeUndefined();
        JS_CallGetter(self, &x, &pair);
        Expect(JS_IsAccessorPair(&pair) && x.Kind() == VALUE_REAL && x.val == self->x,
               "the instance's x through its accessor pair");
        ParseAndDrop();
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    EXPECT_GE(g_object_runtime_game_steps, 590);
    for (const std::string& f : g_failures) ADD_FAILURE() << f;
}

TEST_F(ObjectRuntimeGameTest, WithTheFlagOffNoLibraryNameExistsButTheEntryPointsWork)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    game.Place(game.AddRoom("room_start"), obj);
    game.frame_limit = 3;
    g_object_runtime_game_steps = 0;
    g_failures.clear();
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
        ++g_object_runtime_game_steps;
        KXObjectBase* global = GlobalObject_Get();
        Expect(!ObjectRuntime_IsOn(), "object runtime off");
        for (const char* name : {"Object", "Math", "JSON", "zk", "global", "resource", "NaN"})
            Expect(!global->HasMember(name), name);
        Expect(JS_ZkObject() == nullptr, "no zk object");
        Expect(!self->HasMember("x"), "no instance accessors");
        int id = -1;
        Expect(Builtin_Find("@@This@@", &id) && id >= 0, "@@This@@ is registered");
        RValue result = RValue_MakeUndefined();
        Code_CallBuiltin(self, self, &result, 0, id, nullptr);
        Expect(result.Kind() == VALUE_OBJECT && result.pObj == self, "@@This@@ answers self");
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    EXPECT_GE(g_object_runtime_game_steps, 1);
    for (const std::string& f : g_failures) ADD_FAILURE() << f;
}

}  // namespace
