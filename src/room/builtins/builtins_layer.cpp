// The layer built-ins: the target room, forced draw depth, layers, element
// moves, instances on layers, background and sprite elements. Each routine
// gives the result its default, checks the count and calls the layer
// manager on the target room.
#include "room/builtins/builtins_layer.h"

#include <string>
#include <vector>

#include "core/builtins/array_builtins.h"
#include "core/system/console.h"
#include "core/values/rvalue_array.h"
#include "room/builtins/builtins_layer_args.h"
#include "room/builtins/builtins_tilemap.h"
#include "room/scene/layer_draw.h"
#include "room/scene/room.h"
#include "runner/instances/instance.h"
#include "runner/instances/instance_list.h"
#include "runner/instances/object.h"
#include "runner/instances/run_state.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Asked anew by each routine, since a script can change the target between calls. It can be null,
// so routines that walk the room themselves test it first.
CRoom* Target() { return Layer_GetTargetRoom(); }
// Tells the running room from a parked one. Instances can be looked up live only in the running
// room, and new elements are added with this answer as a flag. The cast makes both sides the same
// base pointer type.
bool IsCurrent(const CRoom* room) { return room == static_cast<CRoom*>(Run_State().room); }

// Turns a list of numbers into a one-row script array, replacing whatever default the result held.
void RealArray(RValue* result, const std::vector<double>& values)
{
    Array_Create(result, int32_t(values.size()), nullptr);
    // An empty list still answers an array, but returns before row 0 is touched, as there is
    // nothing to store.
    if (values.empty() || result->pArray == nullptr) return;
    RValueArrayRow& row = result->pArray->rows[0];
    for (size_t k = 0; k < values.size(); ++k) row.elements[k] = RValue_MakeReal(values[k]);
}

// ---- target room and draw depth ----
LAYER_BUILTIN(f_layer_set_target_room) { Layer_SetTargetRoom(KXGetInt32(args, 0)); }
// Answers the index of the target room, while Target gives the room itself.
LAYER_BUILTIN(f_layer_get_target_room) { LayerResult(result, Layer_GetTargetRoomIndex()); }
// Clearing the target is the same call as setting it, with -1 for the index.
LAYER_BUILTIN(f_layer_reset_target_room) { Layer_SetTargetRoom(-1); }
// Stores a switch and a depth in the shared draw settings. They take no room or layer, so the
// setting applies whatever the target room is.
LAYER_BUILTIN(f_layer_force_draw_depth)
{
    // A wrong count leaves both settings as they were.
    if (!LayerArgCount(argc, 2, "layer_force_draw_depth() - takes two parameters")) return;
    Layer_DrawSettings().force_depth = KXGetBool(args, 0);
    // Fetched as a whole number and then kept as a float, so a fractional depth loses its
    // fraction.
    Layer_DrawSettings().forced_depth = float(KXGetInt32(args, 1));
}
// Answers 1 or 0 from the switch alone; the stored depth plays no part.
LAYER_BUILTIN(f_layer_is_draw_depth_forced) { LayerResult(result, Layer_DrawSettings().force_depth ? 1.0 : 0.0); }
// Answers the stored depth even while forcing is switched off.
LAYER_BUILTIN(f_layer_get_forced_depth) { LayerResult(result, Layer_DrawSettings().forced_depth); }

// ---- layers ----
LAYER_BUILTIN(f_layer_get_id)
{
    // The default goes in first so that each early return below already has its answer. Most
    // routines here follow this pattern.
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 1, "layer_get_id() - wrong number of arguments")) return;
    // Looks up by name only, unlike the routines that go through LayerArg.
    if (CLayer* layer = Layer_GetByName(Target(), KXGetString(args, 0))) LayerResult(result, layer->id);
}

// Collects the ids of all layers at one depth. The answer is an array in every case, so scripts
// can index it without testing its type.
LAYER_BUILTIN(f_layer_get_id_at_depth)
{
    std::vector<double> ids;
    CRoom* room = Target();
    // The argument is read only when exactly one was passed. A missing room is not reported and
    // ends in the same [-1] as no match.
    if (argc == 1 && room != nullptr) {
        const int32_t depth = KXGetInt32(args, 0);
        // Several layers may share a depth, so the walk does not stop at the first. Dynamic layers
        // are passed over and their ids are not given to the script.
        for (CLayer* l = room->layers.first; l != nullptr; l = l->next)
            if (l->depth == depth && !l->dynamic) ids.push_back(l->id);
    } else if (argc != 1) {
        Error_ShowMessage("layer_get_id_at_depth() - takes a single argument", false);
    }
    // Guarantees at least one entry: layers 3 and 7 at the asked depth give [3, 7], and no match
    // gives [-1].
    if (ids.empty()) ids.push_back(-1.0);
    RealArray(result, ids);
}

LAYER_BUILTIN(f_layer_get_depth)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 1, "layer_get_depth() - wrong number of arguments")) return;
    // A layer can itself have depth -1, so only the console line tells that apart from a missing
    // layer.
    if (CLayer* layer = LayerArg(Target(), args, 0)) LayerResult(result, layer->depth);
    else DebugConsole->Output("layer_get_depth() - layer not found in current room\n");
}

