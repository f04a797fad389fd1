// Accessors of the running CRoom's caption, colour and background slots; the
// renderer reads what they store on its next pass. With no room running they
// read 0 (the caption "") and write nothing.
#include "room/builtins/room_variables.h"

#include <cstring>
#include <iterator>

#include "core/memory/memory.h"
#include "room/scene/room.h"
#include "runner/instances/run_state.h"
#include "runner/variables/variables_convert.h"
#include "runner/variables/variables_runner.h"
#include "script/variables/builtin_variables.h"

namespace {

// Connects script variable names to fields of the running room. Each access looks the room up
// again, and a room that is not a CRoom counts as none, so no pointer is kept across a room
// change. Slot narrows the access to one background, and the templates read or write the field
// named by their member pointer. kRoomVariableRows pairs the names with these functions, and
// Room_AddVariableFamilies adds the table to the variable system.
CRoom* CurrentCRoom() { return dynamic_cast<CRoom*>(Run_State().room); }

bool GetCaption(CInstance*, int32_t, RValue* out)
{
    const CRoom* room = CurrentCRoom();
    // A room without caption text holds null, which scripts see as an empty string.
    RValue_CreateString(out, room != nullptr && room->caption != nullptr ? room->caption : "");
    return true;
}
// Any value that is not a String leaves the caption with no text.
bool SetCaption(CInstance*, int32_t, RValue* value)
{
    CRoom* room = CurrentCRoom();
    if (room == nullptr) return true;
    const char* text = value->Kind() == VALUE_STRING ? RValue_GetStringText(value) : nullptr;
    // The room owns its caption buffer, so the old one is released before the pointer is replaced.
    // Setting null right after keeps the field valid when the new value has no text.
    MM_FREE(room->caption);
    room->caption = nullptr;
    if (text != nullptr) {
        const size_t length = std::strlen(text);
        // One byte more than the length holds the terminator, which the copy below includes:
        // "Hall" takes 5 bytes.
        room->caption = static_cast<char*>(MM_ALLOC(length + 1));
        std::memcpy(room->caption, text, length + 1);
    }
    return true;
}

bool GetColour(CInstance*, int32_t, RValue* out)
{
    const CRoom* room = CurrentCRoom();
    // Read as unsigned, so a stored -1 comes back as 4294967295.
    return Var_Yield(out, room != nullptr ? double(uint32_t(room->colour)) : 0.0);
}
bool SetColourVariable(CInstance*, int32_t, RValue* value)
{
    if (CRoom* room = CurrentCRoom()) room->colour = Var_Rounded(value);
    return true;
}
bool GetShowColour(CInstance*, int32_t, RValue* out)
{
    const CRoom* room = CurrentCRoom();
    return Var_Yield(out, room != nullptr && room->show_colour);
}
bool SetShowColour(CInstance*, int32_t, RValue* value)
{
    // Only a rounded value above 0 switches the colour on; 0 and negative numbers switch it off.
    if (CRoom* room = CurrentCRoom()) room->show_colour = Var_Rounded(value) > 0;
    return true;
}

// Returns a pointer into the room itself, so writing through it changes the room at once. Var_Slot
// alone maps the script's index to an array position.
RoomBackground* Slot(int32_t arrayIndex)
{
    CRoom* room = CurrentCRoom();
    return room != nullptr ? &room->backgrounds[Var_Slot(arrayIndex)] : nullptr;
}
// One getter for bool, float and integer fields; a true flag reads as 1.
template <typename T, T RoomBackground::*Field>
bool GetSlot(CInstance*, int32_t arrayIndex, RValue* out)
{
    const RoomBackground* slot = Slot(arrayIndex);
    return Var_Yield(out, slot != nullptr ? double(slot->*Field) : 0.0);
}
// Follows the same rule as background_showcolour: above 0 after rounding is true.
template <bool RoomBackground::*Field>
bool SetSlotFlag(CInstance*, int32_t arrayIndex, RValue* value)
{
    if (RoomBackground* slot = Slot(arrayIndex)) slot->*Field = Var_Rounded(value) > 0;
    return true;
}
template <float RoomBackground::*Field>
bool SetSlotFloat(CInstance*, int32_t arrayIndex, RValue* value)
{
    if (RoomBackground* slot = Slot(arrayIndex)) slot->*Field = Var_Float(value);
    return true;
}
template <int32_t RoomBackground::*Field>
bool SetSlotRounded(CInstance*, int32_t arrayIndex, RValue* value)
{
    if (RoomBackground* slot = Slot(arrayIndex)) slot->*Field = Var_Rounded(value);
    return true;
}
// The size of the background asset the slot names; 0 when it names none.
template <bool Width>
bool GetSlotSize(CInstance*, int32_t arrayIndex, RValue* out)
{
    const RoomBackground* slot = Slot(arrayIndex);
    const RunnerVariableServices& services = RunnerVariable_Services();
    // The size comes from a service that may not be installed, so the function pointer is tested
    // before the call. Index 0 is a valid background; only negative ones mean none.
    const auto size = Width ? services.background_width : services.background_height;
    if (slot == nullptr || size == nullptr || slot->background_index < 0) return Var_Yield(out, 0.0);
    return Var_Yield(out, size(slot->background_index));
}

#define BG_FLAG(name, field) {name, GetSlot<bool, &RoomBackground::field>, SetSlotFlag<&RoomBackground::field>}
#define BG_FLOAT(name, field) {name, GetSlot<float, &RoomBackground::field>, SetSlotFloat<&RoomBackground::field>}
// Reads back signed, so a background_blend of -1 stays -1, unlike background_colour.
#define BG_INT(name, field) {name, GetSlot<int32_t, &RoomBackground::field>, SetSlotRounded<&RoomBackground::field>}

// Both spellings of colour share the same functions and so the same field. Width and height have
// no setter because they belong to the background asset, not the slot.
const BuiltinAccessor kRoomVariableRows[] = {
    {"room_caption", GetCaption, SetCaption},
    {"background_color", GetColour, SetColourVariable},
    {"background_colour", GetColour, SetColourVariable},
    {"background_showcolor", GetShowColour, SetShowColour},
    {"background_showcolour", GetShowColour, SetShowColour},
    BG_FLAG("background_visible", visible),
    BG_FLAG("background_foreground", foreground),
    BG_INT("background_index", background_index),
    BG_FLOAT("background_x", x),
    BG_FLOAT("background_y", y),
    {"background_width", GetSlotSize<true>, nullptr},
    {"background_height", GetSlotSize<false>, nullptr},
    BG_FLAG("background_htiled", tile_horizontally),
    BG_FLAG("background_vtiled", tile_vertically),
    BG_FLOAT("background_xscale", xscale),
    BG_FLOAT("background_yscale", yscale),
    BG_FLOAT("background_hspeed", hspeed),
    BG_FLOAT("background_vspeed", vspeed),
    BG_INT("background_blend", blend),
    BG_FLOAT("background_alpha", alpha),
};

#undef BG_FLAG
#undef BG_FLOAT
#undef BG_INT

}  // namespace

// The runner's own families are added first, then the room's rows.
void Room_AddVariableFamilies()
{
    Runner_AddVariableFamilies();
    Variable_AddAccessorFamily(kRoomVariableRows, int(std::size(kRoomVariableRows)));
}
