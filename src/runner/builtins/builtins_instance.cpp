// Each routine fetches its arguments, calls the engine routine and sets the
// result; query results turn null into -4 (noone).
#include "runner/builtins/builtins_instance.h"

#include "core/values/builtin_function.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "core/system/timing.h"
#include "runner/builtins/builtins_motion_planning.h"
#include "runner/collision/collision_queries.h"
#include "runner/events/commands.h"
#include "runner/events/commands_change.h"
#include "runner/instances/event_type.h"
#include "runner/events/events.h"
#include "runner/datafile/game_header.h"
#include "runner/collision/geometry_tests.h"
#include "runner/instances/instance.h"
#include "runner/instances/instance_activation.h"
#include "runner/instances/instance_iterator.h"
#include "runner/instances/instance_list.h"
#include "runner/motion/motion.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/builtins/saved_game.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Gives each built-in the one signature that NearEntry can hold as a BuiltinRoutine. The
// parameters are marked maybe_unused because many routines read just a few of them; a routine that
// sets no result leaves it as the caller prepared it.
#define INSTANCE_BUILTIN(name)                                                                                  \
    void name([[maybe_unused]] RValue* result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)
// Script truth values from this helper are plain reals, 1.0 or 0.0, not values of kind VALUE_BOOL;
// f_position_meeting differs and sets that kind itself.
void SetInstanceBool(RValue* result, bool b) { RValue_SetReal(result, b ? 1.0 : 0.0); }
// Answers the id as a real even in object-runtime mode, unlike SetCreated. A null instance becomes
// noone, so a query can hand over its pointer without testing it first.
void SetId(RValue* result, const CInstance* i) { RValue_SetReal(result, i != nullptr ? i->id : TARGET_NOONE); }

// The create functions answer the instance itself in object-runtime mode.
void SetCreated(RValue* result, CInstance* i, double failure)
{
    // The mode matters only for a real instance: a null one falls through to the number in failure
    // in both modes. Callers choose that number, -1 for the create functions and noone for
    // instance_find.
    if (i != nullptr && Header_Settings().object_runtime) {
        result->pObj = i;
        result->flags = 0;
        result->kind = VALUE_OBJECT;
        // The pointer is stored in the result before this call, which reads it back from there, so
        // the three fields above have to be filled in first.
        Object_NoteHeld(result->pObj);
        return;
    }
    RValue_SetReal(result, i != nullptr ? double(i->id) : failure);
}

using namespace builtin_args;

