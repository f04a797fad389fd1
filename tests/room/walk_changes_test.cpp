// Every walk that runs game code between its steps, against every change an
// event can make to the list it walks: the frame ends, no instance runs twice
// in one pass, and every instance the change leaves in place runs once.
#include "game_harness.h"

#include "../support/box_sprite.h"
#include "../support/builtin_call.h"

#include <map>
#include <set>

#include "gfx/device/graphics_device.h"
#include "gfx/frame/frame.h"
#include "gfx/startup/startup.h"
#include "room/builtins/builtins_layer.h"
#include "room/scene/layer.h"
#include "room/scene/room.h"
#include "room/scene/room_draw.h"
#include "runner/builtins/builtins_instance.h"
#include "runner/collision/collision_pass.h"
#include "runner/events/with_iteration.h"
#include "runner/instances/event_type.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/variables.h"

using namespace harness;

namespace {

enum class Change { None, Add, Remove, ReAdd, Depth, LayerDepth, LayerMove, Destroy, InstanceChange };
const char* Name(Change c)
{
    switch (c) {
    case Change::None: return "nothing";
    case Change::Add: return "add";
    case Change::Remove: return "remove";
    case Change::ReAdd: return "re-add";
    case Change::Depth: return "depth change";
    case Change::LayerDepth: return "layer depth";
    case Change::LayerMove: return "layer move";
    case Change::Destroy: return "destroy";
    case Change::InstanceChange: return "instance_change";
    }
    return "?";
}
bool NeedsLayers(Change c) { return c == Change::ReAdd || c == Change::LayerDepth || c == Change::LayerMove; }
// Changes after which an instance may rightly miss the rest of the pass.
bool MayLoseOne(Change c) { return c == Change::Remove || c == Change::Destroy || c == Change::InstanceChange; }

// How the walk reaches the instances: the runner's own pass over the event
// (type, number) of obj and other; a with-block over obj or over all in the
// step (type, number) of a controller placed before them; or the collision
// pass in either mode, with a wall under each placed instance and the event
// the collision of obj and other with the wall.
enum class Via { Pass, WithObject, WithAll, CollisionPairs, CollisionTree };
bool Collides(Via v) { return v == Via::CollisionPairs || v == Via::CollisionTree; }
bool Withs(Via v) { return v == Via::WithObject || v == Via::WithAll; }

struct Walk {
    const char* name;
    int32_t type, number;
    bool layers;
    Via via = Via::Pass;
};
const Walk kWalks[] = {
    {"draw, layers", EVENT_DRAW, 0, true},
    {"draw, no layers", EVENT_DRAW, 0, false},
    {"draw begin, layers", EVENT_DRAW, 72, true},
    {"draw begin, no layers", EVENT_DRAW, 72, false},
    {"step, layers", EVENT_STEP, EVENT_STEP_NORMAL, true},
    {"step, no layers", EVENT_STEP, EVENT_STEP_NORMAL, false},
    {"alarm, no layers", EVENT_ALARM, 0, false},
    {"alarm, layers", EVENT_ALARM, 0, true},
    {"begin step, layers", EVENT_STEP, EVENT_STEP_BEGIN, true},
    {"begin step, no layers", EVENT_STEP, EVENT_STEP_BEGIN, false},
    {"end step, layers", EVENT_STEP, EVENT_STEP_END, true},
    {"end step, no layers", EVENT_STEP, EVENT_STEP_END, false},
    // Without a sprite every image advance ends the animation: once a frame.
    {"animation end, layers", EVENT_OTHER, OTHER_ANIMATION_END, true},
    {"animation end, no layers", EVENT_OTHER, OTHER_ANIMATION_END, false},
    {"with obj, layers", EVENT_STEP, EVENT_STEP_NORMAL, true, Via::WithObject},
    {"with obj, no layers", EVENT_STEP, EVENT_STEP_NORMAL, false, Via::WithObject},
    {"with all, layers", EVENT_STEP, EVENT_STEP_NORMAL, true, Via::WithAll},
    {"with all, no layers", EVENT_STEP, EVENT_STEP_NORMAL, false, Via::WithAll},
    {"collision pairs, layers", EVENT_COLLISION, -1, true, Via::CollisionPairs},
    {"collision pairs, no layers", EVENT_COLLISION, -1, false, Via::CollisionPairs},
    {"collision tree, layers", EVENT_COLLISION, -1, true, Via::CollisionTree},
    {"collision tree, no layers", EVENT_COLLISION, -1, false, Via::CollisionTree},
};

constexpr int kFrames = 3;
constexpr int kPlaced = 3;
// Placed instances stand this far apart: each overlaps its own wall only.
constexpr int32_t kApart = 100;
constexpr int32_t kBoxSprite = 0;
// Past this many events in one frame the walk is taken to revisit without
// end: the changes stop, so the frame can end and the test report it.
constexpr int kRunaway = 200;

Change g_change = Change::None;
int g_object = 0, g_other_object = 0;
int32_t g_with_target = 0;
std::map<int, std::map<int32_t, int>> g_runs;  // frame -> instance id -> runs
int g_events_this_frame = 0, g_frame_seen = -1;
bool g_runaway = false;
std::set<int32_t> g_outsiders;  // ids of instances not on the room's list that ran the event

CRoom* Current() { return static_cast<CRoom*>(Run_State().room); }

bool InRoom(const CInstance* instance)
{
    for (const CInstance* i = Current() != nullptr ? Current()->instances.head : nullptr; i != nullptr; i = i->next)
        if (i == instance) return true;
    return false;
}

void Event(CInstance* self, CInstance*)
{
    if (g_frame_seen != g_frames) {
        g_frame_seen = g_frames;
        g_events_this_frame = 0;
    }
    ++g_runs[g_frames][self->id];
    if (!InRoom(self)) g_outsiders.insert(self->id);
    if (++g_events_this_frame > kRunaway) {
        g_runaway = true;
        return;
    }
    if (self->object_index == g_other_object) return;  // a changed instance changes nothing more
    switch (g_change) {
    case Change::None: break;
    case Change::Add: CallRealAs(self, self, "instance_create_depth", {self->x, self->y, self->depth, double(self->object_index)}); break;
    case Change::Remove: CallRealAs(self, self, "instance_destroy", {double(self->id + 1)}); break;
    case Change::ReAdd: CallRealAs(self, self, "layer_add_instance", {double(self->layer_id), double(self->id)}); break;
    case Change::Depth: {
        // Deeper for some, shallower for others: either way the list re-sorts.
        RValue v = RValue_MakeReal(self->depth + ((self->id & 1) != 0 ? 1 : -1));
        Variable_SetValue(self, Variable_FindBuiltin("depth"), ARRAY_INDEX_NO_INDEX, &v);
        break;
    }
    case Change::LayerDepth: CallRealAs(self, self, "layer_depth", {double(self->layer_id), self->depth + 50}); break;
    case Change::LayerMove: {
        // To the other layer: the one it is not on.
        CLayer* layer = Layer_GetByID(Current(), self->layer_id);
        CLayer* other = layer != nullptr ? (layer->next != nullptr ? layer->next : layer->prev) : nullptr;
        if (other != nullptr) CallRealAs(self, self, "layer_add_instance", {double(other->id), double(self->id)});
        break;
    }
    case Change::Destroy: CallRealAs(self, self, "instance_destroy", {}); break;
    case Change::InstanceChange: CallRealAs(self, self, "instance_change", {double(g_other_object), 0}); break;
    }
}

// The controller's step: with (target) over the row's event; with (all)
// meets the controller and the walls too, which the event leaves alone.
void WithBlock(CInstance* self, CInstance* other)
{
    WithIterator it;
    if (VM_WithBegin(&it, &self, &other, g_with_target) > 0) {
        do {
            if (self->object_index == g_object || self->object_index == g_other_object) Event(self, other);
        } while (VM_WithNext(&it, &self));
    }
    VM_WithEnd(&it, &self, &other);
}

}  // namespace

