// The collector in whole games: what instances (live, deactivated, in a
// persistent room that was left) and data structures hold survives the
// collection at the start of every step, and is freed once let go.
#include "game_harness.h"

#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "data/ds/ds_tables.h"
#include "lang/gc/gc.h"
#include "lang/calls/object_runtime.h"
#include "lang/objects/script_object.h"
#include "room/camera.h"
#include "room/layer_draw.h"
#include "room/room.h"
#include "runner/loop/collector_roots.h"
#include "runner/events/commands.h"
#include "runner/events/event_type.h"
#include "runner/instances/instance_activation.h"
#include "runner/loop/run_room.h"
#include "script/code/script_object.h"

using namespace harness;

namespace {

// Hold and Release share this slot number, so a release overwrites the very reference that the
// hold made.
constexpr int kSlot = 7;
// Counts the control object's steps over the whole game. It is a global, not an instance variable,
// so the count goes on when another room's control instance takes over.
int g_step = 0;
// Objects in the order NewObject made them, which is also the column order of each row in g_alive.
// The pointers here are no root source, so listing an object does not keep it alive.
std::vector<KXObjectBase*> g_objects;
// Per step, whether each object of g_objects is still registered.
std::vector<std::vector<bool>> g_alive;

// The caller must put the result somewhere the collector marks before the next step begins. An
// object left unheld is expected to be gone by step 2.
KXObjectBase* NewObject()
{
    KXObjectBase* object = KXObjectBase::Allocate(1, VALUE_UNSET, false);
    g_objects.push_back(object);
    return object;
}

// The pointer and the kind must both be set: the kind is what makes the value count as an object
// reference.
RValue ObjectValue(KXObjectBase* object)
{
    RValue value = RValue_MakeUndefined();
    value.pObj = object;
    value.kind = VALUE_OBJECT;
    return value;
}

// Appends one row with a column for each object made so far. An object counts as registered while
// its tableIndex is 0 or more.
void RecordAlive()
{
    std::vector<bool> alive;
    for (const KXObjectBase* object : g_objects) alive.push_back(object->tableIndex >= 0);
    g_alive.push_back(alive);
}

// Searches the live list, then the deactivated one, and returns the first instance of that object,
// or null. The second list matters because the sleeper must still be found for its release after
// it was deactivated.
CInstance* FindIn(const RunRoom* room, int32_t object_index)
{
    if (room == nullptr) return nullptr;
    for (const RoomInstanceList* list : {&room->instances, &room->deactivated})
        for (CInstance* i = list->head; i != nullptr; i = i->next)
            if (i->object_index == object_index) return i;
    return nullptr;
}

// One step of the control object: the first sets up, every later one records
// what is alive, the release step then lets go and the one after ends the game.
void ControlStep(CInstance* self, int release_step, void (*setup)(CInstance* self), void (*release)())
{
    // With release_step 4, step 1 sets up and steps 2 to 5 each record, which gives four rows: row
    // 0 is step 2 and row 3 is step 5.
    const int step = ++g_step;
    if (step == 1) {
        setup(self);
        return;
    }
    // Recording comes before the release, so the release step's own row still shows the objects
    // alive. Their loss appears one row later, after the collection that opens the next step.
    RecordAlive();
    if (step == release_step) release();
    if (step == release_step + 1) Command_EndGame();
}

void Hold(CInstance* instance, KXObjectBase* object) { *instance->GetSlot(kSlot) = ObjectValue(object); }
// Writing a number over the slot drops the reference; the instance itself stays.
void Release(CInstance* instance) { *instance->GetSlot(kSlot) = RValue_MakeReal(0.0); }

class CollectorRootsTest : public GameTest {
protected:
    void SetUp() override
    {
        // These globals outlive a test, and leftover rows or objects would shift the indices that
        // the next test checks.
        g_step = 0;
        g_objects.clear();
        g_alive.clear();
        DS_Reset();
    }
    void TearDown() override
    {
        // The base class tears down first, then the state added here goes. Root sources are
        // cleared because Configure adds them for each game and they would otherwise pile up from
        // test to test.
        GameTest::TearDown();
        DS_Reset();
        GC_ClearRootSources();
        ScriptObjects_Reset();
        ObjectRuntime_SetOn(false);
    }
    // The runtime on and the roots as the products' start-up registers them.
    static void Configure()
    {
        ObjectRuntime_SetOn(true);
        GC_AddRootSource(Run_MarkCollectorRoots, nullptr);
        GC_AddRootSource(Room_MarkSavedStates, nullptr);
        GC_AddRootSource(DS_MarkCollectorRoots, nullptr);
        GC_AddRootSource(Room_MarkPlaceholders, nullptr);
    }
};

}  // namespace