// Movement and placement.
INSTANCE_BUILTIN(f_move_random) { Motion_MoveRandom(self, I(args, 0), I(args, 1)); }
INSTANCE_BUILTIN(f_place_free) { SetInstanceBool(result, Command_PlaceFree(self, F(args, 0), F(args, 1))); }
INSTANCE_BUILTIN(f_place_empty) { SetInstanceBool(result, Command_PlaceEmpty(self, F(args, 0), F(args, 1))); }
INSTANCE_BUILTIN(f_place_meeting)
{
    // Reading into locals fixes the order of the fetches. As arguments of a single call they could
    // be evaluated in any order, and a different bad argument could be the one that is reported.
    const float x = F(args, 0), y = F(args, 1);
    int32_t target = I(args, 2);
    // Command_PlaceMeeting is handed self but not other, so both special targets are turned into
    // plain instance ids here. With a null self or other the special value stays in target and is
    // passed on unchanged.
    if (target == TARGET_SELF && self != nullptr) target = self->id;
    else if (target == TARGET_OTHER && other != nullptr) target = other->id;
    // The test for noone comes first, so a target of -4 answers 0 without a collision query.
    SetInstanceBool(result, target != TARGET_NOONE && Command_PlaceMeeting(self, target, x, y));
}
INSTANCE_BUILTIN(f_place_snapped) { SetInstanceBool(result, Motion_PlaceSnapped(self, KXGetReal(args, 0), KXGetReal(args, 1))); }
INSTANCE_BUILTIN(f_move_snap) { Command_Snap(self, F(args, 0), F(args, 1)); }
INSTANCE_BUILTIN(f_move_towards_point) { Command_MoveTowards(self, F(args, 0), F(args, 1), F(args, 2)); }
INSTANCE_BUILTIN(f_move_contact) { Motion_MoveContactOrOutside(self, F(args, 0)); }
// The contact, outside and bounce built-ins come in pairs that share one engine routine and differ
// in the last argument: 0 for the solid form, 1 for the all form. move_contact without a suffix
// goes to a separate motion routine.
INSTANCE_BUILTIN(f_move_contact_solid) { Command_MoveContact(self, F(args, 0), F(args, 1), 0); }
INSTANCE_BUILTIN(f_move_contact_all) { Command_MoveContact(self, F(args, 0), F(args, 1), 1); }
INSTANCE_BUILTIN(f_move_outside_solid) { Command_MoveOutside(self, F(args, 0), F(args, 1), 0); }
INSTANCE_BUILTIN(f_move_outside_all) { Command_MoveOutside(self, F(args, 0), F(args, 1), 1); }
INSTANCE_BUILTIN(f_move_bounce) { Command_MoveBounce(self, B(args, 0), 0); }
INSTANCE_BUILTIN(f_move_bounce_all) { Command_MoveBounce(self, B(args, 0), 1); }
INSTANCE_BUILTIN(f_move_wrap) { Motion_MoveWrap(self, B(args, 0), B(args, 1), F(args, 2)); }
INSTANCE_BUILTIN(f_motion_set)
{
    if (self == nullptr) return;
    // Both numbers are read before the instance is touched, so a fetch that stops on a bad second
    // argument leaves direction and speed as they were.
    const float direction = F(args, 0), speed = F(args, 1);
    self->SetDirection(direction);
    self->SetSpeed(speed);
}
INSTANCE_BUILTIN(f_motion_add)
{
    if (self == nullptr) return;
    const float direction = F(args, 0), speed = F(args, 1);
    self->AddMotion(direction, speed);
}
INSTANCE_BUILTIN(f_distance_to_point)
{
    RValue_SetReal(result, Motion_DistanceToPoint(self, KXGetReal(args, 0), KXGetReal(args, 1)));
}
INSTANCE_BUILTIN(f_distance_to_object) { RValue_SetReal(result, Motion_DistanceToObject(self, other, I(args, 0))); }
INSTANCE_BUILTIN(f_path_start)
{
    // Without a caller the routine returns before any fetch, so the arguments are not even checked
    // in that case.
    if (self == nullptr) return;
    const int32_t path = I(args, 0);
    const float speed = F(args, 1);
    const int32_t endaction = I(args, 2);
    const bool absolute = B(args, 3);
    // The script passes an absolute flag while StartPath takes the opposite, hence the negation:
    // absolute = true arrives as false. Dropping it would swap the two placements for scripts that
    // use path_start.
    self->StartPath(path, speed, 1.0f, 0.0f, !absolute, endaction);
}
INSTANCE_BUILTIN(f_path_end)
{
    // Ending a path is a start with index -1 and neutral values for the rest, so both built-ins go
    // through StartPath and leave the path state to it.
    if (self != nullptr) self->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

// Collision and instance queries.
INSTANCE_BUILTIN(f_collision_point)
{
    SetId(result, Command_CollisionPoint(self, F(args, 0), F(args, 1), I(args, 2), B(args, 3), B(args, 4)));
}
INSTANCE_BUILTIN(f_collision_rectangle)
{
    SetId(result, Command_CollisionRectangle(self, F(args, 0), F(args, 1), F(args, 2), F(args, 3), I(args, 4),
                                             B(args, 5), B(args, 6)));
}
INSTANCE_BUILTIN(f_collision_circle)
{
    // A circle is tested as an ellipse given by its bounding box. Centre (100, 50) with radius 10
    // becomes the corners (90, 40) and (110, 60).
    const float xc = F(args, 0), yc = F(args, 1), r = F(args, 2);
    SetId(result, Command_CollisionEllipse(self, xc - r, yc - r, xc + r, yc + r, I(args, 3), B(args, 4), B(args, 5)));
}
INSTANCE_BUILTIN(f_collision_ellipse)
{
    SetId(result, Command_CollisionEllipse(self, F(args, 0), F(args, 1), F(args, 2), F(args, 3), I(args, 4),
                                           B(args, 5), B(args, 6)));
}
INSTANCE_BUILTIN(f_collision_line)
{
    SetId(result, Command_CollisionLine(self, F(args, 0), F(args, 1), F(args, 2), F(args, 3), I(args, 4), B(args, 5),
                                        B(args, 6)));
}
INSTANCE_BUILTIN(f_instance_find)
{
    const int32_t target = I(args, 0), n = I(args, 1);
    int32_t seen = 0;
    // Counts live instances in iterator order, so n is a position among those and not in the
    // room's list. With A live, B destroyed and C live, n = 0 finds A and n = 1 finds C. A
    // negative n, or one at or past the number of live matches, runs the loop out and answers
    // noone.
    for (InstanceIterator it(target, self, other); CInstance* i = it.Current(); it.Next()) {
        if (i->destroyed || i->deactivated) continue;
        // The count goes up on each live instance whether or not it matches, which is why the skip
        // above has to come before this line.
        if (seen++ == n) {
            SetCreated(result, i, TARGET_NOONE);
            return;
        }
    }
    RValue_SetReal(result, TARGET_NOONE);
}
INSTANCE_BUILTIN(f_instance_exists) { SetInstanceBool(result, Instance_Exists(self, other, I(args, 0))); }
INSTANCE_BUILTIN(f_instance_number) { RValue_SetReal(result, Instance_Number(self, other, I(args, 0))); }
INSTANCE_BUILTIN(f_instance_position) { SetId(result, Command_InstancePosition(F(args, 0), F(args, 1), I(args, 2))); }
INSTANCE_BUILTIN(f_instance_nearest) { SetId(result, Command_InstanceNearest(F(args, 0), F(args, 1), I(args, 2))); }
INSTANCE_BUILTIN(f_instance_furthest) { SetId(result, Command_InstanceFurthest(F(args, 0), F(args, 1), I(args, 2))); }
INSTANCE_BUILTIN(f_instance_place) { SetId(result, Command_InstancePlace(self, F(args, 0), F(args, 1), I(args, 2))); }

// Creating, changing and destroying.
INSTANCE_BUILTIN(f_instance_create)
{
    // The position is fetched before the object index, in the order the script wrote them,
    // although Command_CreateInstance takes the object first.
    const float x = F(args, 0), y = F(args, 1);
    SetCreated(result, Command_CreateInstance(I(args, 2), x, y), -1);
}
INSTANCE_BUILTIN(f_instance_create_depth)
{
    const float x = F(args, 0), y = F(args, 1);
    const int32_t depth = I(args, 2);
    SetCreated(result, Command_CreateInstanceDepth(I(args, 3), x, y, float(depth)), -1);
}
// Answers the copy's id in both modes, as SetId does not look at the object-runtime setting; a
// failed copy gives -4, not the -1 of the create functions.
INSTANCE_BUILTIN(f_instance_copy) { SetId(result, Instance_Copy(self, B(args, 0))); }
INSTANCE_BUILTIN(f_instance_change)
{
    const int32_t object = I(args, 0);
    Command_ChangeInstance(self, object, B(args, 1));
}
INSTANCE_BUILTIN(f_instance_destroy)
{
    // Fetches with the argument checks of a script call, then rebuilds the values as reals for
    // Instance_Destroy, which converts leniently because compiled code calls it directly.
    // instance_destroy(5, false) passes on 5.0 and 0.0.
    const int32_t target = argc > 0 ? I(args, 0) : TARGET_SELF;
    const bool perform = argc > 1 ? B(args, 1) : true;
    RValue converted[2] = {RValue_MakeReal(target), RValue_MakeReal(perform ? 1.0 : 0.0)};
    // The count is capped at 2, the size of converted, and is otherwise the script's own. With no
    // arguments it stays 0 and Instance_Destroy applies its defaults; they are the same as the
    // ones above, so keep the two in step.
    Instance_Destroy(self, other, argc > 2 ? 2 : argc, converted);
}
INSTANCE_BUILTIN(f_instance_sprite) { Command_SetSprite(self, I(args, 0)); }
// Asks about TARGET_ALL and negates the answer, so the position counts as empty when no instance
// at all is reported there.
INSTANCE_BUILTIN(f_position_empty) { SetInstanceBool(result, !Command_PositionMeeting(F(args, 0), F(args, 1), TARGET_ALL)); }
INSTANCE_BUILTIN(f_position_meeting)
{
    const bool meets = Query_PositionMeeting(self, other, F(args, 0), F(args, 1), I(args, 2));
    *result = RValue_MakeReal(meets ? 1.0 : 0.0);
    // RValue_MakeReal stores the number first and the kind is then changed to boolean, so scripts
    // that check the type see a bool here, not the real that place_meeting gives.
    result->kind = VALUE_BOOL;
}
INSTANCE_BUILTIN(f_position_destroy) { Command_PositionDestroy(F(args, 0), F(args, 1)); }
INSTANCE_BUILTIN(f_position_change)
{
    const float x = F(args, 0), y = F(args, 1);
    const int32_t object = I(args, 2);
    Command_PositionChange(x, y, object, B(args, 3));
}
INSTANCE_BUILTIN(f_instance_id_get) { RValue_SetReal(result, Instance_IdGet(I(args, 0))); }

// Deactivation and activation.
ActivationRegion RegionArgs(RValue* args)
{
    // Arguments 0 to 3 of the three region built-ins are a corner and a size, not two corners.
    // They are read in order here, and the callers then go on with argument 4, so a changed count
    // here would shift their indexes too.
    const float left = F(args, 0), top = F(args, 1), width = F(args, 2), height = F(args, 3);
    return Activation_Region(left, top, width, height);
}
INSTANCE_BUILTIN(f_instance_deactivate_all) { Instance_DeactivateAll(self, B(args, 0)); }
INSTANCE_BUILTIN(f_instance_deactivate_object) { Instance_DeactivateObject(self, other, I(args, 0)); }
INSTANCE_BUILTIN(f_instance_deactivate_region)
{
    const ActivationRegion region = RegionArgs(args);
    const bool inside = B(args, 4), notme = B(args, 5);
    Instance_DeactivateRegion(self, region, inside, notme);
}
INSTANCE_BUILTIN(f_instance_activate_all) { Instance_ActivateAll(); }
INSTANCE_BUILTIN(f_instance_activate_object) { Instance_ActivateObject(self, other, I(args, 0)); }
INSTANCE_BUILTIN(f_instance_activate_region)
{
    const ActivationRegion region = RegionArgs(args);
    Instance_ActivateRegion(region, B(args, 4));
}
INSTANCE_BUILTIN(f_instance_deactivate_region_special)
{
    const ActivationRegion region = RegionArgs(args);
    const bool inside = B(args, 4), notme = B(args, 5);
    // Arguments 6 and 7 go on as pointers to the raw script values, without a fetch, so the callee
    // sees whatever kind the script passed. The table registers eight arguments for this name,
    // which is what makes both indexes valid.
    Instance_DeactivateRegionSpecial(self, region, inside, notme, &args[6], &args[7]);
}

// Rooms and the game.
INSTANCE_BUILTIN(f_room_goto) { Command_GotoRoom(I(args, 0)); }
INSTANCE_BUILTIN(f_room_goto_previous) { Command_GotoPreviousRoom(); }
INSTANCE_BUILTIN(f_room_goto_next) { Room_GotoNextCall(); }
INSTANCE_BUILTIN(f_room_previous)
{
    const int32_t room = I(args, 0);
    const RoomServices& rooms = Run_RoomServices();
    // The conditions rely on short-circuiting: the exists service is tested for null before it is
    // called, and an unknown room is ruled out before the order is consulted. The first room has
    // no predecessor and answers -1 like the other cases.
    if (rooms.exists == nullptr || !rooms.exists(room) || rooms.first() == room || rooms.previous == nullptr) {
        RValue_SetReal(result, -1);
        return;
    }
    RValue_SetReal(result, rooms.previous(room));
}
INSTANCE_BUILTIN(f_room_next)
{
    const int32_t room = I(args, 0);
    const RoomServices& rooms = Run_RoomServices();
    // Mirrors f_room_previous with last and next: an unknown room, the last room or an absent
    // service gives -1, so a script can tell the end of the order from a room index.
    if (rooms.exists == nullptr || !rooms.exists(room) || rooms.last() == room || rooms.next == nullptr) {
        RValue_SetReal(result, -1);
        return;
    }
    RValue_SetReal(result, rooms.next(room));
}
INSTANCE_BUILTIN(f_room_restart) { Command_RestartRoom(); }
INSTANCE_BUILTIN(f_game_end) { Game_End(); }
INSTANCE_BUILTIN(f_game_restart) { Game_Restart(); }
// Serves both transition names in the table. It reads no arguments, so their different counts, 2
// and 1, do not matter, and a script gets -1 from either.
INSTANCE_BUILTIN(f_transition_none) { RValue_SetReal(result, -1); }
// The cast comes before the multiplication so that the product is 64-bit. An argument of 3000000
// gives 3000000000, which is beyond the 32-bit limit of 2147483647.
INSTANCE_BUILTIN(f_sleep) { Timing_Sleep(int64_t(I(args, 0)) * 1000); }

// Geometry.
INSTANCE_BUILTIN(f_point_in_rectangle)
{
    RValue_SetReal(result, Geometry_PointInRectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5)));
}
INSTANCE_BUILTIN(f_point_in_triangle)
{
    // Point_InTriangle's answer is used as a condition and turned into 1 or 0 here, while the
    // Geometry_ routines hand their number to the script as it is.
    RValue_SetReal(result, Point_InTriangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                     F(args, 6), F(args, 7)) ? 1 : 0);
}
INSTANCE_BUILTIN(f_point_in_circle)
{
    RValue_SetReal(result, Geometry_PointInCircle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)));
}
INSTANCE_BUILTIN(f_rectangle_in_rectangle)
{
    RValue_SetReal(result, Geometry_RectangleInRectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                                                  F(args, 5), F(args, 6), F(args, 7)));
}
INSTANCE_BUILTIN(f_rectangle_in_triangle)
{
    RValue_SetReal(result, Geometry_RectangleInTriangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                                                 F(args, 5), F(args, 6), F(args, 7), F(args, 8), F(args, 9)));
}
INSTANCE_BUILTIN(f_rectangle_in_circle)
{
    RValue_SetReal(result, Geometry_RectangleInCircle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                                               F(args, 5), F(args, 6)));
}