using WalkChanges = GameTest;

TEST_F(WalkChanges, EachWalkAgainstEachChangeEndsItsFrameAndRunsEveryInstanceOnce)
{
    const Change changes[] = {Change::None,  Change::Add,       Change::Remove,  Change::ReAdd,         Change::Depth,
                              Change::LayerDepth, Change::LayerMove, Change::Destroy, Change::InstanceChange};
    for (const Walk& walk : kWalks) {
        for (Change change : changes) {
            if (NeedsLayers(change) && !walk.layers) continue;
            const std::string what = std::string(walk.name) + " x " + Name(change);
            ResetAll();
            g_change = change;
            g_runs.clear();
            g_frame_seen = -1;
            g_runaway = false;
            g_outsiders.clear();
            Game game;
            if (walk.layers) game.header.major = 2;
            if (walk.via == Via::CollisionTree) game.options.flags |= 1u << option_bit::kFastCollision;
            int obj = game.AddObject("obj");
            g_object = obj;
            g_other_object = game.AddObject("other");
            int r = game.AddRoom("room");
            // Placed before obj's instances, so that removing the next id never reaches them.
            std::vector<int32_t> extras;
            if (Withs(walk.via)) {
                int controller = game.AddObject("controller");
                g_with_target = walk.via == Via::WithAll ? -3 : obj;
                game.On(controller, walk.type, walk.number, game.Code(WithBlock));
                extras.push_back(game.Place(r, controller));
            } else if (Collides(walk.via)) {
                // One wall under each placed instance: one collision each a pass, also
                // for an instance changed to other.
                int wall = game.AddObject("wall");
                for (int o : {obj, g_other_object, wall}) game.Object(o).sprite = kBoxSprite;
                for (int o : {obj, g_other_object}) game.On(o, walk.type, wall, game.Code(Event));
                for (int k = 0; k < kPlaced; ++k) extras.push_back(game.Place(r, wall, kApart * k, 8));
            } else {
                for (int o : {obj, g_other_object}) game.On(o, walk.type, walk.number, game.Code(Event));
            }
            if (walk.type == EVENT_ALARM)
                for (int o : {obj, g_other_object})
                    game.On(o, EVENT_STEP, EVENT_STEP_BEGIN, game.Code([](CInstance* self, CInstance*) {
                                if (self->GetAlarm(0) <= 0) self->SetAlarm(0, 1);
                            }));
            std::vector<int32_t> ids;
            for (int k = 0; k < kPlaced; ++k) ids.push_back(game.Place(r, obj, Collides(walk.via) ? kApart * k : 8 * k, 8));
            if (walk.layers) {
                std::vector<int32_t> far = {ids[2]};
                far.insert(far.end(), extras.begin(), extras.end());
                game.Room(r).format = 2;
                game.Room(r).layers = {InstanceLayer("Near", 1, 10, {ids[0], ids[1]}), InstanceLayer("Far", 2, 100, far)};
            }
            game.frame_limit = kFrames;
            game.configure = [] {
                Graphics_ResetAll();
                GR_Graphics().backend = GraphicsBackend::kRecordingFake;
                std::string error;
                ASSERT_TRUE(GR_D3D_Init(nullptr, 640, 480, 0, &error)) << error;
                RoomDraw_InstallHooks();
                Instance_RegisterBuiltins();
                Layer_RegisterFunctions();
                // The start-up installs no sprite table or collision pass of its own.
                SpriteSeam_SetLookup(BoxSprite);
                Collision_Reset();
                Collision_InstallHooks();
            };
            EXPECT_EQ(game.Run(), 0) << what;
            Graphics_ResetAll();
            Collision_Reset();
            EXPECT_FALSE(g_runaway) << what << ": a pass revisited without end";
            EXPECT_EQ(g_frames, kFrames) << what;
            EXPECT_TRUE(g_outsiders.empty()) << what << ": the event ran for an instance outside the room, such as "
                                             << (g_outsiders.empty() ? 0 : *g_outsiders.begin());
            for (const auto& [frame, runs] : g_runs)
                for (const auto& [id, count] : runs) EXPECT_EQ(count, 1) << what << ": instance " << id << " in frame " << frame;
            // Frame numbers as the event saw them: the first pass of the walk.
            ASSERT_FALSE(g_runs.empty()) << what << ": the walk never ran";
            const auto& first = g_runs.begin()->second;
            if (!MayLoseOne(change))
                for (int32_t id : ids) EXPECT_EQ(first.count(id), 1u) << what << ": instance " << id << " missed the first pass";
            else
                EXPECT_GE(first.size(), 1u) << what;
        }
    }
}
