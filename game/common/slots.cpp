/*
 * Each function asks Game_Slot for a pointer to the variable and tests it for null before use, so
 * callers need no check of their own. Numeric reads turn the stored kinds into a double, and the
 * NaN they give otherwise makes ordinary comparisons false. Writes replace the value in place,
 * while add and subtract pass the slot as both operand and destination.
 */
#include "game/common/slots.h"

#include <cstring>
#include <limits>

#include "core/values/operators.h"
#include "core/values/rvalue.h"
#include "game/native.h"

double Game_SlotNum(CInstance* self, int32_t slot)
{
    const RValue* v = Game_Slot(self, slot);
    if (v == nullptr) return std::numeric_limits<double>::quiet_NaN();
    switch (v->Kind()) {
    case VALUE_REAL: return v->val;
    case VALUE_INT32:
    case VALUE_BOOL: return double(v->v32);
    case VALUE_INT64: return double(v->v64);
    default: return std::numeric_limits<double>::quiet_NaN();
    }
}

void Game_SetSlotNum(CInstance* self, int32_t slot, double value)
{
    RValue* v = Game_Slot(self, slot);
    if (v == nullptr) return;
    // The old value may be a string, so it is released before being overwritten.
    RValue_Free(v);
    *v = RValue_MakeReal(value);
}

void Game_SetSlotText(CInstance* self, int32_t slot, const char* text)
{
    if (RValue* v = Game_Slot(self, slot)) RValue_SetString(v, text);
}

bool Game_SlotIsText(CInstance* self, int32_t slot, const char* text)
{
    const RValue* v = Game_Slot(self, slot);
    if (v == nullptr || v->Kind() != VALUE_STRING) return false;
    const char* own = RValue_GetStringText(v);
    return own != nullptr && std::strcmp(own, text) == 0;
}

void Game_SlotAdd(CInstance* self, int32_t slot, double value)
{
    if (RValue* v = Game_Slot(self, slot)) RValue_AddReal(v, v, value);
}

void Game_SlotSub(CInstance* self, int32_t slot, double value)
{
    if (RValue* v = Game_Slot(self, slot)) RValue_SubReal(v, v, value);
}