// One row of the registration table: the script name, the routine behind it and the argument count
// the routine may index up to. A count lower than the highest index a routine reads would let it
// read past its arguments.
struct NearEntry {
    const char* name;
    BuiltinRoutine routine;
    int argCount;  // or BuiltinArgs(least, largest)
};

// The registration order is fixed: compiled games refer to built-ins by
// the ids it gives.
const NearEntry kInstanceBuiltins[] = {
    {"move_random", f_move_random, 2},
    {"place_free", f_place_free, 2},
    {"place_empty", f_place_empty, 2},
    {"place_meeting", f_place_meeting, 3},
    {"place_snapped", f_place_snapped, 2},
    {"move_snap", f_move_snap, 2},
    {"move_towards_point", f_move_towards_point, 3},
    {"move_contact", f_move_contact, 1},
    {"move_contact_solid", f_move_contact_solid, 2},
    {"move_contact_all", f_move_contact_all, 2},
    {"move_outside_solid", f_move_outside_solid, 2},
    {"move_outside_all", f_move_outside_all, 2},
    {"move_bounce", f_move_bounce, 1},
    {"move_bounce_solid", f_move_bounce, 1},
    {"move_bounce_all", f_move_bounce_all, 1},
    {"move_wrap", f_move_wrap, 3},
    {"motion_set", f_motion_set, 2},
    {"motion_add", f_motion_add, 2},
    {"distance_to_point", f_distance_to_point, 2},
    {"distance_to_object", f_distance_to_object, 1},
    {"path_start", f_path_start, 4},
    {"path_end", f_path_end, 0},
    {"mp_linear_step", F_MpLinearStep, 4},
    {"mp_linear_path", F_MpLinearPath, 5},
    {"mp_linear_step_object", F_MpLinearStepObject, 4},
    {"mp_linear_path_object", F_MpLinearPathObject, 5},
    {"mp_potential_settings", F_MpPotentialSettings, 4},
    {"mp_potential_step", F_MpPotentialStep, 4},
    {"mp_potential_path", F_MpPotentialPath, 6},
    {"mp_potential_step_object", F_MpPotentialStepObject, 4},
    {"mp_potential_path_object", F_MpPotentialPathObject, 6},
    {"mp_grid_create", F_MpGridCreate, 6},
    {"mp_grid_destroy", F_MpGridDestroy, 1},
    {"mp_grid_clear_all", F_MpGridClearAll, 1},
    {"mp_grid_clear_cell", F_MpGridClearCell, 3},
    {"mp_grid_clear_rectangle", F_MpGridClearRectangle, 5},
    {"mp_grid_add_cell", F_MpGridAddCell, 3},
    {"mp_grid_get_cell", F_MpGridGetCell, 3},
    {"mp_grid_add_rectangle", F_MpGridAddRectangle, 5},
    {"mp_grid_add_instances", F_MpGridAddInstances, 3},
    {"mp_grid_path", F_MpGridPath, 7},
    {"mp_grid_draw", F_MpGridDraw, 1},
    {"mp_grid_to_ds_grid", F_MpGridToDsGrid, 2},
    {"collision_point", f_collision_point, 5},
    {"collision_rectangle", f_collision_rectangle, 7},
    {"collision_circle", f_collision_circle, 6},
    {"collision_ellipse", f_collision_ellipse, 7},
    {"collision_line", f_collision_line, 7},
    {"instance_find", f_instance_find, 2},
    {"instance_exists", f_instance_exists, 1},
    {"instance_number", f_instance_number, 1},
    {"instance_position", f_instance_position, 3},
    {"instance_nearest", f_instance_nearest, 3},
    {"instance_furthest", f_instance_furthest, 3},
    {"instance_place", f_instance_place, 3},
    {"instance_create", f_instance_create, 3},
    {"instance_create_depth", f_instance_create_depth, 4},
    {"instance_create_layer", F_InstanceCreateLayer, 4},
    {"instance_copy", f_instance_copy, 1},
    {"instance_change", f_instance_change, 2},
    {"instance_destroy", f_instance_destroy, BuiltinArgs(0)},
    {"instance_sprite", f_instance_sprite, 1},
    {"position_empty", f_position_empty, 2},
    {"position_meeting", f_position_meeting, 3},
    {"position_destroy", f_position_destroy, 2},
    {"position_change", f_position_change, 4},
    {"instance_id_get", f_instance_id_get, 1},
    {"instance_deactivate_all", f_instance_deactivate_all, 1},
    {"instance_deactivate_object", f_instance_deactivate_object, 1},
    {"instance_deactivate_region", f_instance_deactivate_region, 6},
    {"instance_activate_all", f_instance_activate_all, 0},
    {"instance_activate_object", f_instance_activate_object, 1},
    {"instance_activate_region", f_instance_activate_region, 5},
    {"instance_deactivate_region_special", f_instance_deactivate_region_special, 8},
    {"room_goto", f_room_goto, 1},
    {"room_goto_previous", f_room_goto_previous, 0},
    {"room_goto_next", f_room_goto_next, 0},
    {"room_previous", f_room_previous, 1},
    {"room_next", f_room_next, 1},
    {"room_restart", f_room_restart, 0},
    {"game_end", f_game_end, 0},
    {"game_restart", f_game_restart, 0},
    {"game_load", F_GameLoad, 1},
    {"game_save", F_GameSave, 1},
    {"game_save_buffer", F_GameSaveBuffer, 1},
    {"game_load_buffer", F_GameLoadBuffer, 1},
    {"transition_define", f_transition_none, 2},
    {"transition_exists", f_transition_none, 1},
    {"sleep", f_sleep, 1},
    {"point_in_rectangle", f_point_in_rectangle, 6},
    {"point_in_triangle", f_point_in_triangle, 8},
    {"point_in_circle", f_point_in_circle, 5},
    {"rectangle_in_rectangle", f_rectangle_in_rectangle, 8},
    {"rectangle_in_triangle", f_rectangle_in_triangle, 10},
    {"rectangle_in_circle", f_rectangle_in_circle, 7},
};