LAYER_BUILTIN(f_layer_create)
{
    LayerResult(result, -1.0);
    // Only a lower bound is checked, matching the open-ended count in the table.
    if (argc < 1) {
        Error_ShowMessage("layer_create() - must have at least 1 argument", false);
        return;
    }
    // The name is optional; with the depth alone a null name is passed on.
    const char* name = argc >= 2 ? KXGetStringOrNull(args, 1) : nullptr;
    CLayer* layer = Layer_Create(Target(), KXGetInt32(args, 0), name);
    // Creation can fail, and then the default -1 stands along with the message.
    if (layer == nullptr) {
        Error_ShowMessage("layer_create() - can't create layer", false);
        return;
    }
    LayerResult(result, layer->id);
}

LAYER_BUILTIN(f_layer_destroy)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 1, "layer_destroy() - wrong number of arguments")) return;
    CRoom* room = Target();
    // The argument is resolved first, and the layer is then destroyed by its own id. The result
    // stays -1 after a successful destroy too, so it says nothing about success.
    if (CLayer* layer = LayerArg(room, args, 0)) Layer_Destroy(room, layer->id);
    else DebugConsole->Output("layer_destroy() - layer not found in current room\n");
}

// Removes the instance elements of a layer and keeps its other elements and the layer itself.
// Removing an instance can run script events, so the layer must be looked up again after each one.
LAYER_BUILTIN(f_layer_destroy_instances)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 1, "layer_destroy_instances() - takes one argument")) return;
    CRoom* room = Target();
    if (room == nullptr) return;
    CLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_destroy_instances() - can't find specified layer\n");
        return;
    }
    // Kept as a number because the layer pointer may no longer be valid after a removal; the loop
    // uses this id to find the layer again.
    const int32_t id = layer->id;
    CLayerElement* e = layer->first;
    while (e != nullptr) {
        // Backgrounds, sprites and other kinds are stepped over and stay on the layer.
        if (e->kind != LAYER_ELEMENT_INSTANCE) {
            e = e->next;
            continue;
        }
        CLayerElement* prev = e->prev;
        Layer_RemoveElement(room, layer, e, true);
        // Destroy events may have taken the layer.
        if ((layer = Layer_GetByID(room, id)) == nullptr) return;
        e = prev != nullptr ? prev->next : layer->first;
    }
}

// Puts an instance on a layer of the target room. In the running room the instance itself is
// moved; in any other room only its id is recorded. The result is -1 in every case, even when the
// instance was added.
LAYER_BUILTIN(f_layer_add_instance)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 2, "layer_add_instance() - wrong number of arguments")) return;
    CRoom* room = Target();
    CLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        Error_ShowMessage("layer_add_instance() - could not find specified layer in current room", false);
        return;
    }
    const int32_t id = KXGetInt32(args, 1);
    if (IsCurrent(room)) {
        // Only the running room requires the instance to exist; in another room the id is taken as
        // given.
        CInstance* i = Instance_Find(id);
        if (i == nullptr) {
            Error_ShowMessage("layer_add_instance() - could not find specified instance", false);
            return;
        }
        // Taken off its present layer before the new element is made, so the instance is not left
        // with elements on two layers.
        Layer_RemoveInstance(room, i);
        Layer_AddInstanceElement(room, layer, i);
        return;
    }
    // Another room: an unbound element, bound when that room starts.
    const int32_t on = Layer_GetInstanceLayerID(room, id);
    // An answer of -1 means no layer of that room holds the id, so there is nothing to take off.
    if (on != -1) Layer_RemoveInstanceElementByID(room, Layer_GetByID(room, on), id);
    // The layer is resolved again from the argument, so the add does not depend on a pointer
    // fetched before the removal.
    if ((layer = LayerArg(room, args, 0)) != nullptr) Layer_AddUnboundInstanceElement(room, layer, id);
}

// Answers 1 when the layer holds the given instance, or any instance of the given object.
// Otherwise the answer is -1 and not 0.
LAYER_BUILTIN(f_layer_has_instance)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 2, "layer_has_instance() - wrong number of arguments")) return;
    CLayer* layer = LayerArg(Target(), args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    const int32_t what = KXGetInt32(args, 1);
    // One argument serves two meanings, split by size: 100005 is looked up as an instance id,
    // while 12 is taken as an object index.
    if (what >= 100000) {
        const CInstance* i = Instance_Find(what);
        if (i == nullptr) {
            DebugConsole->Output("layer_has_instance() - could not find specified instance\n");
            return;
        }
        // The instance records its own layer, so no walk over the elements is needed. The flag is
        // tested with the id because the id counts only while the instance is on a layer.
        if (i->on_layer && i->layer_id == layer->id) LayerResult(result, 1.0);
        return;
    }
    // For an object the elements are searched until the first match.
    for (CLayerElement* e = layer->first; e != nullptr; e = e->next) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
        CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
        // An unbound element carries an id but no instance yet, so its object cannot be tested.
        if (i == nullptr) continue;
        // Instances of child objects count as well as exact matches, so asking for a parent finds
        // its descendants.
        if (i->object_index == what || (i->object != nullptr && i->object->InheritsFrom(what))) {
            LayerResult(result, 1.0);
            return;
        }
    }
}

