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
#include "script/variables/variables.h"
#include "lang/gc/gc.h"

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

// The gone instances in the object table.
int GoneInstances()
{
    const GCObjectTable& table = GC_ObjectTable();
    int n = 0;
    for (int32_t i = 0; i < table.capacity; ++i)
        if (table.entries[i] != nullptr && table.entries[i]->kind == OBJECT_KIND_GONE_INSTANCE) ++n;
    return n;
}

// An instance that byte code took as a value (self through @@This@@) and
// kept in a global, then destroyed: the value keeps its variables readable
// and answers as no instance to the built-ins; with the runtime on, the
// collector frees it once the global lets it go. (It was freed with its
// room: the next read or collection touched freed memory.)
TEST_F(ObjectRuntimeGameTest, AnInstanceKeptAsAValueOutlivesItsRoomUntilNothingReachesIt)
{
    for (const bool runtime : {true, false}) {
        SCOPED_TRACE(runtime ? "object runtime on" : "object runtime off");
        int obj = 0;
        Game game = InstalledGame(&obj, 320, 240);
        if (runtime) game.header.info_flags = info_flag::kObjectRuntime;
        const int room = game.AddRoom("room_start");
        static int32_t kept_id, watcher_id;
        kept_id = game.Place(room, obj, 10, 20);
        watcher_id = game.Place(room, obj, 30, 40);
        game.frame_limit = 12;
        g_object_runtime_game_steps = 0;
        g_failures.clear();
        static bool s_runtime;
        s_runtime = runtime;
        game.On(obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
            auto* global = static_cast<KXObjectBase*>(Variable_GlobalObject());
            if (self->id == kept_id && g_frames == 1) {
                int id = -1;
                Builtin_Find("@@This@@", &id);
                RValue held = RValue_MakeUndefined();
                Code_CallBuiltin(self, self, &held, 0, id, nullptr);
                self->AddReal("hp", 7, 7);
                global->AddObject("kept", held.pObj, 7);
                Call(self, "instance_destroy");
                return;
            }
            if (self->id != watcher_id || g_frames < 2) return;
            ++g_object_runtime_game_steps;
            RValue* cell = global->FindSlot("kept");
            if (cell == nullptr || cell->Kind() != VALUE_OBJECT) {
                Expect(g_frames > 8, "the global holds the instance until step 8");
                // Only the runtime's collector runs; off, the gone instance
                // waits for the end of the game.
                if (g_frames >= 10)
                    Expect(GoneInstances() == (s_runtime ? 0 : 1), "the collector frees a gone instance nothing reaches");
                return;
            }
            KXObjectBase* kept = cell->pObj;
            Expect(kept->kind == OBJECT_KIND_GONE_INSTANCE, "the destroyed instance is gone, not freed");
            Expect(Instance_Checked(Object_AsInstance(kept)) == nullptr, "a gone instance is no instance");
            RValue* hp = kept->FindSlot("hp");
            Expect(hp != nullptr && hp->Kind() == VALUE_REAL && hp->val == 7, "its variables stay readable");
            Expect(Instance_Find(kept_id) == nullptr, "its id names no instance");
            Expect(Call(self, "instance_exists", {double(kept_id)}) == 0, "instance_exists answers false");
            if (g_frames == 8) {
                RValue_Free(cell);
                *cell = RValue_MakeUndefined();
            }
        }));
        ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
        EXPECT_GE(g_object_runtime_game_steps, 10);
        for (const std::string& f : g_failures) ADD_FAILURE() << f;
    }
}

}  // namespace
