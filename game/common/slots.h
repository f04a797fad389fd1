// A game variable of an instance read and written by its slot; a slot the
// instance lacks reads as nothing and ignores writes.
#pragma once

#include <cstdint>

struct CInstance;

// The slot as a real; NaN when missing or not a number.
double Game_SlotNum(CInstance* self, int32_t slot);
void Game_SetSlotNum(CInstance* self, int32_t slot, double value);
void Game_SetSlotText(CInstance* self, int32_t slot, const char* text);
// Whether the slot holds exactly the string `text`.
bool Game_SlotIsText(CInstance* self, int32_t slot, const char* text);
// `+=` and `-=` of a number under the runtime's value rules: adding to text,
// or subtracting from anything but a number, is its fatal error; an addition
// leaves a value of another kind as it was.
void Game_SlotAdd(CInstance* self, int32_t slot, double value);
void Game_SlotSub(CInstance* self, int32_t slot, double value);