LAYER_BUILTIN(f_layer_set_visible)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 2, "layer_set_visible() - wrong number of arguments")) return;
    // The flag is written directly and the result stays -1 on success, as with the other setters
    // here.
    if (CLayer* layer = LayerArg(Target(), args, 0)) layer->visible = KXGetBool(args, 1);
    else DebugConsole->Output("layer_set_visible() - could not find specified layer in current room\n");
}

LAYER_BUILTIN(f_layer_get_visible)
{
    // The default is 0, so a missing layer reads as hidden; only the console line shows the
    // difference.
    LayerResult(result, 0.0);
    if (!LayerArgCount(argc, 1, "layer_get_visible() - wrong number of arguments")) return;
    if (CLayer* layer = LayerArg(Target(), args, 0)) LayerResult(result, layer->visible ? 1.0 : 0.0);
    else DebugConsole->Output("layer_get_visible() - could not find specified layer in current room\n");
}

// Meant for probing: a missing layer gives 0 and no console line, unlike the neighbouring
// routines.
LAYER_BUILTIN(f_layer_exists)
{
    LayerResult(result, 0.0);
    if (!LayerArgCount(argc, 1, "layer_exists() - wrong number of arguments")) return;
    LayerResult(result, LayerArg(Target(), args, 0) != nullptr ? 1.0 : 0.0);
}

// Builds a setter of one layer field. The name must be a string literal, since it is joined to the
// message text at compile time. The statement runs only when the layer was found, and may use
// layer and args.
#define LAYER_SET(fn, name, stmt)                                                            \
    LAYER_BUILTIN(fn)                                                                        \
    {                                                                                        \
        LayerResult(result, -1.0);                                                           \
        if (!LayerArgCount(argc, 2, name "() - wrong number of arguments")) return;           \
        if (CLayer* layer = LayerArg(Target(), args, 0)) stmt;                               \
    }
// Builds a getter of one layer field. The fallback is the answer both for a wrong count and for a
// missing layer.
#define LAYER_GET(fn, name, fallback, expr)                                                  \
    LAYER_BUILTIN(fn)                                                                        \
    {                                                                                        \
        LayerResult(result, fallback);                                                       \
        if (!LayerArgCount(argc, 1, name "() - wrong number of arguments")) return;           \
        if (const CLayer* layer = LayerArg(Target(), args, 0)) LayerResult(result, expr);    \
    }
// Positions and speeds fall back to 0, scripts and the shader to -1. A missing layer gives no
// console line in these routines.
LAYER_SET(f_layer_x, "layer_x", layer->x = KXGetFloat(args, 1))
LAYER_SET(f_layer_y, "layer_y", layer->y = KXGetFloat(args, 1))
LAYER_SET(f_layer_hspeed, "layer_hspeed", layer->hspeed = KXGetFloat(args, 1))
LAYER_SET(f_layer_vspeed, "layer_vspeed", layer->vspeed = KXGetFloat(args, 1))
LAYER_SET(f_layer_script_begin, "layer_script_begin", layer->begin_script = KXGetInt32(args, 1))
LAYER_SET(f_layer_script_end, "layer_script_end", layer->end_script = KXGetInt32(args, 1))
LAYER_SET(f_layer_shader, "layer_shader", layer->shader = KXGetInt32(args, 1))
LAYER_GET(f_layer_get_x, "layer_get_x", 0.0, layer->x)
LAYER_GET(f_layer_get_y, "layer_get_y", 0.0, layer->y)
LAYER_GET(f_layer_get_hspeed, "layer_get_hspeed", 0.0, layer->hspeed)
LAYER_GET(f_layer_get_vspeed, "layer_get_vspeed", 0.0, layer->vspeed)
LAYER_GET(f_layer_get_script_begin, "layer_get_script_begin", -1.0, layer->begin_script)
LAYER_GET(f_layer_get_script_end, "layer_get_script_end", -1.0, layer->end_script)
LAYER_GET(f_layer_get_shader, "layer_get_shader", -1.0, layer->shader)

LAYER_BUILTIN(f_layer_depth)
{
    // Stays -1 throughout; neither success nor an unchanged depth is answered differently.
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 2, "layer_depth() - wrong number of parameters")) return;
    CRoom* room = Target();
    if (room == nullptr) return;
    CLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_depth() - can't find specified layer\n");
        return;
    }
    const int32_t depth = KXGetInt32(args, 1);
    // Setting the same depth again ends here, so no instance is queued or moved in a list without
    // need.
    if (depth == layer->depth) return;
    // The layer itself is moved first; its instances then follow one by one below.
    Layer_SetDepth(room, layer, depth, false);
    // Decides how the instances are reordered: queued for the running room, moved at once for a
    // parked one.
    const bool running = room == Run_State().room;
    for (CLayerElement* e = layer->first; e != nullptr; e = e->next) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
        // Elements without a bound instance are skipped, as there is no depth to update.
        if (CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance) {
            // Must come before the reordering, since the insertion below places the instance by
            // this depth.
            i->depth = float(depth);
            // The running room's update reorders only its own list; a parked
            // room's instance moves in its room's list now.
            if (running) {
                // Only queued here, so the instance list is not reordered in the middle of the
                // script call.
                Run_QueueDepthChange(i);
            } else if (!i->deactivated) {
                // Taken out and put back, because the list is ordered by depth and the old place
                // may be wrong. A deactivated instance receives the new depth but its list is left
                // alone.
                InstanceList_Remove(room->instances, i);
                InstanceList_InsertByDepth(room->instances, i);
            }
        }
    }
}