// The array is taken by reference so that N is deduced from the table, and a new row needs no
// separate count. Rows are registered from front to back, so inserting one in the middle moves the
// ids of those after it.
template <int N>
void RegisterTable(const NearEntry (&entries)[N])
{
    for (const NearEntry& e : entries) Builtin_Register(e.name, e.routine, e.argCount, 0);
}

}  // namespace

void Instance_RegisterBuiltins() { RegisterTable(kInstanceBuiltins); }

bool Instance_Exists(CInstance* self, CInstance* other, int32_t target)
{
    // Stops at the first live match. Destroyed and deactivated instances are passed over, so a
    // target whose instances are all deactivated counts as not existing.
    for (InstanceIterator it(target, self, other); CInstance* i = it.Current(); it.Next())
        if (!i->destroyed && !i->deactivated) return true;
    return false;
}

int32_t Instance_Number(CInstance* self, CInstance* other, int32_t target)
{
    // Command_InstanceNumber gets the target alone and has no caller to resolve self or other
    // against, so these two are answered here. The result is 1 for a live instance and 0 for a
    // null, destroyed or deactivated one.
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        const CInstance* i = target == TARGET_SELF ? self : other;
        return i != nullptr && !i->destroyed && !i->deactivated ? 1 : 0;
    }
    return Command_InstanceNumber(target);
}