TEST_F(CollectorRootsTest, ObjectsHeldByLiveAndDeactivatedInstancesSurviveUntilReleased)
{
    Game game;
    game.configure = Configure;
    // ControlStep takes plain function pointers, so its lambdas cannot capture; static locals are
    // how they reach the object indices.
    static int holder, sleeper;
    holder = game.AddObject("holder");
    sleeper = game.AddObject("sleeper");
    int control = game.AddObject("control");
    game.On(control, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance* self, CInstance*) {
        ControlStep(
            self, 4,
            [](CInstance* self) {
                // The columns follow these calls: 0 is the holder's object, 1 the sleeper's, 2 the
                // one held by nothing.
                Hold(FindIn(Run_State().room, holder), NewObject());
                Hold(FindIn(Run_State().room, sleeper), NewObject());
                NewObject();  // held by nothing
                // From here on the sleeper's object is held only through a deactivated instance.
                Instance_DeactivateObject(self, self, sleeper);
            },
            [] {
                Release(FindIn(Run_State().room, holder));
                Release(FindIn(Run_State().room, sleeper));
            });
    }));
    int only = game.AddRoom("only");
    game.Place(only, holder);
    game.Place(only, sleeper);
    game.Place(only, control);
    EXPECT_EQ(game.Run(), 0);

    ASSERT_EQ(g_alive.size(), 4u);
    // Rows 0 to 2 are steps 2 to 4. The unheld object is missing from the first of them, which
    // shows that a collection really ran while the other two survived it.
    for (size_t step = 0; step < 3; ++step)
        EXPECT_EQ(g_alive[step], (std::vector<bool>{true, true, false})) << "step " << step + 2;
    EXPECT_EQ(g_alive[3], (std::vector<bool>{false, false, false}));
}

TEST_F(CollectorRootsTest, APersistentRoomThatWasLeftKeepsWhatItsInstancesHold)
{
    Game game;
    game.configure = Configure;
    static int holder;
    holder = game.AddObject("holder");
    int control = game.AddObject("control");
    game.On(control, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance* self, CInstance*) {
        ControlStep(
            self, 4,
            [](CInstance*) {
                Hold(FindIn(Run_State().room, holder), NewObject());
                // Step 1 ends in the first room, so every row of g_alive is recorded from the
                // second one, while the holder exists only in the saved state.
                Command_GotoRoom(1);
            },
            [] { Release(FindIn(Room_SavedState(0), holder)); });
    }));
    // The order of the AddRoom calls matters: this room must be index 0 for Room_SavedState(0),
    // and the next one index 1 for Command_GotoRoom(1).
    int kept = game.AddRoom("kept");
    game.Room(kept).persistent = true;
    int other = game.AddRoom("other");
    game.Place(kept, holder);
    game.Place(kept, control);
    // Without a control instance here nothing would count steps, release the object or end the
    // game after the room change.
    game.Place(other, control);
    EXPECT_EQ(game.Run(), 0);

    ASSERT_EQ(g_alive.size(), 4u);
    EXPECT_EQ(g_alive[0], std::vector<bool>{true});
    EXPECT_EQ(g_alive[1], std::vector<bool>{true});
    EXPECT_EQ(g_alive[2], std::vector<bool>{true});
    EXPECT_EQ(g_alive[3], std::vector<bool>{false});
}