LAYER_BUILTIN(f_layer_get_all)
{
    LayerResult(result, -1.0);
    if (argc != 0) {
        Error_ShowMessage("layer_get_all() - doesn't take any arguments", false);
        return;
    }
    CRoom* room = Target();
    // Without a room the answer is the number -1; a room without listed layers gives an empty
    // array instead.
    if (room == nullptr) return;
    std::vector<double> ids;
    for (CLayer* l = room->layers.first; l != nullptr; l = l->next)
        if (!l->dynamic) ids.push_back(l->id);
    // The order is that of the room's layer list, with dynamic layers left out as in
    // layer_get_id_at_depth.
    RealArray(result, ids);
}

LAYER_BUILTIN(f_layer_get_all_elements)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 1, "layer_get_all_elements() - takes one argument")) return;
    CLayer* layer = LayerArg(Target(), args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    std::vector<double> ids;
    // Elements of all kinds are listed together; layer_get_element_type tells them apart.
    for (CLayerElement* e = layer->first; e != nullptr; e = e->next) ids.push_back(e->id);
    RealArray(result, ids);
}

LAYER_BUILTIN(f_layer_get_name)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 1, "layer_get_name() - takes a layer name or ID")) return;
    // On success the numeric default is replaced by a string, so a script sees -1 only for a
    // missing layer or a wrong count.
    if (const CLayer* layer = LayerArg(Target(), args, 0)) RValue_SetString(result, layer->name.c_str());
}

// ---- elements ----
// The element of args[0] with the "room is invalid" and "can't find" logs of `name`.
CLayerElement* LoggedElement(RValue* args, const char* name, CRoom** out_room)
{
    // Finds the element across the whole target room, so no layer is needed. The caller's room
    // pointer is written only when there is a room, even if the element is then missing; callers
    // start it at null.
    CRoom* room = Target();
    if (room == nullptr) {
        DebugConsole->Output("%s() - room is invalid\n", name);
        return nullptr;
    }
    // Looked up by id only; elements have no lookup by name here.
    CLayerElement* e = Layer_GetElementByID(room, KXGetInt32(args, 0), nullptr);
    if (e == nullptr) DebugConsole->Output("%s() - can't find specified element\n", name);
    *out_room = room;
    // Null means the reason has already been logged, so callers just return.
    return e;
}

LAYER_BUILTIN(f_layer_get_element_layer)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 1, "layer_get_element_layer() - takes a single parameter")) return;
    CRoom* room = nullptr;
    const CLayerElement* e = LoggedElement(args, "layer_get_element_layer", &room);
    if (e == nullptr) return;
    // An element can be found and still have no layer; that case gets its own message and keeps
    // -1.
    if (e->layer == nullptr) DebugConsole->Output("layer_get_element_layer() - element is not on a valid layer\n");
    else LayerResult(result, e->layer->id);
}

LAYER_BUILTIN(f_layer_get_element_type)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 1, "layer_get_element_type() - takes a single parameter")) return;
    CRoom* room = nullptr;
    // The kind constant is answered as a plain number.
    if (const CLayerElement* e = LoggedElement(args, "layer_get_element_type", &room)) LayerResult(result, e->kind);
}

LAYER_BUILTIN(f_layer_element_move)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 2, "layer_element_move() - takes two parameters")) return;
    CRoom* room = nullptr;
    CLayerElement* e = LoggedElement(args, "layer_element_move", &room);
    if (e == nullptr) return;
    // The target must be given by id, since this does not go through LayerArg. It is searched in
    // the same room the element came from, so an element cannot be moved to another room.
    CLayer* layer = Layer_GetByID(room, KXGetInt32(args, 1));
    if (layer == nullptr) {
        DebugConsole->Output("layer_element_move() - can't find target layer\n");
        return;
    }
    // Reached only with both element and target known; the result stays -1 after the move.
    Layer_MoveElement(room, e, layer);
}

LAYER_BUILTIN(f_layer_instance_get_instance)
{
    // The default here is -4, not the -1 used by most routines in this table.
    LayerResult(result, -4.0);
    if (!LayerArgCount(argc, 1, "layer_instance_get_instance() - wrong number of arguments")) return;
    // Takes the id stored in the element and not the instance pointer, so an element that is not
    // yet bound still gives its instance's id.
    if (const auto* e = ElementArg<CLayerInstanceElement>(Target(), args, 0, LAYER_ELEMENT_INSTANCE))
        LayerResult(result, e->instance_id);
}

