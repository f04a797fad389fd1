// A game whose data file turns the object runtime on loads with the
// standard library in place and runs with the collector working every step;
// with the flag off none of the library exists but the entry points do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "game_harness.h"
#include "headless_start.h"
#include "installed_game.h"
#include "main/install.h"
#include "manifest.h"
#include "runner/loop/runner_main.h"
#include "../support/builtin_call.h"
#include "lang/library/builtin_objects.h"
#include "lang/objects/function_call.h"
#include "lang/runtime/object_runtime.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_lookup.h"
#include "runner/datafile/data_layout.h"
#include "runner/instances/event_type.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_state.h"
#include "script/variables/global_variables.h"
#include "script/variables/variables.h"
#include "lang/gc/gc.h"
#include "room/scene/camera.h"
#include "room/scene/layer.h"
#include "room/scene/layer_draw.h"
#include "room/scene/room.h"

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


// Self as an object value, as @@This@@ answers it, kept in a global.
void KeepSelf(CInstance* self, const char* name)
{
    int id = -1;
    Builtin_Find("@@This@@", &id);
    RValue held = RValue_MakeUndefined();
    Code_CallBuiltin(self, self, &held, 0, id, nullptr);
    self->AddReal("hp", 7, 7);
    static_cast<KXObjectBase*>(Variable_GlobalObject())->AddObject(name, held.pObj, 7);
}

KXObjectBase* Kept(const char* name)
{
    auto* global = static_cast<KXObjectBase*>(Variable_GlobalObject());
    RValue* cell = global != nullptr ? global->FindSlot(name) : nullptr;
    return cell != nullptr && cell->Kind() == VALUE_OBJECT ? cell->pObj : nullptr;
}

void Drop(const char* name)
{
    auto* global = static_cast<KXObjectBase*>(Variable_GlobalObject());
    RValue* cell = global != nullptr ? global->FindSlot(name) : nullptr;
    if (cell == nullptr) return;
    RValue_Free(cell);
    *cell = RValue_MakeUndefined();
}

// What byte code can do to an object value that held an instance: use it as
// self and other for built-ins that move, change, copy and destroy
// instances, and write its built-in variables.
void Abuse(KXObjectBase* kept, int obj)
{
    CInstance* gone = Object_AsInstance(kept);
    const std::vector<std::pair<const char*, std::vector<double>>> calls = {
        {"instance_destroy", {}},           {"instance_change", {double(obj), 1}}, {"instance_copy", {1}},
        {"motion_set", {45, 4}},            {"move_towards_point", {0, 0, 3}},   {"place_meeting", {0, 0, double(obj)}},
        {"move_contact_solid", {90, 8}},    {"move_bounce_all", {1}},            {"event_inherited", {}},
        {"event_perform", {EVENT_OTHER, 10}}, {"instance_exists", {double(gone->id)}},
    };
    for (const auto& [name, args] : calls) CallRealAs(gone, gone, name, args);
    for (const char* name : {"x", "y", "depth", "image_angle", "mask_index", "sprite_index", "solid", "persistent",
                             "visible", "speed", "hspeed", "image_xscale", "alarm", "path_index", "timeline_index", "layer"}) {
        const int32_t id = Variable_FindBuiltin(name);
        if (id < 0) continue;
        RValue v = RValue_MakeReal(3);
        Variable_SetValue(gone, id, name == std::string("alarm") ? 0 : ARRAY_INDEX_NO_INDEX, &v);
        RValue out = RValue_MakeUndefined();
        Variable_GetValue(gone, id, ARRAY_INDEX_NO_INDEX, &out);
        RValue_Free(&out);
    }
}

// The ways an instance that byte code holds as a value leaves its room.
enum class Leave { Destroy, DeactivateThenGoto, PersistentGoto, RoomRestart, GameRestart, NeverDropped };

struct LeaveRow {
    const char* name;
    Leave how;
};

int g_obj = 0, g_keep = 0, g_room_b = 0;
Leave g_how = Leave::Destroy;
bool g_runtime = false;