TEST_F(CollectorRootsTest, TheLayerAndCameraScriptPlaceholdersKeepWhatTheyHold)
{
    Game game;
    game.header.major = 2;  // layers and cameras
    game.configure = Configure;
    int control = game.AddObject("control");
    game.On(control, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance* self, CInstance*) {
        ControlStep(
            self, 4,
            [](CInstance*) {
                ASSERT_NE(Camera_Manager().placeholder, nullptr);
                Hold(Layer_Placeholder(), NewObject());
                Hold(Camera_Manager().placeholder, NewObject());
            },
            [] {
                Release(Layer_Placeholder());
                Release(Camera_Manager().placeholder);
            });
    }));
    int only = game.AddRoom("only");
    game.Room(only).format = 2;
    game.Place(only, control);
    EXPECT_EQ(game.Run(), 0);

    ASSERT_EQ(g_alive.size(), 4u);
    // Column 0 is the layer placeholder's object and column 1 the camera placeholder's. Both must
    // last through step 4, where the release happens.
    for (size_t step = 0; step < 3; ++step)
        EXPECT_EQ(g_alive[step], (std::vector<bool>{true, true})) << "step " << step + 2;
    EXPECT_EQ(g_alive[3], (std::vector<bool>{false, false}));
}

TEST_F(CollectorRootsTest, ObjectsHeldByEveryKindOfDataStructureSurviveUntilTheStructureGoes)
{
    Game game;
    game.configure = Configure;
    static DsIndex map, list, stack, queue, grid, priority;
    int control = game.AddObject("control");
    game.On(control, EVENT_STEP, EVENT_STEP_NORMAL, game.Code([](CInstance* self, CInstance*) {
        ControlStep(
            self, 3,
            [](CInstance*) {
                map = DS_Map_CreateNew(8);
                list = DS_List_CreateNew();
                stack = DS_Stack_Create();
                queue = DS_Queue_CreateNew();
                grid = DS_Grid_Create(2, 2);
                priority = DS_Priority_CreateNew();
                const RValue key = RValue_MakeReal(1.0);
                RValue value = ObjectValue(NewObject());
                DS_Map_Get(map)->Add(&key, &value);
                // This entry's value is a plain number, so the object can be reached only through
                // the key. Marking map values alone would lose it.
                const RValue map_key = ObjectValue(NewObject());  // an object as a key
                DS_Map_Get(map)->Add(&map_key, &key);
                value = ObjectValue(NewObject());
                DS_List_Get(list)->Add(&value);
                value = ObjectValue(NewObject());
                DS_Stack_Get(stack)->Push(&value);
                value = ObjectValue(NewObject());
                DS_Queue_Get(queue)->Enqueue(&value);
                value = ObjectValue(NewObject());
                // In a 2 by 2 grid this is the far corner, so marking has to go beyond the first
                // cell.
                DS_Grid_Get(grid)->SetCell(1, 1, &value);
                value = ObjectValue(NewObject());
                DS_Priority_Get(priority)->Add(&value, &key);
            },
            [] {
                // Nothing is overwritten here: the structures go as a whole, and with them the
                // last references to what they held.
                DS_Map_DestroyIndex(map);
                DS_List_DestroyIndex(list);
                DS_Stack_DestroyIndex(stack);
                DS_Queue_DestroyIndex(queue);
                DS_Grid_DestroyIndex(grid);
                DS_Priority_DestroyIndex(priority);
            });
    }));
    int only = game.AddRoom("only");
    game.Place(only, control);
    EXPECT_EQ(game.Run(), 0);

    // Release step 3 gives rows for steps 2, 3 and 4. Each has seven columns: map value, map key,
    // list, stack, queue, grid and priority queue.
    ASSERT_EQ(g_alive.size(), 3u);
    EXPECT_EQ(g_alive[0], std::vector<bool>(7, true));
    EXPECT_EQ(g_alive[1], std::vector<bool>(7, true));
    EXPECT_EQ(g_alive[2], std::vector<bool>(7, false));
}