// Flips the activation of a layer's instances, from the first active one
// (deactivate) or the last deactivated one (activate).
template <bool kActivate>
void SetLayerActivation(RValue* result, int argc, RValue* args, const char* message)
{
    // Stays 0 on every path; the call does not tell how many instances were flipped.
    LayerResult(result, 0.0);
    if (!LayerArgCount(argc, 1, message)) return;
    CRoom* room = Target();
    CLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) return;
    // The direction follows from active instances standing before deactivated ones. With A and B
    // active and C and D not, deactivating goes A, B and stops at C; activating goes D, C and
    // stops at B.
    CLayerElement* e = kActivate ? layer->last : layer->first;
    while (e != nullptr) {
        // Read before the instance is changed, because the activation update below may move this
        // element within the layer.
        CLayerElement* following = kActivate ? e->prev : e->next;
        // Null for other element kinds and for unbound elements; both are passed over without
        // ending the walk.
        CInstance* i = e->kind == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(e)->instance : nullptr;
        if (i != nullptr) {
            // The first instance already in the wanted state ends the walk. When activating,
            // deactivated 1 goes on and 0 breaks; when deactivating it is the other way round.
            if ((i->deactivated != 0) != kActivate) break;
            // The instance changes state first, and the layer is then brought into line with it.
            i->SetDeactivated(!kActivate);
            Layer_UpdateInstanceActivation(room, i);
        }
        e = following;
    }
}
// Walks backwards from the layer's last element.
LAYER_BUILTIN(f_instance_activate_layer)
{
    SetLayerActivation<true>(result, argc, args, "instance_activate_layer() - wrong number of arguments");
}
// Walks forwards from the layer's first element.
LAYER_BUILTIN(f_instance_deactivate_layer)
{
    SetLayerActivation<false>(result, argc, args, "instance_deactivate_layer() - wrong number of arguments");
}

// ---- background and sprite elements ----
// The id of the layer's first element named like `name`, when of `kind`.
void NamedElementId(RValue* result, CLayer* layer, const char* name, int32_t kind)
{
    // Only the first element of that name is considered. If it is of another kind the result keeps
    // the caller's default, even when a later element would fit.
    const CLayerElement* e = Layer_FindElementByName(layer, name);
    if (e != nullptr && e->kind == kind) LayerResult(result, e->id);
}

// Answers 1 only when the element lies on the given layer and has the wanted kind. The id of a
// sprite element therefore gives 0 in layer_background_exists.
void ExistsOnLayer(RValue* result, int argc, RValue* args, int32_t kind, const char* message)
{
    LayerResult(result, 0.0);
    if (!LayerArgCount(argc, 2, message)) return;
    const CLayerElement* e = Layer_FindElementInLayer(LayerArg(Target(), args, 0), KXGetInt32(args, 1));
    LayerResult(result, e != nullptr && e->kind == kind ? 1.0 : 0.0);
}

// Shared by both destroy built-ins, which differ only in their message. The element is found by id
// in the target room, so no layer is passed, and the result is -1 whether or not something was
// destroyed.
void DestroyById(RValue* result, int argc, RValue* args, const char* message)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 1, message)) return;
    if (CRoom* room = Target()) Layer_DestroyElement(room, KXGetInt32(args, 0), true, false);
}

LAYER_BUILTIN(f_layer_background_get_id)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 1, "layer_background_get_id() - wrong number of arguments")) return;
    // Searches with the layer's own name, so it finds the background that is named like its layer.
    // Backgrounds under another name need layer_get_all_elements.
    if (CLayer* layer = LayerArg(Target(), args, 0)) NamedElementId(result, layer, layer->name.c_str(), LAYER_ELEMENT_BACKGROUND);
}
LAYER_BUILTIN(f_layer_background_exists)
{
    // Passes the background kind, so elements of other kinds on the layer answer 0.
    ExistsOnLayer(result, argc, args, LAYER_ELEMENT_BACKGROUND, "layer_background_exists() - wrong number of arguments");
}
LAYER_BUILTIN(f_layer_background_create)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 2, "layer_background_create() - wrong number of arguments")) return;
    CRoom* room = Target();
    CLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_background_create() - could not find specified layer in current room");
        return;
    }
    // Allocated only after the layer was found, so the failure path above has nothing to release.
    auto* e = Layer_NewBackgroundElement();
    e->data.sprite = KXGetInt32(args, 1);
    // The sprite is set before the element joins the layer. The id to answer comes from the add,
    // which is also told whether this is the running room.
    LayerResult(result, Layer_AddElement(room, layer, e, IsCurrent(room)));
}
LAYER_BUILTIN(f_layer_background_destroy)
{
    DestroyById(result, argc, args, "layer_background_destroy() - wrong number of arguments");
}

// Finds a background element of the target room by the id in argument 0. The type and the kind
// constant must name the same sort of element, as the setters and getters below use its fields
// directly.
CLayerBackgroundElement* BackgroundArg(RValue* args)
{
    return ElementArg<CLayerBackgroundElement>(Target(), args, 0, LAYER_ELEMENT_BACKGROUND);
}
// The sprite counterpart of BackgroundArg; both have the same signature so the macros below can
// take either as their find argument.
CLayerSpriteElement* SpriteArg(RValue* args)
{
    return ElementArg<CLayerSpriteElement>(Target(), args, 0, LAYER_ELEMENT_SPRITE);
}

// Builds a setter of one element field. The finder reads argument 0, so it runs after the count
// check, and the statement runs only for a found element. A missing element changes nothing and
// gives no message.
#define ELEMENT_SET(fn, name, find, stmt)                                                    \
    LAYER_BUILTIN(fn)                                                                        \
    {                                                                                        \
        LayerResult(result, -1.0);                                                           \
        if (!LayerArgCount(argc, 2, name "() - wrong number of arguments")) return;           \
        if (auto* e = find(args)) stmt;                                                      \
    }
