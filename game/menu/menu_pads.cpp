// Gamepads arriving and leaving while the menu is up: a new pad is prepared
// and recorded, and takes the menu keys when no pad has them.
#include <cmath>
#include <string>

#include "game/menu/menu_calls.h"
#include "game/menu/menu_frame.h"
#include "game/native.h"
#include "game/tables.h"
#include "game/vars.h"

namespace menu {

namespace {

constexpr int32_t kRunnerPads = 12;
constexpr int32_t kTableSlots = 9;

RValue MapValue(CInstance* self, double map, const char* key)
{
    const Arg m(map), k(key);
    return Call(self, "ds_map_find_value", {&m, &k});
}

void DebugLine(CInstance* self, const std::string& text)
{
    const Arg line(text);
    CallVoid(self, "show_debug_message", {&line});
}

// The pad number as an index below `limit`, or -1.
int32_t PadIndex(const RValue& value, int32_t limit)
{
    if (!IsReal(value)) return -1;
    const double real = AsReal(value);
    if (real != std::floor(real) || real < 0 || real >= limit) return -1;
    return int32_t(real);
}

}  // namespace

RValue* Menu3_Async(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu3Async]);
    const double map = BuiltinReal(self, kAsyncLoadVar);
    RValue type = MapValue(self, map, "event_type");
    RValue index = MapValue(self, map, "pad_index");
    const char* type_text = type.Kind() == VALUE_STRING ? RValue_GetStringText(&type) : nullptr;
    DebugLine(self, std::string("Event = ") + (type_text ? type_text : ""));
    {
        const Arg value(index);
        RValue shown = Call(self, "string", {&value});
        const char* text = shown.Kind() == VALUE_STRING ? RValue_GetStringText(&shown) : nullptr;
        DebugLine(self, std::string("Pad = ") + (text ? text : ""));
        RValue_Free(&shown);
    }
    // A pad outside the nine slots of the table changes neither the table nor
    // the menu pad; a runner pad is still prepared.
    const int32_t runner_pad = PadIndex(index, kRunnerPads);
    const int32_t slot = PadIndex(index, kTableSlots);
    if (IsText(type, "gamepad discovered")) {
        if (runner_pad >= 0) {
            const Arg p(runner_pad), zone(0.5), threshold(0.1);
            CallVoid(self, "gamepad_set_axis_deadzone", {&p, &zone});
            CallVoid(self, "gamepad_set_button_threshold", {&p, &threshold});
        }
        if (slot >= 0 && Game_RealEqual(ArrayReal(self, var::player, slot), kNone)) {
            SetArrayReal(self, var::player, slot, slot);
            if (SlotIs(self, var::playermenu, kNone)) SetReal(self, var::playermenu, slot);
        }
    } else if (IsText(type, "gamepad lost")) {
        if (slot >= 0 && !Game_RealEqual(ArrayReal(self, var::player, slot), kNone)) {
            SetArrayReal(self, var::player, slot, kNone);
            if (SlotIs(self, var::playermenu, slot)) SetReal(self, var::playermenu, kNone);
        }
    }
    RValue_Free(&type);
    RValue_Free(&index);
    return result;
}

}  // namespace menu
