// Room layers: list order and ids, layers read from a data file and copied
// into the running room, instances joining and leaving layers (creation on a
// layer, destruction, depth changes, deactivation) and instance_create_layer.
#include "game_harness.h"
#include "../support/counted_new.h"
#include "../support/cpu_reference.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <iterator>
#include <list>
#include <new>
#include <random>

#include "core/text/stream_console.h"
#include "core/values/rvalue.h"
#include "gfx/startup/startup.h"
#include "room/scene/layer.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "room/scene/layer_draw.h"
#include "room/scene/room.h"
#include "room/scene/room_draw.h"
#include "room/scene/room_table.h"
#include "runner/builtins/builtins_instance.h"
#include "runner/events/commands.h"
#include "runner/instances/event_type.h"
#include "runner/variables/variables_runner.h"

using namespace harness;

namespace {

// Gives the names in list order with a space between them, so one string comparison checks the
// order and the membership of the list together.
std::string LayerNames(const CRoom& room)
{
    std::string text;
    for (const CLayer* l = room.layers.first; l != nullptr; l = l->next) text += (text.empty() ? "" : " ") + l->name;
    return text;
}

std::string LayerIds(const CRoom& room)
{
    std::string text;
    for (const CLayer* l = room.layers.first; l != nullptr; l = l->next)
        text += (text.empty() ? "" : " ") + std::to_string(l->id);
    return text;
}

// One word per element: t<x> tile, s<name> sprite, i<id> instance, b background, m tilemap.
std::string Elements(const CLayer* layer)
{
    std::string text;
    for (const CLayerElement* e = layer->first; e != nullptr; e = e->next) {
        std::string word;
        switch (e->kind) {
        // The place is cut to a whole number, so tiles are told apart only by the integer part of
        // x.
        case LAYER_ELEMENT_TILE: word = "t" + std::to_string(int(static_cast<const CLayerTileElement*>(e)->x)); break;
        case LAYER_ELEMENT_SPRITE: word = "s" + e->name; break;
        case LAYER_ELEMENT_INSTANCE:
            word = "i" + std::to_string(static_cast<const CLayerInstanceElement*>(e)->instance_id);
            break;
        case LAYER_ELEMENT_BACKGROUND: word = "b"; break;
        case LAYER_ELEMENT_TILEMAP: word = "m"; break;
        default: word = "?";
        }
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// The room being run, a copy apart from the template that Room_Get returns. Layer changes made
// during a game have to be checked here.
CRoom* Current() { return static_cast<CRoom*>(Run_State().room); }

// A game of second-generation data whose one room has the layer "Instances"
// (id 7, depth 100) and a controller placed on it that runs `step` once.
struct LayeredGame {
    Game game;
    // The steps in the tests below name thing by the literal 1, so it must stay the second object
    // added.
    int controller = 0, thing = 0;
    int32_t placed = 0;
    // Set by the step itself, so Run can tell a game that ended properly from one that ended
    // before the checks were reached.
    bool ran = false;

    explicit LayeredGame(std::function<void(CInstance* self)> step)
    {
        game.header.major = 2;
        controller = game.AddObject("controller");
        thing = game.AddObject("thing");
        int room = game.AddRoom("room");
        game.Room(room).format = 2;
        placed = game.Place(room, controller, 0, 0);
        // The instance is placed in the room and its id is also listed in the layer's record; the
        // listing is what puts it on layer 7.
        game.Room(room).layers.push_back(InstanceLayer("Instances", 7, 100, {placed}));
        // The handler keeps a pointer to this object and a copy of step. A copied LayeredGame
        // would still call back into the first one, which is why copying is deleted.
        game.On(controller, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([this, step](CInstance* self, CInstance*) {
            ran = true;
            step(self);
            // Ending the game after the first step makes the step run once. A failed ASSERT inside
            // step returns only from step, so the game still ends.
            Command_EndGame();
        }));
    }
    LayeredGame(const LayeredGame&) = delete;

    // A fatal report stops the game with the runtime status.
    void Run(int status = 0)
    {
        EXPECT_EQ(game.Run(), status);
        EXPECT_TRUE(ran) << "the controller's step never ran";
    }
};

// Swaps the log console for one that keeps its text.
struct LayerLogCapture {
    TErrStreamConsole console;
    tagIConsole* saved = DebugConsole;
    // The console pointer is global, so the old one is put back in the destructor. Games whose log
    // is to be read must run while this object lives.
    LayerLogCapture() { DebugConsole = &console; }
    ~LayerLogCapture() { DebugConsole = saved; }
    std::string Text() const { return console.text != nullptr ? console.text : ""; }
};

RValue LayerReal(double d) { return RValue_MakeReal(d); }
// The value holds a string that has to be released. CreateLayer does that for its layer argument,
// so a value from here should be passed on once and not used again.
RValue TextLayer(const char* text)
{
    RValue v = RValue_MakeReal(0.0);
    RValue_SetString(&v, text);
    return v;
}

// Calls the built-in directly, with no self or other, in the argument order x, y, layer, object.
// The answer is the new instance's id, or -4 when none was made.
double CreateLayer(float x, float y, RValue layer, int32_t object)
{
    RValue args[4] = {LayerReal(x), LayerReal(y), layer, LayerReal(object)};
    RValue result = RValue_MakeReal(0.0);
    F_InstanceCreateLayer(&result, nullptr, nullptr, 4, args);
    // Only the layer argument can hold a string; the other three are plain numbers and need no
    // release.
    RValue_Free(&args[2]);
    return result.val;
}

}  // namespace

using LayerTest = GameTest;


TEST_F(LayerTest, LayersKeepDepthOrderAndNewIdsAreNeverReused)
{
    // Starts the id counter afresh, so that the ids expected below (a is 1, b is 2, c is 3, d is
    // 4) do not depend on tests that ran earlier.
    Layer_ResetState();
    CRoom room;
    CLayer* a = Layer_Create(&room, 50, "a");
    Layer_Create(&room, 50, "b");
    CLayer* c = Layer_Create(&room, 100, "c");
    CLayer* d = Layer_Create(&room, 0, "d");
    EXPECT_EQ(LayerNames(room), "d a b c") << "a new layer follows those of equal depth";
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(d->id, 4);

    Layer_SetDepth(&room, c, 50, false);
    EXPECT_EQ(LayerNames(room), "d c a b") << "moved up to 50: before the layers already there";
    Layer_SetDepth(&room, d, 50, false);
    EXPECT_EQ(LayerNames(room), "c a b d") << "moved down to 50: after them";
    EXPECT_EQ(room.layers.count, 4);

    // After the two moves the order is c a b d, so the layer behind a is b.
    EXPECT_EQ(Layer_GetByName(&room, "B"), a->next) << "names match without regard to case";
    CLayer* unnamed = Layer_CreateDynamic(&room, 7);
    EXPECT_EQ(Layer_GetByName(&room, ""), nullptr) << "unnamed layers never match";
    EXPECT_EQ(Layer_GetByID(&room, unnamed->id), unnamed);
    EXPECT_EQ(unnamed->id, 5);
    Layer_Destroy(&room, unnamed->id);
    EXPECT_EQ(Layer_GetByID(&room, 5), nullptr);
    // Id 5 went to the destroyed layer and is free again, yet the counter goes on to 6. A script
    // that kept the old id therefore cannot reach a new layer by it.
    EXPECT_EQ(Layer_Create(&room, 0, "e")->id, 6) << "ids are never reused";
}

TEST_F(LayerTest, RoomLayersComeFromTheDataFileAndRunningCopiesKeepFileOrder)
{
    Game game;
    game.header.major = 2;
    int obj = game.AddObject("obj");
    int r = game.AddRoom("room");
    RoomSpec& room = game.Room(r);
    room.format = 2;
    int32_t placed = game.Place(r, obj, 10, 20);

    RoomSpec::Layer assets;
    assets.name = "Assets";
    assets.id = 5;
    // Type 3 is a layer of tiles and sprites, and further down 1 is a background and 4 a tilemap.
    assets.type = 3;
    assets.depth = 50;
    assets.x = 3.0f;
    for (int32_t x : {1, 2}) {
        RoomSpec::Tile t;
        t.x = x;
        t.background = 4;
        // Alpha and colour share one word: 0x80 becomes the tile's alpha of 128 / 255, and
        // 0xFF0000 its blend.
        t.colour = 0x80FF0000;
        assets.tiles.push_back(t);
    }
    for (const char* name : {"C", "D"}) {
        RoomSpec::Layer::Sprite s;
        s.name = name;
        s.sprite = 2;
        assets.sprites.push_back(s);
    }
    RoomSpec::Layer back;
    back.name = "Back";
    back.id = 3;
    back.type = 1;
    back.depth = 1000;
    back.background.sprite = 9;
    back.background.stretch = true;
    back.background.colour = 0xFF00FF00;
    RoomSpec::Layer map;
    map.name = "Map";
    map.id = 2;
    map.type = 4;
    map.depth = 200;
    map.tile_set = 1;
    map.cells_wide = 2;
    map.cells_high = 1;
    map.cells = {11, 12};
    // The file order is deliberately not the depth order. The depths 100, 50, 1000 and 200 have to
    // come out as ids 5, 7, 2, 3.
    room.layers = {InstanceLayer("Instances", 7, 100, {placed}), assets, back, map};

    bool ran = false;
    // The checks run in the room start event, when the running copy of the room exists and its
    // instances have been bound to their layers.
    game.On(obj, EVENT_OTHER, OTHER_ROOM_START, game.Code([&](CInstance* self, CInstance*) {
        ran = true;
        CRoom* running = Current();
        EXPECT_EQ(LayerIds(*running), "5 7 2 3") << "ascending depth";
        EXPECT_EQ(self->layer_id, 7);
        EXPECT_TRUE(self->on_layer);
        EXPECT_EQ(self->depth, 100.0f) << "an instance takes its layer's depth";

        // The template holds the elements with the last one read in front, and copying turns them
        // round once more. Whoever changes the insertion end in one of the two steps must change
        // the other as well, or drawing order flips.
        EXPECT_EQ(Elements(Layer_GetByID(Room_Get(r), 5)), "sD sC t2 t1") << "the template lists them in reverse";
        CLayer* copied = Layer_GetByID(running, 5);
        EXPECT_EQ(Elements(copied), "t1 t2 sC sD") << "the running copy is back in file order";
        EXPECT_EQ(copied->x, 3.0f);
        const auto* tile = static_cast<const CLayerTileElement*>(copied->first);
        EXPECT_EQ(tile->sprite, 4);
        EXPECT_EQ(tile->blend, 0xFF0000u);
        EXPECT_NEAR(tile->alpha, 128.0 / 255.0, 1e-6);

        const auto* bg = static_cast<const CLayerBackgroundElement*>(Layer_GetByID(running, 3)->first);
        EXPECT_EQ(bg->name, "Back");
        EXPECT_EQ(bg->data.sprite, 9);
        EXPECT_TRUE(bg->data.stretch);
        EXPECT_EQ(bg->data.blend, 0x00FF00u);
        const auto* tiles = static_cast<const CLayerTilemapElement*>(Layer_GetByID(running, 2)->first);
        EXPECT_EQ(tiles->tile_set, 1);
        EXPECT_EQ(tiles->cells, (std::vector<uint32_t>{11, 12}));

        EXPECT_EQ(Layer_LargestIdRead(), 7);
        // The largest id among the records is 7, so the first id given at run time is 8 and cannot
        // meet one from the file.
        EXPECT_EQ(Layer_Create(running, 0, "new")->id, 8) << "run-time ids start above every id read";
        Command_EndGame();
    }));
    EXPECT_EQ(game.Run(), 0);
    EXPECT_TRUE(ran);
    // The text after << is evaluated only when the check fails, and then the list has a first
    // entry.
    EXPECT_TRUE(g_errors.empty()) << g_errors.front();
}

// A layer id at the end of int in the data file: the next layer's id wraps
// as the counter does. Instance depths past int (or NaN) put the instance on
// a layer at the depth the machine's conversion gives, the least int.
TEST_F(LayerTest, IdsAndDepthsAtTheEndsOfIntWrapOrConvertWithoutFault)
{
    Game game;
    game.header.major = 2;
    int obj = game.AddObject("obj");
    int r = game.AddRoom("room");
    game.Room(r).format = 2;
    int32_t placed = game.Place(r, obj, 10, 20);
    // The id counter continues from the largest id read, so this record leaves it at the very end
    // of int and the next layer gets INT32_MIN.
    game.Room(r).layers = {InstanceLayer("Instances", INT32_MAX, 100, {placed})};
    bool ran = false;
    game.On(obj, EVENT_OTHER, OTHER_ROOM_START, game.Code([&](CInstance* self, CInstance*) {
        ran = true;
        CRoom* running = Current();
        EXPECT_EQ(Layer_Create(running, 0, "next")->id, INT32_MIN);
        for (float depth : {1e10f, -1e10f, std::nanf("")}) {
            // Writing the field alone moves nothing. The depth_changed service has to be called
            // after it, and it reads the new depth from the instance.
            self->depth = depth;
            RunnerVariable_Services().depth_changed(self);
            const CLayer* layer = Layer_GetByID(running, self->layer_id);
            ASSERT_NE(layer, nullptr) << depth;
            EXPECT_EQ(layer->depth, INT32_MIN) << depth;
            // Creating an instance at a depth converts by the same rule as changing one, so even
            // 1e10, which is positive, ends at the least int.
            CInstance* made = Command_CreateInstanceDepth(obj, 0.0f, 0.0f, depth);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(Layer_GetByID(running, made->layer_id)->depth, INT32_MIN) << depth;
        }
        Command_EndGame();
    }));
    EXPECT_EQ(game.Run(), 0);
    EXPECT_TRUE(ran);
}

TEST_F(LayerTest, LayerRecordsOutsideTheRoomChunkRefuseTheFile)
{
    Game game;
    game.header.major = 2;
    int r = game.AddRoom("room");
    game.Room(r).format = 2;
    game.Room(r).layers.push_back(InstanceLayer("Instances", 7, 100, {1, 2}));
    // The configure step works on the finished bytes in g_file before the game reads them, which
    // lets the test damage one word of an otherwise good file.
    game.configure = [] {
        // The instance count of the only layer record (id 7, type 2, depth
        // 100 follow its name) made to run past the end of the file.
        size_t at = 0;
        // Looks at each aligned word for the run 7, 2, 100. The count lies 32 bytes, or eight
        // words, after the id, so a change to the record's layout needs a new offset here.
        for (size_t k = 0; k + 12 <= g_file.size(); k += 4) {
            int32_t words[3];
            std::memcpy(words, &g_file[k], sizeof words);
            if (words[0] == 7 && words[1] == 2 && words[2] == 100) at = k + 32;
        }
        // Zero can stand for "not found", since a match gives at least 32.
        ASSERT_NE(at, 0u);
        // This many four-byte ids would take just under 4 GiB, far beyond the end of the file.
        const int32_t huge = 0x3FFFFFFF;
        std::memcpy(&g_file[at], &huge, 4);
    };
    EXPECT_NE(game.Run(), 0) << "a bad layer record stops the start";
}

TEST_F(LayerTest, InstanceCreateLayerFindsLayersByNameOrIdAndAnswersNooneOtherwise)
{
    struct Case {
        const char* name;    // the layer by name, or null for `id`
        int32_t id;
        bool missing_object;
        bool created;
        const char* error;   // recorded runtime error, "" for none
        const char* log;     // text on the log console, "" for none
    };
    const Case cases[] = {
        {"Instances", 0, false, true, "", ""},
        {"iNSTANCES", 0, false, true, "", ""},
        {nullptr, 7, false, true, "", ""},
        {nullptr, 99, false, false, "", "Specified layer does not exist"},
        {"nope", 0, false, false, "FATAL instance_create_layer :: specified layer \"nope\" does not exist", ""},
        {"Instances", 0, true, false, "Creating instance for non-existing object: 55", ""},
    };
    for (const Case& c : cases) {
        // Labels failures with the case, since the same checks run for all six.
        SCOPED_TRACE(c.name != nullptr ? c.name : std::to_string(c.id));
        LayerLogCapture log;
        double answer = 0.0;
        int32_t layer_id = -2;
        float depth = 0.0f;
        std::vector<std::string> errors;
        LayeredGame g([&](CInstance*) {
            // Errors are cleared just before the call and copied just after it, so reports from
            // the start or end of the game do not count as the call's own.
            g_errors.clear();
            const int32_t object = c.missing_object ? 55 : 1;
            answer = CreateLayer(4.0f, 5.0f, c.name != nullptr ? TextLayer(c.name) : LayerReal(c.id), object);
            errors = g_errors;
            // An answer of -4 finds no instance, so for a failed call layer_id and depth keep
            // their starting values.
            if (CInstance* made = Instance_Find(int32_t(answer))) {
                layer_id = made->layer_id;
                depth = made->depth;
                EXPECT_EQ(made->x, 4.0f);
                EXPECT_EQ(Layer_GetInstanceLayerID(Current(), made->id), 7);
            }
        });
        const bool fatal = std::string(c.error).rfind("FATAL ", 0) == 0;
        // The expectation has to live across the run, but only for a fatal case; the optional
        // gives it that lifetime. The "FATAL " mark belongs to the recorded text and is cut from
        // the text expected here.
        std::optional<error_sink::ExpectFatal> expect;
        if (fatal) expect.emplace(c.error + std::strlen("FATAL "));
        g.Run(fatal ? ERROR_STATUS_RUNTIME : 0);
        if (c.created) {
            // Instance ids made at run time lie above 100000, which also sets them apart from the
            // negative answers.
            EXPECT_GT(answer, 100000.0);
            EXPECT_EQ(layer_id, 7);
            EXPECT_EQ(depth, 100.0f);
        } else {
            EXPECT_EQ(answer, -4.0) << "a failed instance_create_layer answers noone";
        }
        EXPECT_EQ(errors.empty() ? std::string() : errors.front(), c.error);
        // Compares two truth values, so a case fails both when the message is missing and when it
        // appears unasked.
        EXPECT_EQ(log.Text().find("Specified layer does not exist") != std::string::npos, *c.log != '\0');
    }
}

// Both calls name object 55, which does not exist. Scripts can tell the two functions apart by the
// answer, so -1 and -4 must not be unified.
TEST_F(LayerTest, InstanceCreateAnswersMinusOneWhereTheLayerFormAnswersNoone)
{
    double plain = 0.0, layered = 0.0;
    LayeredGame g([&](CInstance*) {
        plain = Instance_Create(0.0f, 0.0f, 55);
        layered = CreateLayer(0.0f, 0.0f, TextLayer("Instances"), 55);
    });
    g.Run();
    EXPECT_EQ(plain, -1.0);
    EXPECT_EQ(layered, -4.0);
}

TEST_F(LayerTest, DestroyedInstancesLeaveTheirLayersAndEmptyDynamicLayersGo)
{
    LayeredGame g([](CInstance*) {
        CRoom* room = Current();
        CLayer* named = Layer_GetByName(room, "Instances");
        // The controller already stands on this layer, so counts are compared with the value
        // before and not with zero.
        const int32_t before = named->element_count;
        CInstance* on_named = Instance_Find(int32_t(CreateLayer(0.0f, 0.0f, LayerReal(7), 1)));
        ASSERT_NE(on_named, nullptr);
        EXPECT_EQ(named->element_count, before + 1);
        // Placed by depth: a dynamic layer of its own.
        CInstance* by_depth = Command_CreateInstanceDepth(1, 0.0f, 0.0f, 33.0f);
        // The last argument limits the search to dynamic layers, the kind that creation by depth
        // makes.
        CLayer* dynamic = Layer_FindAtDepth(room, 33, true);
        ASSERT_NE(dynamic, nullptr);
        EXPECT_EQ(by_depth->layer_id, dynamic->id);
        const int32_t dynamic_id = dynamic->id;

        // The ids are taken before the instances are destroyed, because the pointers must not be
        // used once the removal pass has run.
        const int32_t a = on_named->id, b = by_depth->id;
        Command_DestroyInstance(on_named);
        Command_DestroyInstance(by_depth);
        EXPECT_EQ(Layer_GetInstanceLayerID(room, a), 7) << "destroyed instances stay until the removal pass";
        room->RemoveDestroyedInstances();
        EXPECT_EQ(Layer_GetInstanceLayerID(room, a), -1);
        EXPECT_EQ(Layer_GetInstanceLayerID(room, b), -1);
        EXPECT_EQ(named->element_count, before) << "the named layer stays";
        EXPECT_EQ(Layer_GetByID(room, dynamic_id), nullptr) << "an emptied dynamic layer goes";
        // The walk shows that no list still holds one of the removed instances.
        std::vector<CInstance*> visited;
        Layer_EventInstances(room, visited);
        EXPECT_EQ(visited.size(), 1u) << "only the controller is left to draw";
    });
    g.Run();
}

TEST_F(LayerTest, DepthChangesMoveInstancesToDynamicLayersAndMergeLoneOnes)
{
    LayeredGame g([](CInstance* controller) {
        CRoom* room = Current();
        const auto depth_changed = RunnerVariable_Services().depth_changed;
        ASSERT_NE(depth_changed, nullptr);
        CInstance* low = Command_CreateInstanceDepth(1, 0.0f, 0.0f, 10.0f);
        CInstance* high = Command_CreateInstanceDepth(1, 0.0f, 0.0f, 20.0f);
        // The layer ids are noted now because the merge destroys one of the two layers, after
        // which only its id can be asked for.
        const int32_t low_layer = low->layer_id, high_layer = high->layer_id;
        ASSERT_NE(low_layer, high_layer);

        // The layer at 10 is dynamic and holds low alone, so moving it to 20 meets another dynamic
        // layer at that depth and its element is handed over, behind high.
        low->depth = 20.0f;
        depth_changed(low);
        EXPECT_EQ(Layer_GetByID(room, low_layer), nullptr) << "a lone instance's layer merged away";
        EXPECT_EQ(low->layer_id, high_layer);
        EXPECT_EQ(Elements(Layer_GetByID(room, high_layer)),
                  "i" + std::to_string(high->id) + " i" + std::to_string(low->id))
            << "the merged elements follow the others";

        // Layers have whole depths: 60.5 becomes a layer at 60, and the instance's own depth is
        // set to 60 too, so the two agree afterwards.
        controller->depth = 60.5f;
        depth_changed(controller);
        CLayer* moved_to = Layer_GetByID(room, controller->layer_id);
        ASSERT_NE(moved_to, nullptr);
        EXPECT_TRUE(moved_to->dynamic);
        EXPECT_EQ(moved_to->depth, 60);
        EXPECT_EQ(controller->depth, 60.0f);
        // Only dynamic layers vanish when they empty. One from the room's data may be named by
        // scripts later and stays with no elements.
        EXPECT_NE(Layer_GetByName(room, "Instances"), nullptr) << "the named layer stays, even empty";
        EXPECT_EQ(Layer_GetByName(room, "Instances")->element_count, 0);
    });
    g.Run();
}

// The layer list as it was kept before it had an index: every lookup and
// every move walks the list. Random layer edits must leave the room's list
// and its depth lookups exactly as this walk does.
struct ReferenceLayers {
    struct Entry {
        int32_t id, depth;
        bool dynamic;
    };
    std::list<Entry> list;

    std::list<Entry>::iterator ById(int32_t id)
    {
        return std::find_if(list.begin(), list.end(), [id](const Entry& e) { return e.id == id; });
    }
    // Places an entry behind those of equal depth: into depths 0, 50, 100 a new 50 goes just
    // before the 100.
    void Insert(Entry e)
    {
        auto before = list.begin();
        while (before != list.end() && before->depth <= e.depth) ++before;
        list.insert(before, e);
    }
    // A move towards smaller depths lands before the layers already at that depth, a move towards
    // greater ones lands after them. An unknown id or an unchanged depth does nothing, so an equal
    // depth never reorders.
    void SetDepth(int32_t id, int32_t depth, bool allow_merge)
    {
        auto at = ById(id);
        if (at == list.end() || at->depth == depth) return;
        Entry e = *at;
        const int32_t old_depth = e.depth;
        e.depth = depth;
        if (depth < old_depth) {
            // Walks back over the entries at or beyond the new depth. With depths 0, 50, 50, 100
            // and the last moved to 50, it stops at the first 50 and the entry goes before it.
            auto q = at;
            while (q != list.begin() && std::prev(q)->depth >= depth) --q;
            if (q == at) {
                at->depth = depth;  // nothing shallower lies between: it stays
                return;
            }
            // Erasing first is sound because q is a different entry here, and a list keeps its
            // other iterators valid.
            list.erase(at);
            list.insert(q, e);
            return;
        }
        // Going deeper, entries up to and including the new depth are passed, and the first one
        // beyond it marks the place.
        for (auto q = std::next(at); q != list.end(); ++q) {
            if (q->depth > depth) {
                list.erase(at);
                list.insert(q, e);
                return;
            }
            // Two dynamic layers that meet become one: the moved entry disappears and the one
            // already there keeps its id. This happens only on a move to a greater depth; the
            // branch above ignores allow_merge.
            if (q->depth == depth && allow_merge && q->dynamic && e.dynamic) {
                list.erase(at);
                return;
            }
        }
        list.erase(at);
        list.push_back(e);
    }
    // Answers the first match from the front, so among equal depths the order of the list decides
    // which layer is found. -1 means none.
    int32_t FindAtDepth(int32_t depth, bool dynamic_only) const
    {
        for (const Entry& e : list)
            if (e.depth == depth && (!dynamic_only || e.dynamic)) return e.id;
        return -1;
    }
    std::string Ids() const
    {
        std::string text;
        for (const Entry& e : list) text += (text.empty() ? "" : " ") + std::to_string(e.id);
        return text;
    }
};

TEST_F(LayerTest, RandomLayerEditsKeepTheListOrderAndDepthLookupsOfAPlainWalk)
{
    Layer_ResetState();
    CRoom room, copy;
    ReferenceLayers reference;
    // The seed is fixed, so the step number in a failure message leads to the same edits again.
    std::mt19937 random(96);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    for (int step = 0; step < 6000; ++step) {
        // Few depths, so runs of equal depth and merges are common.
        const int32_t depth = pick(12) - 6;
        // Of ten values, 0 and 1 create a layer, 2 and 3 a dynamic one, 4 and 5 destroy, 6 to 8
        // move with merging allowed and 9 moves without it.
        const int op = pick(10);
        std::string what;
        if (op < 2) {
            const CLayer* l = Layer_Create(&room, depth, "n");
            // The id comes from the real layer, so the reference does not need to know how ids are
            // counted.
            reference.Insert({l->id, depth, false});
            what = "create";
        } else if (op < 4) {
            const CLayer* l = Layer_CreateDynamic(&room, depth);
            reference.Insert({l->id, depth, true});
            what = "create dynamic";
        } else if (!reference.list.empty()) {
            auto e = reference.list.begin();
            std::advance(e, pick(int(reference.list.size())));
            // The id is copied out because the entry may be erased, here or by a merge, before it
            // is last needed.
            const int32_t id = e->id;
            if (op < 6) {
                Layer_Destroy(&room, id);
                reference.list.erase(e);
                what = "destroy";
            } else {
                const bool merge = op < 9;
                Layer_SetDepth(&room, Layer_GetByID(&room, id), depth, merge);
                reference.SetDepth(id, depth, merge);
                what = merge ? "depth with merge" : "depth";
            }
        }
        ASSERT_EQ(LayerIds(room), reference.Ids()) << "step " << step << ": " << what;
        ASSERT_EQ(room.layers.count, int32_t(reference.list.size()));
        // Depths run from -6 to 5, so -7, 6 and 7 are always empty and check the answer for a
        // depth without layers.
        for (int32_t d = -7; d <= 7; ++d) {
            for (bool dynamic_only : {false, true}) {
                const CLayer* found = Layer_FindAtDepth(&room, d, dynamic_only);
                ASSERT_EQ(found != nullptr ? found->id : -1, reference.FindAtDepth(d, dynamic_only))
                    << "step " << step << ": depth " << d << (dynamic_only ? " dynamic" : "");
            }
        }
        if (step % 500 == 499) {
            // A copy keeps the order and is found the same way (its layers are not dynamic).
            Layer_CopyRoomLayers(&copy, &room);
            // The same copy is filled again every 500 steps, still holding the layers of the last
            // round and the one added after it. Equal ids show that copying replaces them.
            ASSERT_EQ(LayerIds(copy), reference.Ids());
            for (int32_t d = -7; d <= 7; ++d) {
                const CLayer* found = Layer_FindAtDepth(&copy, d, false);
                ASSERT_EQ(found != nullptr ? found->id : -1, reference.FindAtDepth(d, false));
                ASSERT_EQ(Layer_FindAtDepth(&copy, d, true), nullptr);
            }
            CLayer* created = Layer_Create(&copy, 3, "after copy");
            // The new layer must stand behind the copied ones at depth 3, so whatever follows it
            // is deeper. This fails if the copy's index was not built along with its list.
            EXPECT_EQ(created->next == nullptr || created->next->depth > 3, true);
        }
    }
    Layer_FreeAll(&room);
    EXPECT_EQ(Layer_FindAtDepth(&room, 0, false), nullptr);
    CLayer* again = Layer_CreateDynamic(&room, 0);
    EXPECT_EQ(Layer_FindAtDepth(&room, 0, true), again) << "a freed room's index starts empty";
}

// The depth-sorting idiom: every instance at a depth of its own, then all
// back at one depth. A walk of the layer list per change took seconds for
// 100,000 instances; CPU time of the changes alone is measured, against as
// many instances made at one depth and destroyed.
TEST_F(LayerTest, ManyInstancesGivenDistinctDepthsThenOneDepthTakeLogTimePerChange)
{
    LayeredGame g([](CInstance*) {
        CRoom* room = Current();
        const auto depth_changed = RunnerVariable_Services().depth_changed;
        ASSERT_NE(depth_changed, nullptr);
        // The seconds of spreading `count` instances over distinct depths and
        // of gathering them at one.
        auto spread_and_gathered = [&](int count) {
            std::vector<CInstance*> made;
            made.reserve(size_t(count));
            for (int k = 0; k < count; ++k) made.push_back(Command_CreateInstanceDepth(1, 0.0f, 0.0f, 0.0f));
            // At this point all the instances share one dynamic layer at depth 0, and it is part
            // of this count.
            const int32_t layers_before = room->layers.count;

            const double start = ThreadCpuSeconds();
            // Distinct depths in a scrambled order (7919 is prime to the count), as positions give them.
            for (int k = 0; k < count; ++k) {
                // 7919 shares no factor with the count, so each depth comes up once: k = 1 gives
                // -7919 and k = 13 gives 102947 % 100000, so -2947. Instance 0 stays at depth 0,
                // which is why count - 1 layers are added and not count.
                made[size_t(k)]->depth = float(-((int64_t(k) * 7919) % count));
                depth_changed(made[size_t(k)]);
            }
            const double spread = ThreadCpuSeconds();
            EXPECT_EQ(room->layers.count, layers_before + count - 1) << "a dynamic layer for each depth";
            // 5 is deeper than each depth in use, so these are the moves that may merge. The first
            // layer settles at 5 and the others join it one by one.
            for (CInstance* i : made) {
                i->depth = 5.0f;
                depth_changed(i);
            }
            // The clock is read before the checks, which walk all the elements and would otherwise
            // count as part of the gathering.
            const double gathered = ThreadCpuSeconds();
            EXPECT_EQ(room->layers.count, layers_before) << "the lone layers merged into one";
            const CLayer* at_five = Layer_FindAtDepth(room, 5, true);
            EXPECT_NE(at_five, nullptr);
            if (at_five != nullptr) {
                EXPECT_EQ(at_five->element_count, count);
                EXPECT_EQ(Elements(at_five).substr(0, Elements(at_five).find(' ')), "i" + std::to_string(made[0]->id))
                    << "merged in the order they arrived";
            }
            // Leaves the room as it was, so a repeated run starts from the same number of layers.
            for (CInstance* i : made) Command_DestroyInstance(i);
            room->RemoveDestroyedInstances();
            return std::pair<double, double>{spread - start, gathered - spread};
        };
        constexpr int kCount = 100000;
        // The yardstick scales with the speed of the machine: the least of three timings of making
        // and destroying as many instances at one depth, where no layer has to move.
        const double made = LeastCpuSeconds(3, [&] {
            return CpuSecondsOf([&] {
                std::vector<CInstance*> many;
                for (int k = 0; k < kCount; ++k) many.push_back(Command_CreateInstanceDepth(1, 0.0f, 0.0f, 0.0f));
                for (CInstance* i : many) Command_DestroyInstance(i);
                room->RemoveDestroyedInstances();
            });
        });
        // The list walk took minutes each way, thousands of times the measure.
        // Each way's least of up to three runs: a run the loaded machine
        // slowed does not count, and the walk is slow in every run.
        const double bound = 64 * made + kCpuNoiseSeconds;
        // Starting at 1e30 makes the first run certain. Later runs happen only while one way is
        // still over the bound, and the least time is kept for each way separately, even if they
        // come from different runs.
        std::pair<double, double> changed{1e30, 1e30};
        for (int run = 0; run < 3 && (changed.first >= bound || changed.second >= bound); ++run) {
            const std::pair<double, double> again = spread_and_gathered(kCount);
            changed = {std::min(changed.first, again.first), std::min(changed.second, again.second)};
        }
        std::printf("distinct depths %.3f s, one depth %.3f s CPU (as many made and destroyed: %.3f s)\n", changed.first,
                    changed.second, made);
        EXPECT_LT(changed.first, bound) << "distinct depths";
        EXPECT_LT(changed.second, bound) << "one depth";
    });
    g.Run();
}

TEST_F(LayerTest, DeactivatedInstancesGoToTheBackOfTheirLayerAndOutOfTheDrawWalk)
{
    LayeredGame g([](CInstance* controller) {
        CRoom* room = Current();
        CInstance* other = Instance_Find(int32_t(CreateLayer(0.0f, 0.0f, TextLayer("Instances"), 1)));
        ASSERT_NE(other, nullptr);
        CLayer* layer = Layer_GetByID(room, 7);
        const std::string c = "i" + std::to_string(controller->id), o = "i" + std::to_string(other->id);
        EXPECT_EQ(Elements(layer), o + " " + c) << "new elements go to the front";

        other->SetDeactivated(true);
        // The change in the list is checked after the activation pass, which has to follow
        // SetDeactivated. Moving elements at once could disturb a walk over the same list.
        room->ApplyActivation();
        EXPECT_EQ(Elements(layer), c + " " + o);
        std::vector<CInstance*> visited;
        Layer_EventInstances(room, visited);
        EXPECT_EQ(visited, std::vector<CInstance*>{controller});

        other->SetDeactivated(false);
        room->ApplyActivation();
        // A reactivated instance returns to the front like a new one, and does not go back to a
        // remembered place.
        EXPECT_EQ(Elements(layer), o + " " + c);
        Layer_EventInstances(room, visited);
        // The vector still held the controller from the walk before. Two entries and not three
        // show that the walk clears it first.
        EXPECT_EQ(visited.size(), 2u);
    });
    g.Run();
}

TEST_F(LayerTest, DrawEventsRunThroughVisibleLayersFromTheDeepest)
{
    Game game;
    game.header.major = 2;
    int obj = game.AddObject("obj");
    game.On(obj, EVENT_DRAW, 0, game.Logger("draw"));
    int r = game.AddRoom("room");
    game.Room(r).format = 2;
    const int32_t near_one = game.Place(r, obj);
    const int32_t far_one = game.Place(r, obj);
    const int32_t hidden_one = game.Place(r, obj);
    // At depth 500 this layer would be drawn first of all, so a missed visibility check would show
    // at the head of the log.
    RoomSpec::Layer hidden = InstanceLayer("Hidden", 3, 500, {hidden_one});
    hidden.visible = false;
    game.Room(r).layers = {InstanceLayer("Near", 1, 10, {near_one}), InstanceLayer("Far", 2, 100, {far_one}), hidden};
    // A single frame, so each drawn instance logs one line.
    game.frame_limit = 1;
    // The fake backend has to be chosen before the device is created, and the room drawing hooks
    // are installed once there is a device to draw on.
    game.configure = [] {
        Graphics_ResetAll();
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        std::string error;
        ASSERT_TRUE(GR_D3D_Init(nullptr, 640, 480, 0, &error)) << error;
        RoomDraw_InstallHooks();
    };
    EXPECT_EQ(game.Run(), 0);
    Graphics_ResetAll();
    const std::vector<std::string> expected = {"draw:obj:" + std::to_string(far_one),
                                               "draw:obj:" + std::to_string(near_one)};
    EXPECT_EQ(g_log, expected) << "the far layer first; an invisible layer's instances are not drawn";
}

TEST_F(LayerTest, AfterWarmUpElementsLayersAndInstanceBindingsReuseTheirRecords)
{
    LayeredGame g([](CInstance*) {
        CRoom* room = Current();
        CLayer* named = Layer_GetByName(room, "Instances");
        // Instances on dynamic layers of their own and on the named layer,
        // tiles and sprites on the named layer, then all of them gone again.
        auto round = [&] {
            std::vector<CInstance*> made;
            // The depths repeat after 40, so 300 instances share 40 dynamic layers, and creating
            // and removing layers is exercised along with the elements.
            for (int k = 0; k < 300; ++k) made.push_back(Command_CreateInstanceDepth(1, 0.0f, 0.0f, float(k % 40)));
            for (int k = 0; k < 300; ++k) made.push_back(Instance_Find(int32_t(CreateLayer(0.0f, 0.0f, LayerReal(7), 1))));
            std::vector<int32_t> elements;
            for (int k = 0; k < 3000; ++k) {
                // The casts give both branches the common base type that the conditional operator
                // needs. One in three elements is a sprite, so both kinds are pooled.
                CLayerElement* e = k % 3 == 0 ? static_cast<CLayerElement*>(Layer_NewSpriteElement())
                                              : static_cast<CLayerElement*>(Layer_NewTileElement());
                elements.push_back(Layer_AddElement(room, named, e, true));
            }
            for (int32_t id : elements) Layer_DestroyElement(room, id, true, false);
            for (CInstance* i : made) Command_DestroyInstance(i);
            room->RemoveDestroyedInstances();
        };
        // The first round fills the pools. The count of records taken after it is the most the
        // later rounds may need, as they hold the same numbers at once.
        round();
        const int64_t made = Layer_PoolRecordsMade();
        const std::string layers = LayerIds(*room);
        for (int k = 0; k < 3; ++k) round();
        EXPECT_EQ(Layer_PoolRecordsMade(), made);
        EXPECT_EQ(LayerIds(*room), layers) << "every dynamic layer went with its instances";

        // Elements made and removed, instances moved between layers: no heap at all.
        std::vector<CInstance*> kept;
        for (int k = 0; k < 200; ++k) kept.push_back(Command_CreateInstanceDepth(1, 0.0f, 0.0f, 5.0f));
        CLayer* other = Layer_Create(room, -50, "other");
        // Sized before the counting starts, so that the vector's own memory does not show up as a
        // heap call.
        std::vector<int32_t> elements(3000);
        const long before = CountedNew_Calls();
        for (int pass = 0; pass < 3; ++pass) {
            for (int k = 0; k < 3000; ++k) elements[size_t(k)] = Layer_AddElement(room, named, Layer_NewTileElement(), true);
            for (int32_t id : elements) Layer_DestroyElement(room, id, true, false);
            for (CInstance* i : kept) {
                Layer_RemoveInstance(room, i);
                // Alternates the target, other, named, other, so each pass really moves the
                // instances from one layer to another.
                Layer_AddInstanceElement(room, pass % 2 == 0 ? other : named, i);
            }
        }
        // Read before the clean-up below, so only adding, destroying and moving are measured.
        EXPECT_EQ(CountedNew_Calls() - before, 0);
        for (CInstance* i : kept) Command_DestroyInstance(i);
        room->RemoveDestroyedInstances();
        EXPECT_EQ(named->element_count, 1) << "only the controller is left";
    });
    g.Run();
}