// Getters answer -1 on a wrong count and `fallback` for a missing element.
#define ELEMENT_GET(fn, name, find, fallback, expr)                                          \
    LAYER_BUILTIN(fn)                                                                        \
    {                                                                                        \
        LayerResult(result, -1.0);                                                           \
        if (!LayerArgCount(argc, 1, name "() - wrong number of arguments")) return;           \
        LayerResult(result, fallback);                                                       \
        if (const auto* e = find(args)) LayerResult(result, expr);                           \
    }
// The blend colour is held unsigned and read back as signed: setting -1 stores 4294967295 and the
// getter answers -1 again. A missing background reads as visible with scale 1, so these getters
// cannot serve as an existence test.
ELEMENT_SET(f_layer_background_visible, "layer_background_visible", BackgroundArg, e->data.visible = KXGetBool(args, 1))
ELEMENT_SET(f_layer_background_htiled, "layer_background_htiled", BackgroundArg, e->data.htiled = KXGetBool(args, 1))
ELEMENT_SET(f_layer_background_vtiled, "layer_background_vtiled", BackgroundArg, e->data.vtiled = KXGetBool(args, 1))
ELEMENT_SET(f_layer_background_stretch, "layer_background_stretch", BackgroundArg, e->data.stretch = KXGetBool(args, 1))
ELEMENT_SET(f_layer_background_xscale, "layer_background_xscale", BackgroundArg, e->data.xscale = KXGetFloat(args, 1))
ELEMENT_SET(f_layer_background_yscale, "layer_background_yscale", BackgroundArg, e->data.yscale = KXGetFloat(args, 1))
ELEMENT_SET(f_layer_background_alpha, "layer_background_alpha", BackgroundArg, e->data.alpha = KXGetFloat(args, 1))
ELEMENT_SET(f_layer_background_index, "layer_background_index", BackgroundArg, e->data.image_index = KXGetFloat(args, 1))
ELEMENT_SET(f_layer_background_speed, "layer_background_speed", BackgroundArg, e->data.image_speed = KXGetFloat(args, 1))
ELEMENT_SET(f_layer_background_blend, "layer_background_blend", BackgroundArg, e->data.blend = uint32_t(KXGetInt32(args, 1)))
ELEMENT_SET(f_layer_background_sprite, "layer_background_sprite", BackgroundArg, e->data.sprite = KXGetInt32(args, 1))
ELEMENT_GET(f_layer_background_get_visible, "layer_background_get_visible", BackgroundArg, 1.0, e->data.visible ? 1.0 : 0.0)
ELEMENT_GET(f_layer_background_get_sprite, "layer_background_get_sprite", BackgroundArg, -1.0, e->data.sprite)
ELEMENT_GET(f_layer_background_get_htiled, "layer_background_get_htiled", BackgroundArg, 0.0, e->data.htiled ? 1.0 : 0.0)
ELEMENT_GET(f_layer_background_get_vtiled, "layer_background_get_vtiled", BackgroundArg, 0.0, e->data.vtiled ? 1.0 : 0.0)
ELEMENT_GET(f_layer_background_get_stretch, "layer_background_get_stretch", BackgroundArg, 0.0, e->data.stretch ? 1.0 : 0.0)
ELEMENT_GET(f_layer_background_get_xscale, "layer_background_get_xscale", BackgroundArg, 1.0, e->data.xscale)
ELEMENT_GET(f_layer_background_get_yscale, "layer_background_get_yscale", BackgroundArg, 1.0, e->data.yscale)
ELEMENT_GET(f_layer_background_get_blend, "layer_background_get_blend", BackgroundArg, 0.0, double(int32_t(e->data.blend)))
ELEMENT_GET(f_layer_background_get_alpha, "layer_background_get_alpha", BackgroundArg, 0.0, e->data.alpha)
ELEMENT_GET(f_layer_background_get_index, "layer_background_get_index", BackgroundArg, -1.0, e->data.image_index)
ELEMENT_GET(f_layer_background_get_speed, "layer_background_get_speed", BackgroundArg, 0.0, e->data.image_speed)