// However a held instance leaves its room, what byte code then does with the
// value (built-ins with it as self and other, writes of its built-in
// variables) touches no engine structure; the collector frees it once the
// global lets it go (at the end of the test when never let go), and with the
// runtime off the instances no value held are still deleted at once.
TEST_F(ObjectRuntimeGameTest, AHeldInstanceLeavingItsRoomAnyWayStaysOutOfTheEngine)
{
    const LeaveRow rows[] = {
        {"destroyed", Leave::Destroy},
        {"deactivated, then its room ends", Leave::DeactivateThenGoto},
        {"persistent, moves rooms", Leave::PersistentGoto},
        {"room restart", Leave::RoomRestart},
        {"game restart", Leave::GameRestart},
        {"still held at the game's end", Leave::NeverDropped},
    };
    for (const bool runtime : {true, false}) {
        for (const LeaveRow& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (runtime ? " (runtime on)" : " (runtime off)"));
            Game game = InstalledGame(&g_obj, 320, 240);
            if (runtime) game.header.info_flags = info_flag::kObjectRuntime;
            g_keep = game.AddObject("obj_keep");
            game.Object(g_keep).persistent = row.how == Leave::PersistentGoto;
            const int room = game.AddRoom("room_a");
            g_room_b = game.AddRoom("room_b");
            game.Place(room, g_keep, 10, 20);
            game.Place(room, g_obj, 30, 40);
            game.Place(g_room_b, g_obj, 50, 60);
            game.frame_limit = 14;
            g_how = row.how;
            g_runtime = runtime;
            g_failures.clear();
            static int s_last;
            s_last = -1;
            game.On(g_keep, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
                if (g_frames != 1 || Kept("kept") != nullptr) return;
                KeepSelf(self, "kept");
                switch (g_how) {
                case Leave::Destroy:
                case Leave::NeverDropped: Call(self, "instance_destroy"); break;
                case Leave::DeactivateThenGoto:
                    Call(self, "instance_deactivate_object", {double(g_keep)});
                    Call(self, "room_goto", {double(g_room_b)});
                    break;
                case Leave::PersistentGoto: Call(self, "room_goto", {double(g_room_b)}); break;
                case Leave::RoomRestart: Call(self, "room_restart"); break;
                case Leave::GameRestart: Call(self, "game_restart"); break;
                default: break;
                }
            }));
            game.On(g_obj, EVENT_STEP, 0, game.Code([](CInstance*, CInstance*) {
                if (g_frames < 2 || s_last == g_frames) return;
                s_last = g_frames;
                KXObjectBase* kept = Kept("kept");
                if (kept != nullptr) {
                    RValue* hp = kept->FindSlot("hp");
                    Expect(hp != nullptr && hp->Kind() == VALUE_REAL && hp->val == 7, "its variables stay readable");
                    Abuse(kept, g_obj);
                    if (g_frames == 8 && g_how != Leave::NeverDropped) Drop("kept");
                }
                if (g_runtime && g_frames >= 11 && g_how != Leave::NeverDropped)
                    Expect(GoneInstances() == 0, "the collector frees what nothing reaches");
                if (!g_runtime) Expect(GoneInstances() <= 1, "instances no value held are deleted at once");
            }));
            ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
            for (const std::string& f : g_failures) ADD_FAILURE() << f;
            Runner_ResetInstalled();
            harness::ResetAll();
        }
    }
}

// Code that runs without an instance of its own (room creation code, layer
// and camera scripts) runs on a stand-in instance when the runtime is off,
// and byte code may take that self as a value too. (The stand-ins were
// deleted outright: the kept value pointed at freed memory.)
enum class StandIn { RoomCreation, LayerScript, CameraScript };
StandIn g_stand_in = StandIn::RoomCreation;

TEST_F(ObjectRuntimeGameTest, AStandInKeptAsAValueOutlivesItsCode)
{
    const std::pair<const char*, StandIn> rows[] = {
        {"room creation code", StandIn::RoomCreation},
        {"layer script", StandIn::LayerScript},
        {"camera script", StandIn::CameraScript},
    };
    for (const auto& [name, which] : rows) {
        SCOPED_TRACE(name);
        Game game = InstalledGame(&g_obj, 320, 240);
        const int room = game.AddRoom("room_a");
        game.Place(room, g_obj, 30, 40);
        if (which == StandIn::RoomCreation)
            game.Room(room).creation_code = game.Code([](CInstance* self, CInstance*) { KeepSelf(self, "made"); });
        game.frame_limit = 6;
        g_stand_in = which;
        g_failures.clear();
        game.On(g_obj, EVENT_STEP, 0, game.Code([](CInstance*, CInstance*) {
            // The scripts' stand-ins, as the layer and camera code run them.
            if (g_frames == 1 && g_stand_in == StandIn::LayerScript) {
                KeepSelf(Layer_Placeholder(), "made");
                Layer_FreePlaceholder();
            }
            if (g_frames == 1 && g_stand_in == StandIn::CameraScript) {
                Camera_Manager().CreatePlaceholder();
                KeepSelf(Camera_Manager().placeholder, "made");
                Camera_Manager().DeletePlaceholder();
            }
            if (g_frames < 2) return;
            KXObjectBase* kept = Kept("made");
            Expect(kept != nullptr, "the global holds the stand-in");
            if (kept == nullptr) return;
            RValue* hp = kept->FindSlot("hp");
            Expect(hp != nullptr && hp->Kind() == VALUE_REAL && hp->val == 7, "its variables stay readable");
            Expect(Instance_Checked(Object_AsInstance(kept)) == nullptr, "the stand-in is no instance after its code");
            Abuse(kept, g_obj);
        }));
        ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
        for (const std::string& f : g_failures) ADD_FAILURE() << f;
        Runner_ResetInstalled();
        harness::ResetAll();
    }
}

