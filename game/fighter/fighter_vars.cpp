// The fighter's variables as compiled game code reads and writes them.
#include <cmath>

#include "draw/sprites/sprite.h"
#include "game/common/slots.h"
#include "game/fighter/fighter.h"

namespace fighter {

// Reads numeric variables through NumberOf, which reports whether the slot holds a number at all:
// Num then falls back to 0, while the comparisons fail. A test and its opposite can therefore both
// be false, so !Gt is not the same as Le for a slot holding text. Writes go to the shared slot
// helpers, except Copy, which replaces the cell's content itself.
bool IsNumber(const RValue& v)
{
    const RValueKind k = v.Kind();
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

namespace {
bool NumberOf(CInstance* self, int32_t slot, double* out)
{
    RValue* cell = Game_Slot(self, slot);
    // On failure `out` stays unwritten, so callers must look at the result before using it.
    if (cell == nullptr || !IsNumber(*cell)) return false;
    *out = RValue_AsReal(cell);
    return true;
}
}  // namespace

double Num(CInstance* self, int32_t slot)
{
    double v = 0.0;
    return NumberOf(self, slot, &v) ? v : 0.0;
}

bool Eq(CInstance* self, int32_t slot, double v)
{
    double a;
    return NumberOf(self, slot, &a) && RealEq(a, v);
}
bool Gt(CInstance* self, int32_t slot, double v)
{
    double a;
    return NumberOf(self, slot, &a) && RealGt(a, v);
}
bool Lt(CInstance* self, int32_t slot, double v)
{
    double a;
    return NumberOf(self, slot, &a) && RealLt(a, v);
}
bool Ge(CInstance* self, int32_t slot, double v)
{
    // With the epsilon, 4.99999999995 still passes as at least 5.
    double a;
    return NumberOf(self, slot, &a) && !RealLt(a, v);
}
bool Le(CInstance* self, int32_t slot, double v)
{
    double a;
    return NumberOf(self, slot, &a) && !RealGt(a, v);
}

bool IsText(CInstance* self, int32_t slot, const char* text) { return Game_SlotIsText(self, slot, text); }

void Set(CInstance* self, int32_t slot, double v) { Game_SetSlotNum(self, slot, v); }

void SetText(CInstance* self, int32_t slot, const char* text) { Game_SetSlotText(self, slot, text); }

void Copy(CInstance* self, int32_t slot, const RValue& v)
{
    RValue* cell = Game_Slot(self, slot);
    // Copying a cell onto itself must stop here, since the free below would destroy the source
    // first.
    if (cell == nullptr || cell == &v) return;
    RValue_Free(cell);
    cell->CopyFrom(v);
}

void Add(CInstance* self, int32_t slot, double v) { Game_SlotAdd(self, slot, v); }
void Sub(CInstance* self, int32_t slot, double v) { Game_SlotSub(self, slot, v); }

int32_t SpriteNamed(const char* name) { return Sprite_Find(name); }

}  // namespace fighter
