// A missing room makes every row do nothing (inquiries answer their stated
// value); the rows change the room table's templates, not a running room.
#include "room/builtins/builtins_room_assets.h"

#include <algorithm>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/values/rvalue.h"
#include "core/memory/small_containers.h"
#include "core/text/text_utils.h"
#include "draw/sprites/background.h"
#include "room/scene/room.h"
#include "room/scene/room_table.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Implements the script calls that read and edit rooms by number. A handler takes its room index
// from args[0], looks the room up through RoomArg, or a view inside it through AssetViewArg, and
// writes the remaining arguments straight into the fields found. Creating, copying and assigning
// rooms go to the room table's own functions instead. Handlers share one signature, so kAssetRows
// can hold them beside their script names, and Room_RegisterResourceBuiltins passes on the rows
// that suit the game's data generation.
#define ROOM_BUILTIN(name)                                                                                      \
    void name([[maybe_unused]] RValue* result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

using namespace builtin_args;

CRoom* RoomArg(RValue* args) { return Room_Get(I(args, 0)); }

// The view named by args[1] of the room in args[0]; null when either is missing.
RoomView* AssetViewArg(RValue* args)
{
    CRoom* room = RoomArg(args);
    const int32_t n = I(args, 1);
    // The room test comes first so that a missing room never reaches the views array. The pointer
    // leads into the room itself, so a caller's writes change the room directly.
    return room != nullptr && n >= 0 && n < ROOM_VIEW_COUNT ? &room->views[n] : nullptr;
}

ROOM_BUILTIN(f_room_exists) { RValue_SetReal(result, Room_Exists(I(args, 0)) ? 1 : 0); }
ROOM_BUILTIN(f_room_get_name) { RValue_SetString(result, Room_GetName(I(args, 0))); }

ROOM_BUILTIN(f_room_set_width)
{
    if (CRoom* r = RoomArg(args)) r->width = I(args, 1);
}
ROOM_BUILTIN(f_room_set_height)
{
    if (CRoom* r = RoomArg(args)) r->height = I(args, 1);
}
ROOM_BUILTIN(f_room_set_caption)
{
    CRoom* r = RoomArg(args);
    if (r == nullptr) return;
    const char* text = KXGetString(args, 1);
    // The room owns its caption as a separate copy, so the old text is released before the pointer
    // is replaced. A null argument is stored as a copy of empty text rather than as null.
    MM_FREE(r->caption);
    r->caption = Text_Copy(text != nullptr ? text : "");
}
ROOM_BUILTIN(f_room_set_persistent)
{
    if (CRoom* r = RoomArg(args)) r->persistent = B(args, 1);
}
ROOM_BUILTIN(f_room_set_code)
{
    CRoom* r = RoomArg(args);
    const char* text = KXGetString(args, 1);
    if (r != nullptr) r->code_text = text != nullptr ? text : "";
}
ROOM_BUILTIN(f_room_set_background_colour)
{
    CRoom* r = RoomArg(args);
    if (r == nullptr) return;
    r->colour = I(args, 1);
    r->show_colour = B(args, 2);
}

ROOM_BUILTIN(f_room_set_background)
{
    CRoom* r = RoomArg(args);
    const int32_t n = I(args, 1);
    // Slots run from 0 to 7; any other number leaves the room unchanged, with no report.
    if (r == nullptr || n < 0 || n >= 8) return;
    RoomBackground& b = r->backgrounds[n];
    b.visible = B(args, 2);
    b.foreground = B(args, 3);
    b.background_index = I(args, 4);
    b.x = F(args, 5);
    b.y = F(args, 6);
    b.tile_horizontally = B(args, 7);
    b.tile_vertically = B(args, 8);
    b.hspeed = F(args, 9);
    b.vspeed = F(args, 10);
    b.alpha = F(args, 11);
    // The call has no scale arguments, so setting a slot also puts its scale back to 1, whatever
    // it held before.
    b.xscale = b.yscale = 1.0f;
}

ROOM_BUILTIN(f_room_set_view)
{
    RoomView* v = AssetViewArg(args);
    if (v == nullptr) return;
    v->visible = B(args, 2);
    v->view_x = F(args, 3);
    v->view_y = F(args, 4);
    v->view_width = F(args, 5);
    v->view_height = F(args, 6);
    v->port_x = I(args, 7);
    v->port_y = I(args, 8);
    v->port_width = I(args, 9);
    v->port_height = I(args, 10);
    v->border_x = I(args, 11);
    v->border_y = I(args, 12);
    v->speed_x = I(args, 13);
    v->speed_y = I(args, 14);
    v->followed = I(args, 15);
}

// Changes only visibility and the port rectangle; the view rectangle, borders, speeds and followed
// object that room_set_view writes keep their values.
ROOM_BUILTIN(f_room_set_viewport)
{
    RoomView* v = AssetViewArg(args);
    if (v == nullptr) return;
    v->visible = B(args, 2);
    v->port_x = I(args, 3);
    v->port_y = I(args, 4);
    v->port_width = I(args, 5);
    v->port_height = I(args, 6);
}

ROOM_BUILTIN(f_room_get_viewport)
{
    const RoomView* v = AssetViewArg(args);
    if (v == nullptr) {
        // A missing room or view still yields five elements, so a script can index the result
        // without testing its length. The order matches the normal answer: visible, port x, port
        // y, port width, port height.
        Array_CreateResult(result, 5, 0.0, 0.0, 0.0, 0.0, 0.0);
        return;
    }
    Array_CreateResult(result, 5, v->visible ? 1.0 : 0.0, double(v->port_x), double(v->port_y),
                       double(v->port_width), double(v->port_height));
}

ROOM_BUILTIN(f_room_set_view_enabled)
{
    if (CRoom* r = RoomArg(args)) r->views_enabled = B(args, 1);
}
ROOM_BUILTIN(f_room_get_camera)
{
    const RoomView* v = AssetViewArg(args);
    // Answers -1 when the room or view is missing, the same value a view would give if its
    // camera_id were -1.
    RValue_SetReal(result, v ? v->camera_id : -1);
}
ROOM_BUILTIN(f_room_set_camera)
{
    if (RoomView* v = AssetViewArg(args)) v->camera_id = I(args, 2);
}

ROOM_BUILTIN(f_room_add) { RValue_SetReal(result, Room_Add()); }
ROOM_BUILTIN(f_room_duplicate) { RValue_SetReal(result, Room_Duplicate(I(args, 0))); }
ROOM_BUILTIN(f_room_assign)
{
    if (!Room_Assign(I(args, 0), I(args, 1))) Error_ReportRuntime("Error assigning a room.", false);
}

ROOM_BUILTIN(f_room_instance_add)
{
    CRoom* r = RoomArg(args);
    RValue_SetReal(result, r ? r->AddStoredInstance(F(args, 1), F(args, 2), I(args, 3)) : -1);
}
ROOM_BUILTIN(f_room_instance_clear)
{
    if (CRoom* r = RoomArg(args)) r->ClearStoredInstances();
}

// room_tile_add and room_tile_add_ext: the stored tile's colour carries the
// alpha in its top byte.
template <bool Extended>
ROOM_BUILTIN(room_tile_add)
{
    CRoom* r = RoomArg(args);
    if (r == nullptr) {
        RValue_SetReal(result, -1);
        return;
    }
    const int32_t back = I(args, 1);
    if (!Background_Exists(back)) {
        Error_ReportRuntime("Background does not exist.", false);
        RValue_SetReal(result, -1);
        return;
    }
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
    // Arguments 9 to 11 are read only here, because the plain form is registered with 9 arguments
    // and its last index is 8.
    if (Extended) {
        xscale = F(args, 9);
        yscale = F(args, 10);
        // Clamping keeps the product within 0 to 255, so it fits the top byte after the shift. The
        // conversion truncates: alpha 0.5 gives 127.5, then 127, and the colour becomes
        // 0x7FFFFFFF; alpha 3 is treated as 1 and gives 0xFFFFFFFF.
        const double alpha = std::clamp(KXGetReal(args, 11), 0.0, 1.0);
        colour = (uint32_t(alpha * 255.0) << 24) | 0xFFFFFFu;
    }
    RValue_SetReal(result, r->AddStoredTile(back, I(args, 2), I(args, 3), I(args, 4), I(args, 5), F(args, 6), F(args, 7),
                                     F(args, 8), xscale, yscale, colour));
}
ROOM_BUILTIN(f_room_tile_clear)
{
    if (CRoom* r = RoomArg(args)) r->ClearStoredTiles();
}

// One registration entry. The handlers index args without checking their own argc, so argc here
// must cover the highest index read: room_set_view reads up to args[15] and therefore states 16.
struct AssetRow {
    const char* name;
    BuiltinRoutine routine;
    int argc;
    int generation;  // 0 every game, 1 first-generation, 2 second-generation data only
};

// Two names may share a routine, as room_name and room_get_name do, or the two spellings of
// colour. A handler that starts reading a further argument needs its count raised here too.
const AssetRow kAssetRows[] = {
    {"room_exists", f_room_exists, 1, 0},
    {"room_get_name", f_room_get_name, 1, 0},
    {"room_name", f_room_get_name, 1, 0},
    {"room_set_width", f_room_set_width, 2, 0},
    {"room_set_height", f_room_set_height, 2, 0},
    {"room_set_caption", f_room_set_caption, 2, 0},
    {"room_set_persistent", f_room_set_persistent, 2, 0},
    {"room_set_code", f_room_set_code, 2, 0},
    {"room_set_background_color", f_room_set_background_colour, 3, 0},
    {"room_set_background_colour", f_room_set_background_colour, 3, 0},
    {"room_set_background", f_room_set_background, 12, 0},
    {"room_set_view", f_room_set_view, 16, 1},
    {"room_set_viewport", f_room_set_viewport, 7, 2},
    {"room_get_viewport", f_room_get_viewport, 2, 2},
    {"room_set_view_enabled", f_room_set_view_enabled, 2, 0},
    {"room_get_camera", f_room_get_camera, 2, 2},
    {"room_set_camera", f_room_set_camera, 3, 2},
    {"room_add", f_room_add, 0, 0},
    {"room_duplicate", f_room_duplicate, 1, 0},
    {"room_assign", f_room_assign, 2, 0},
    {"room_instance_add", f_room_instance_add, 4, 0},
    {"room_instance_clear", f_room_instance_clear, 1, 0},
    {"room_tile_add", room_tile_add<false>, 9, 0},
    {"room_tile_add_ext", room_tile_add<true>, 12, 0},
    {"room_tile_clear", f_room_tile_clear, 1, 0},
};

}  // namespace

void Room_RegisterResourceBuiltins(bool second_generation)
{
    // Rows marked 0 always pass; the flag picks which of the other two marks joins them. With
    // second_generation true, room_get_camera (2) is registered and room_set_view (1) is skipped;
    // with false it is the reverse.
    for (const AssetRow& r : kAssetRows)
        if (r.generation == 0 || r.generation == (second_generation ? 2 : 1))
            Builtin_Register(r.name, r.routine, r.argc, 0);
}