// What code run on a stand-in can ask of its self that would move it in the
// room: a depth change, an object change, a deactivation, a layer. The
// stand-in is in no room, so none of it may reach the room's lists: they were
// queued and applied to the room's list (the stand-in linked into it, the
// list cut) and the room-creation stand-in was freed with its queued changes
// pointing at it; a layer write bound it to an element of the layer.
enum class Ask { Depth, Change, Deactivate, Layer };
constexpr int32_t kInstanceLayer = 7;
Ask g_ask = Ask::Depth;
int g_steps_seen = 0;

void AskOfSelf(CInstance* self)
{
    switch (g_ask) {
    case Ask::Depth: {
        RValue v = RValue_MakeReal(-50);
        Variable_SetValue(self, Variable_FindBuiltin("depth"), ARRAY_INDEX_NO_INDEX, &v);
        break;
    }
    case Ask::Change: CallRealAs(self, self, "instance_change", {double(g_obj), 0}); break;
    case Ask::Deactivate: CallRealAs(self, self, "instance_deactivate_object", {-1}); break;
    case Ask::Layer: {
        RValue v = RValue_MakeReal(kInstanceLayer);
        Variable_SetValue(self, Variable_FindBuiltin("layer"), ARRAY_INDEX_NO_INDEX, &v);
        break;
    }
    }
}

// Every instance element of the room's layers binds one of its listed
// instances or none (a stand-in bound to one was left there once freed).
bool LayersBindOnlyListedInstances(RunRoom* r)
{
    for (const CLayer* layer = static_cast<CRoom*>(r)->layers.first; layer != nullptr; layer = layer->next)
        for (const CLayerElement* e = layer->first; e != nullptr; e = e->next) {
            if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
            const CInstance* bound = static_cast<const CLayerInstanceElement*>(e)->instance;
            bool listed = bound == nullptr;
            for (const CInstance* i = r->instances.head; i != nullptr && !listed; i = i->next) listed = i == bound;
            if (!listed) return false;
        }
    return true;
}