LAYER_BUILTIN(f_layer_sprite_get_id)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 2, "layer_sprite_get_id() - wrong number of arguments")) return;
    // Unlike the background version, the name to look for is given by the script in argument 1.
    if (CLayer* layer = LayerArg(Target(), args, 0)) NamedElementId(result, layer, KXGetString(args, 1), LAYER_ELEMENT_SPRITE);
}
LAYER_BUILTIN(f_layer_sprite_exists)
{
    ExistsOnLayer(result, argc, args, LAYER_ELEMENT_SPRITE, "layer_sprite_exists() - wrong number of arguments");
}
// Places a sprite element on a layer at a position given by the script and answers the new
// element's id, or -1 when the count is wrong or the layer is missing.
LAYER_BUILTIN(f_layer_sprite_create)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 4, "layer_sprite_create() - wrong number of arguments")) return;
    CRoom* room = Target();
    CLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    // Position and sprite are filled in before the element is added; the other fields keep what
    // Layer_NewSpriteElement gave them.
    auto* e = Layer_NewSpriteElement();
    e->x = KXGetFloat(args, 1);
    e->y = KXGetFloat(args, 2);
    e->sprite = KXGetInt32(args, 3);
    // As for backgrounds, the add returns the id and is told whether the target is the running
    // room.
    LayerResult(result, Layer_AddElement(room, layer, e, IsCurrent(room)));
}
// The same path as layer_background_destroy, with its own message.
LAYER_BUILTIN(f_layer_sprite_destroy) { DestroyById(result, argc, args, "layer_sprite_destroy() - wrong number of arguments"); }
// The setters write the fields as given, so an unknown sprite index is stored without a check. In
// the getters a missing element reads as sprite and image index -1, scale 1, and 0 for the rest.
ELEMENT_SET(f_layer_sprite_change, "layer_sprite_change", SpriteArg, e->sprite = KXGetInt32(args, 1))
ELEMENT_SET(f_layer_sprite_index, "layer_sprite_index", SpriteArg, e->image_index = KXGetFloat(args, 1))
ELEMENT_SET(f_layer_sprite_speed, "layer_sprite_speed", SpriteArg, e->image_speed = KXGetFloat(args, 1))
ELEMENT_SET(f_layer_sprite_xscale, "layer_sprite_xscale", SpriteArg, e->xscale = KXGetFloat(args, 1))
ELEMENT_SET(f_layer_sprite_yscale, "layer_sprite_yscale", SpriteArg, e->yscale = KXGetFloat(args, 1))
ELEMENT_SET(f_layer_sprite_angle, "layer_sprite_angle", SpriteArg, e->angle = KXGetFloat(args, 1))
ELEMENT_SET(f_layer_sprite_alpha, "layer_sprite_alpha", SpriteArg, e->alpha = KXGetFloat(args, 1))
ELEMENT_SET(f_layer_sprite_x, "layer_sprite_x", SpriteArg, e->x = KXGetFloat(args, 1))
ELEMENT_SET(f_layer_sprite_y, "layer_sprite_y", SpriteArg, e->y = KXGetFloat(args, 1))
ELEMENT_SET(f_layer_sprite_blend, "layer_sprite_blend", SpriteArg, e->blend = uint32_t(KXGetInt32(args, 1)))
ELEMENT_GET(f_layer_sprite_get_sprite, "layer_sprite_get_sprite", SpriteArg, -1.0, e->sprite)
ELEMENT_GET(f_layer_sprite_get_index, "layer_sprite_get_index", SpriteArg, -1.0, e->image_index)
ELEMENT_GET(f_layer_sprite_get_speed, "layer_sprite_get_speed", SpriteArg, 0.0, e->image_speed)
ELEMENT_GET(f_layer_sprite_get_xscale, "layer_sprite_get_xscale", SpriteArg, 1.0, e->xscale)
ELEMENT_GET(f_layer_sprite_get_yscale, "layer_sprite_get_yscale", SpriteArg, 1.0, e->yscale)
ELEMENT_GET(f_layer_sprite_get_angle, "layer_sprite_get_angle", SpriteArg, 0.0, e->angle)
ELEMENT_GET(f_layer_sprite_get_blend, "layer_sprite_get_blend", SpriteArg, 0.0, double(e->blend))
ELEMENT_GET(f_layer_sprite_get_alpha, "layer_sprite_get_alpha", SpriteArg, 0.0, e->alpha)
ELEMENT_GET(f_layer_sprite_get_x, "layer_sprite_get_x", SpriteArg, 0.0, e->x)
ELEMENT_GET(f_layer_sprite_get_y, "layer_sprite_get_y", SpriteArg, 0.0, e->y)

