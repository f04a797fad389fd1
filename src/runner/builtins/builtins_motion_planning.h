// The motion-planning and motion-grid built-ins (mp_*): each fetches its
// arguments, calls the planner or the grid and sets the result. They take
// their rows in the instance built-in table (builtins_instance.cpp).
#pragma once

#include "core/values/builtin_function.h"

// Declares twenty-one script-callable routines that share one signature: a result slot, two
// instance pointers, an argument count and the argument array. Because the signatures match, one
// table can hold them all as the same kind of function pointer, so a changed parameter has to
// change in every routine and in that pointer type together. The step and path routines come
// first, with the settings routine among them, and the grid routines follow. The signatures do not
// tell how many arguments a routine needs or of what kind, so the compiler cannot catch a mismatch
// there.
void F_MpLinearStep(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpLinearPath(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpLinearStepObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpLinearPathObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpPotentialSettings(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpPotentialStep(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpPotentialPath(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpPotentialStepObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpPotentialPathObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// No grid type appears in this signature or in those below, so a script can only refer to a grid
// through a plain value passed in args.
void F_MpGridCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridDestroy(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridClearAll(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridClearCell(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridClearRectangle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridAddCell(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridGetCell(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridAddRectangle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridAddInstances(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridPath(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridDraw(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridToDsGrid(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