int32_t Instance_Create(float x, float y, int32_t object_index)
{
    CInstance* i = Command_CreateInstance(object_index, x, y);
    // Compiled code gets the id as a number in both modes; the choice between id and object in
    // SetCreated applies to the script built-in.
    return i != nullptr ? i->id : -1;
}

void Instance_Destroy(CInstance* self, CInstance* other, int argc, RValue* args)
{
    const int32_t target = argc > 0 ? RValue_AsInt32(&args[0]) : TARGET_SELF;
    const bool perform = argc > 1 ? RValue_AsBool(&args[1]) : true;
    for (InstanceIterator it(target, self, other); CInstance* i = it.Current(); it.Next()) {
        // An event run for one match may destroy or deactivate a later one, so the state is tested
        // at each step and not once before the loop. This also keeps a destroyed instance from
        // being destroyed and counted a second time.
        if (i->destroyed || i->deactivated) continue;
        if (perform) {
            Command_DestroyInstance(i);
            continue;
        }
        // Marked first, as a destroy with its event is: a save or destroy
        // made inside the clean-up event sees the instance on its way out.
        i->destroy_done = 1;
        // Even with perform = false the clean-up event still runs; what this branch leaves out is
        // Command_DestroyInstance. The order is destroy_done, event, then destroyed, so the
        // instance does not yet count as destroyed while its event runs.
        PerformEventOnInstance(i, i, EVENT_CLEANUP, 0);
        i->destroyed = 1;
        // The room is looked up after the event, so the count goes to the room that is current
        // then. It rises by one for each instance marked in this branch: three matches without
        // events add 3.
        if (RunRoom* room = Run_State().room) ++room->destroyed_waiting;
    }
}