const LayerBuiltin kTable[] = {
    {"layer_set_target_room", f_layer_set_target_room, 1},
    {"layer_get_target_room", f_layer_get_target_room, 0},
    {"layer_reset_target_room", f_layer_reset_target_room, 0},
    {"layer_force_draw_depth", f_layer_force_draw_depth, 2},
    {"layer_is_draw_depth_forced", f_layer_is_draw_depth_forced, 0},
    {"layer_get_forced_depth", f_layer_get_forced_depth, 0},
    {"layer_get_id", f_layer_get_id, 1},
    {"layer_get_id_at_depth", f_layer_get_id_at_depth, 1},
    {"layer_get_depth", f_layer_get_depth, 1},
    {"layer_create", f_layer_create, BuiltinArgs(1)},
    {"layer_destroy", f_layer_destroy, 1},
    {"layer_destroy_instances", f_layer_destroy_instances, 1},
    {"layer_add_instance", f_layer_add_instance, 2},
    {"layer_has_instance", f_layer_has_instance, 2},
    {"layer_set_visible", f_layer_set_visible, 2},
    {"layer_get_visible", f_layer_get_visible, 1},
    {"layer_exists", f_layer_exists, 1},
    {"layer_x", f_layer_x, 2},
    {"layer_y", f_layer_y, 2},
    {"layer_get_x", f_layer_get_x, 1},
    {"layer_get_y", f_layer_get_y, 1},
    {"layer_hspeed", f_layer_hspeed, 2},
    {"layer_vspeed", f_layer_vspeed, 2},
    {"layer_get_hspeed", f_layer_get_hspeed, 1},
    {"layer_get_vspeed", f_layer_get_vspeed, 1},
    {"layer_script_begin", f_layer_script_begin, 2},
    {"layer_script_end", f_layer_script_end, 2},
    {"layer_shader", f_layer_shader, 2},
    {"layer_get_script_begin", f_layer_get_script_begin, 1},
    {"layer_get_script_end", f_layer_get_script_end, 1},
    {"layer_get_shader", f_layer_get_shader, 1},
    {"layer_depth", f_layer_depth, 2},
    {"layer_get_all", f_layer_get_all, 0},
    {"layer_get_all_elements", f_layer_get_all_elements, 1},
    {"layer_get_name", f_layer_get_name, 1},
    {"layer_get_element_layer", f_layer_get_element_layer, 1},
    {"layer_get_element_type", f_layer_get_element_type, 1},
    {"layer_element_move", f_layer_element_move, 2},
    {"layer_instance_get_instance", f_layer_instance_get_instance, 1},
    {"instance_activate_layer", f_instance_activate_layer, 1},
    {"instance_deactivate_layer", f_instance_deactivate_layer, 1},
    {"layer_background_get_id", f_layer_background_get_id, 1},
    {"layer_background_exists", f_layer_background_exists, 2},
    {"layer_background_create", f_layer_background_create, 2},
    {"layer_background_destroy", f_layer_background_destroy, 1},
    {"layer_background_visible", f_layer_background_visible, 2},
    {"layer_background_htiled", f_layer_background_htiled, 2},
    {"layer_background_vtiled", f_layer_background_vtiled, 2},
    {"layer_background_stretch", f_layer_background_stretch, 2},
    {"layer_background_xscale", f_layer_background_xscale, 2},
    {"layer_background_yscale", f_layer_background_yscale, 2},
    {"layer_background_alpha", f_layer_background_alpha, 2},
    {"layer_background_index", f_layer_background_index, 2},
    {"layer_background_speed", f_layer_background_speed, 2},
    {"layer_background_blend", f_layer_background_blend, 2},
    {"layer_background_sprite", f_layer_background_sprite, 2},
    {"layer_background_change", f_layer_background_sprite, 2},
    {"layer_background_get_visible", f_layer_background_get_visible, 1},
    {"layer_background_get_sprite", f_layer_background_get_sprite, 1},
    {"layer_background_get_htiled", f_layer_background_get_htiled, 1},
    {"layer_background_get_vtiled", f_layer_background_get_vtiled, 1},
    {"layer_background_get_stretch", f_layer_background_get_stretch, 1},
    {"layer_background_get_xscale", f_layer_background_get_xscale, 1},
    {"layer_background_get_yscale", f_layer_background_get_yscale, 1},
    {"layer_background_get_blend", f_layer_background_get_blend, 1},
    {"layer_background_get_alpha", f_layer_background_get_alpha, 1},
    {"layer_background_get_index", f_layer_background_get_index, 1},
    {"layer_background_get_speed", f_layer_background_get_speed, 1},
    {"layer_sprite_get_id", f_layer_sprite_get_id, 2},
    {"layer_sprite_exists", f_layer_sprite_exists, 2},
    {"layer_sprite_create", f_layer_sprite_create, 4},
    {"layer_sprite_destroy", f_layer_sprite_destroy, 1},
    {"layer_sprite_change", f_layer_sprite_change, 2},
    {"layer_sprite_index", f_layer_sprite_index, 2},
    {"layer_sprite_speed", f_layer_sprite_speed, 2},
    {"layer_sprite_xscale", f_layer_sprite_xscale, 2},
    {"layer_sprite_yscale", f_layer_sprite_yscale, 2},
    {"layer_sprite_angle", f_layer_sprite_angle, 2},
    {"layer_sprite_blend", f_layer_sprite_blend, 2},
    {"layer_sprite_alpha", f_layer_sprite_alpha, 2},
    {"layer_sprite_x", f_layer_sprite_x, 2},
    {"layer_sprite_y", f_layer_sprite_y, 2},
    {"layer_sprite_get_sprite", f_layer_sprite_get_sprite, 1},
    {"layer_sprite_get_index", f_layer_sprite_get_index, 1},
    {"layer_sprite_get_speed", f_layer_sprite_get_speed, 1},
    {"layer_sprite_get_xscale", f_layer_sprite_get_xscale, 1},
    {"layer_sprite_get_yscale", f_layer_sprite_get_yscale, 1},
    {"layer_sprite_get_angle", f_layer_sprite_get_angle, 1},
    {"layer_sprite_get_blend", f_layer_sprite_get_blend, 1},
    {"layer_sprite_get_alpha", f_layer_sprite_get_alpha, 1},
    {"layer_sprite_get_x", f_layer_sprite_get_x, 1},
    {"layer_sprite_get_y", f_layer_sprite_get_y, 1},
};

}  // namespace

// Gives the table of this file for inspection; the tilemap routines are registered separately and
// are not part of it.
const LayerBuiltin* Layer_Builtins(size_t* count)
{
    *count = sizeof kTable / sizeof kTable[0];
    // Points at the constant table itself, so there is nothing to free and the pointer stays
    // valid.
    return kTable;
}

// Makes the layer routines callable from scripts, and the tilemap ones with them, so one call
// covers both groups.
void Layer_RegisterFunctions()
{
    // The name identifies a row, and two names may share a routine: layer_background_change and
    // layer_background_sprite both run f_layer_background_sprite.
    for (const LayerBuiltin& row : kTable) Builtin_Register(row.name, row.routine, row.argc, 0);
    Tilemap_RegisterFunctions();
}