TEST_F(ObjectRuntimeGameTest, CodeRunOnAStandInLeavesTheRoomsListsWhole)
{
    const std::pair<const char*, StandIn> stand_ins[] = {
        {"room creation code", StandIn::RoomCreation},
        {"layer script", StandIn::LayerScript},
        {"camera script", StandIn::CameraScript},
    };
    const std::pair<const char*, Ask> asks[] = {
        {"depth", Ask::Depth}, {"instance_change", Ask::Change}, {"deactivate self", Ask::Deactivate}, {"layer", Ask::Layer}};
    for (const bool layers : {false, true}) {
        for (const auto& [name, which] : stand_ins) {
            for (const auto& [ask_name, ask] : asks) {
                SCOPED_TRACE(std::string(name) + " x " + ask_name + (layers ? " (layers)" : ""));
                Game game = InstalledGame(&g_obj, 320, 240);
                const int room = game.AddRoom("room_a");
                const int32_t a = game.Place(room, g_obj, 30, 40);
                const int32_t b = game.Place(room, g_obj, 60, 40);
                if (layers) {
                    game.header.major = 2;
                    game.Room(room).format = 2;
                    RoomSpec::Layer l;
                    l.name = "Instances";
                    l.id = kInstanceLayer;
                    l.instances = {a, b};
                    game.Room(room).layers = {l};
                }
                if (which == StandIn::RoomCreation)
                    game.Room(room).creation_code = game.Code([](CInstance* self, CInstance*) { AskOfSelf(self); });
                game.frame_limit = 6;
                g_stand_in = which;
                g_ask = ask;
                g_steps_seen = 0;
                g_failures.clear();
                game.On(g_obj, EVENT_STEP, 0, game.Code([](CInstance*, CInstance*) {
                    ++g_steps_seen;
                    if (g_frames == 1 && g_stand_in == StandIn::LayerScript) AskOfSelf(Layer_Placeholder());
                    if (g_frames == 1 && g_stand_in == StandIn::CameraScript) {
                        Camera_Manager().CreatePlaceholder();
                        AskOfSelf(Camera_Manager().placeholder);
                    }
                    RunRoom* r = Run_State().room;
                    int n = 0;
                    for (CInstance* i = r->instances.head; i != nullptr; i = i->next) {
                        Expect(i->id != 0, "no stand-in in the room's list");
                        ++n;
                    }
                    Expect(n == 2 && r->instances.count == 2, "the room's list holds its two instances");
                    Expect(LayersBindOnlyListedInstances(r), "the layers bind only the room's instances");
                    if (g_frames == 3 && g_stand_in == StandIn::LayerScript) Layer_FreePlaceholder();
                    if (g_frames == 3 && g_stand_in == StandIn::CameraScript) Camera_Manager().DeletePlaceholder();
                }));
                ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
                EXPECT_GE(g_steps_seen, 2 * 5) << "both instances step every frame";
                for (const std::string& f : g_failures) ADD_FAILURE() << f;
                Runner_ResetInstalled();
                harness::ResetAll();
            }
        }
    }
}

// A game of the legacy sound system names its sounds in "resource" too, as
// it names its objects.
FrameHook g_resource_installed = nullptr;
double g_resource_sound = -1, g_resource_object = -1;

void SeeResourceThenEnd()
{
    if (g_resource_installed != nullptr) g_resource_installed();
    RValue resource = Member(GlobalObject_Get(), "resource");
    if (resource.Kind() == VALUE_OBJECT) {
        // An index, or -1 for a name the object does not hold.
        const RValue sound = Member(resource.pObj, "snd_blip"), object = Member(resource.pObj, "obj_still");
        g_resource_sound = sound.Kind() == VALUE_REAL ? sound.val : -1;
        g_resource_object = object.Kind() == VALUE_REAL ? object.val : -1;
    }
    Run_State().room_command = ROOM_COMMAND_END;
}

TEST(ObjectRuntimeResources, TheResourceObjectNamesTheLegacySounds)
{
    namespace fs = std::filesystem;
    harness::ResetAll();
    const fs::path dir = fs::temp_directory_path() / ("resource_sounds_" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        // 100 samples of 16-bit mono PCM at 22050 Hz.
        std::ofstream wav(dir / "blip.wav", std::ios::binary);
        auto word = [&](uint32_t v, int bytes) { wav.write(reinterpret_cast<const char*>(&v), bytes); };
        wav.write("RIFF", 4), word(36 + 200, 4), wav.write("WAVEfmt ", 8);
        word(16, 4), word(1, 2), word(1, 2), word(22050, 4), word(44100, 4), word(2, 2), word(16, 2);
        wav.write("data", 4), word(200, 4);
        for (int i = 0; i < 100; ++i) word(uint32_t(i * 300), 2);
    }
    const char* manifest = R"({
      "header": {"name": "resources", "room_order": [0], "info_flags": ["object_runtime"],
                 "window": {"width": 32, "height": 32}},
      "sounds": [{"name": "snd_blip", "file": "blip.wav"}],
      "objects": [{"name": "obj_still"}],
      "rooms": [{"name": "room_only", "instances": [{"object": "obj_still"}]}]
    })";
    const std::vector<uint8_t> bytes = BuildDataFile(manifest, dir.string());
    std::ofstream(dir / "resources.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    g_resource_sound = g_resource_object = -1;
    g_resource_installed = StartHeadless(dir / "resources.win", SeeResourceThenEnd);
    EXPECT_EQ(Runner_Main(), 0);
    EXPECT_EQ(g_resource_object, 0.0);
    EXPECT_EQ(g_resource_sound, 0.0) << "the legacy sound's index under its name";
    Runner_ResetInstalled();
    harness::ResetAll();
    fs::remove_all(dir);
}

}  // namespace