CInstance* Instance_Copy(CInstance* self, bool perform)
{
    RunRoom* room = Run_State().room;
    // A copy needs both a source and a room to put it in; if either is absent nothing has been
    // created yet and null is answered.
    if (self == nullptr || room == nullptr) return nullptr;
    CInstance* copy = room->AddInstance(self->x, self->y, self->object_index);
    // The new instance's id is saved and put back around CopyState, so the copy keeps the one
    // AddInstance gave it. Two instances with the same id could not be told apart by scripts.
    const int32_t own_id = copy->id;
    copy->CopyState(self, true);
    copy->id = own_id;
    // Queued after the state has been copied, so that the depth the room acts on is the one taken
    // from self.
    Run_QueueDepthChange(copy);
    // The events run last, on a copy that already has its own id and the copied state, so what
    // they set replaces copied values. Without perform neither event runs and created is not set
    // here.
    if (perform) {
        PerformEventOnInstance(copy, copy, EVENT_PRECREATE, 0);
        PerformEventOnInstance(copy, copy, EVENT_CREATE, 0);
        copy->created = 1;
    }
    return copy;
}

int32_t Instance_IdGet(int32_t n)
{
    RunRoom* room = Run_State().room;
    // Valid positions run from 0 to count - 1; with three instances, n = 3 or n = -1 answers
    // noone. The list is not filtered, so unlike instance_find a position can belong to a
    // destroyed or deactivated instance.
    if (room == nullptr || n < 0 || n >= room->instances.count) return TARGET_NOONE;
    const CInstance* i = InstanceList_At(room->instances, n);
    return i != nullptr ? i->id : TARGET_NOONE;
}

// These three are the direct entry points for compiled code, and the script built-ins call them
// too, so both routes end in the same command.
void Room_GotoNextCall() { Command_GotoNextRoom(); }
void Game_End() { Command_EndGame(); }
void Game_Restart() { Command_RestartGame(); }
