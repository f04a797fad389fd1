// Arguments are fetched in order (a wrong kind stops at the first bad one);
// the plain planner forms test against every instance (-3) with their all
// flag, the _object forms against their target with the flag set.
#include "runner/builtins/builtins_motion_planning.h"

#include <algorithm>

#include "core/errors/error.h"
#include "core/memory/size_limits.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "runner/collision/collision_queries.h"
#include "runner/instances/instance.h"
#include "runner/instances/instance_iterator.h"
#include "runner/motion/motion_grid.h"
#include "runner/motion/motion_planning.h"
#include "runner/paths/path.h"

namespace {

// Defines the routines with the signature the instance table expects. They stand outside the
// unnamed namespace because builtins_instance.cpp registers them by name.
#define MP_BUILTIN(name)                                                                                     \
    void name([[maybe_unused]] RValue* result, [[maybe_unused]] CInstance* self,                            \
              [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// Writes the whole value through RValue_MakeReal, so scripts get the real 1.0 or 0.0 for success
// or failure.
void SetPlanningBool(RValue* result, bool b) { *result = RValue_MakeReal(b ? 1.0 : 0.0); }

using namespace builtin_args;

// The route-writing forms need an existing path; without one the result
// stays as the caller prepared it.
CPath* RoutePath(int32_t index)
{
    // Reports the error and still returns null, so callers have to test the pointer before they
    // plan or write a route.
    CPath* path = Path_Get(index);
    if (path == nullptr) Error_ReportRuntime("Trying to assign to a non-existing path.", false);
    return path;
}

using StepFn = bool (*)(CInstance*, float, float, float, int32_t, int32_t);

// (x, y, step size, all flag or target)
void Step(StepFn step, RValue* result, CInstance* self, RValue* args, bool object_form)
{
    // Serves the linear and the potential planner, which share the StepFn signature. The numbers
    // are read into locals first so that the fetch order does not depend on how the call evaluates
    // its arguments.
    const float x = F(args, 0), y = F(args, 1), size = F(args, 2);
    int32_t target = TARGET_ALL, all = 1;
    // Argument 3 has two meanings: a target in the object form, a flag in the plain one. Just one
    // of the branches fetches it, and the other variable keeps its starting value.
    if (object_form) target = I(args, 3);
    else all = B(args, 3) ? 1 : 0;
    SetPlanningBool(result, step(self, x, y, size, target, all));
}

// (path, x, y, step size, all flag or target)
void LinearPath(RValue* result, CInstance* self, RValue* args, bool object_form)
{
    const int32_t path_index = I(args, 0);
    const float x = F(args, 1), y = F(args, 2), size = F(args, 3);
    int32_t target = TARGET_ALL, all = 1;
    if (object_form) target = I(args, 4);
    else all = B(args, 4) ? 1 : 0;
    // The path is looked up after the last fetch, so a bad argument is met before a missing path
    // is reported. The planner runs only with a path to write to.
    if (CPath* path = RoutePath(path_index)) SetPlanningBool(result, Motion_LinearPath(self, path, x, y, size, target, all));
}

// (path, x, y, step size, factor, all flag or target)
void PotentialPath(RValue* result, CInstance* self, RValue* args, bool object_form)
{
    const int32_t path_index = I(args, 0);
    const float x = F(args, 1), y = F(args, 2), size = F(args, 3), factor = F(args, 4);
    int32_t target = TARGET_ALL, all = 1;
    if (object_form) target = I(args, 5);
    else all = B(args, 5) ? 1 : 0;
    // Same order as in LinearPath, but factor sits at index 4 and moves the flag or target to
    // index 5, which is why the two forms do not share their fetches.
    if (CPath* path = RoutePath(path_index))
        SetPlanningBool(result, Motion_PotentialPath(self, path, x, y, size, factor, target, all));
}

}  // namespace

// The eight planner built-ins are thin: they pick the planner function and say through object_form
// how the last argument is to be read.
MP_BUILTIN(F_MpLinearStep) { Step(Motion_LinearStep, result, self, args, false); }
MP_BUILTIN(F_MpLinearPath) { LinearPath(result, self, args, false); }
MP_BUILTIN(F_MpLinearStepObject) { Step(Motion_LinearStep, result, self, args, true); }
MP_BUILTIN(F_MpLinearPathObject) { LinearPath(result, self, args, true); }
MP_BUILTIN(F_MpPotentialSettings)
{
    const float max_rotation = F(args, 0), rotation_step = F(args, 1), look_ahead = F(args, 2);
    Motion_PotentialSettings(max_rotation, rotation_step, look_ahead, B(args, 3));
}
MP_BUILTIN(F_MpPotentialStep) { Step(Motion_PotentialStep, result, self, args, false); }
MP_BUILTIN(F_MpPotentialPath) { PotentialPath(result, self, args, false); }
MP_BUILTIN(F_MpPotentialStepObject) { Step(Motion_PotentialStep, result, self, args, true); }
MP_BUILTIN(F_MpPotentialPathObject) { PotentialPath(result, self, args, true); }

MP_BUILTIN(F_MpGridCreate)
{
    const int32_t left = I(args, 0), top = I(args, 1), columns = I(args, 2), rows = I(args, 3);
    const int32_t width = I(args, 4), height = I(args, 5);
    // Limits the cell count before anything is created. Negative counts are taken as 0 for this
    // test alone, so they pass it and reach Grid_Create as given. A refused size reports the error
    // and answers -1 as the handle.
    if (Size_Product(std::max(columns, 0), std::max(rows, 0), SIZE_MAX_ELEMENTS) < 0) {
        Error_ReportRuntime("mp_grid_create: Illegal size", false);
        *result = RValue_MakeReal(-1);
        return;
    }
    *result = RValue_MakeReal(Grid_Create(left, top, columns, rows, width, height));
}
MP_BUILTIN(F_MpGridDestroy) { Grid_Destroy(I(args, 0)); }
MP_BUILTIN(F_MpGridClearAll)
{
    // An unknown handle is ignored without an error in this and the other routines that change or
    // draw a grid, and no result is set.
    if (CGrid* grid = Grid_Get(I(args, 0))) grid->ClearAll();
}
MP_BUILTIN(F_MpGridClearCell)
{
    const int32_t handle = I(args, 0), column = I(args, 1), row = I(args, 2);
    if (CGrid* grid = Grid_Get(handle)) grid->ClearCell(column, row);
}
MP_BUILTIN(F_MpGridClearRectangle)
{
    const int32_t handle = I(args, 0), x1 = I(args, 1), y1 = I(args, 2), x2 = I(args, 3), y2 = I(args, 4);
    if (CGrid* grid = Grid_Get(handle)) grid->ClearRectangle(x1, y1, x2, y2);
}
MP_BUILTIN(F_MpGridAddCell)
{
    const int32_t handle = I(args, 0), column = I(args, 1), row = I(args, 2);
    if (CGrid* grid = Grid_Get(handle)) grid->AddCell(column, row);
}
MP_BUILTIN(F_MpGridGetCell)
{
    // A missing grid answers the forbidden value, the same as a blocked cell, so a script that
    // tests cells treats an unknown grid as impassable.
    const int32_t handle = I(args, 0), column = I(args, 1), row = I(args, 2);
    const CGrid* grid = Grid_Get(handle);
    *result = RValue_MakeReal(grid != nullptr ? grid->GetCell(column, row) : GRID_CELL_FORBIDDEN);
}
MP_BUILTIN(F_MpGridAddRectangle)
{
    const int32_t handle = I(args, 0), x1 = I(args, 1), y1 = I(args, 2), x2 = I(args, 3), y2 = I(args, 4);
    if (CGrid* grid = Grid_Get(handle)) grid->AddRectangle(x1, y1, x2, y2);
}
MP_BUILTIN(F_MpGridAddInstances)
{
    const int32_t handle = I(args, 0), target = I(args, 1);
    const bool precise = B(args, 2);
    CGrid* grid = Grid_Get(handle);
    // Leaves before the iterator is built, so an unknown handle costs no walk over the instances.
    // Otherwise each live match is added, and destroyed or deactivated ones leave no mark on the
    // grid.
    if (grid == nullptr) return;
    for (InstanceIterator it(target, self, other); CInstance* i = it.Current(); it.Next())
        if (!i->destroyed && !i->deactivated) grid->AddInstance(i, precise);
}
MP_BUILTIN(F_MpGridPath)
{
    const int32_t handle = I(args, 0), path_index = I(args, 1);
    const int32_t start_x = I(args, 2), start_y = I(args, 3), goal_x = I(args, 4), goal_y = I(args, 5);
    const bool diagonals = B(args, 6);
    // The path is checked before the grid, and the two failures differ: a missing path reports an
    // error and leaves the result alone, while a missing grid quietly answers 0, the same as when
    // no route is found.
    CPath* path = RoutePath(path_index);
    if (path == nullptr) return;
    CGrid* grid = Grid_Get(handle);
    SetPlanningBool(result, grid != nullptr && grid->FindPath(path, start_x, start_y, goal_x, goal_y, diagonals));
}
MP_BUILTIN(F_MpGridDraw)
{
    if (const CGrid* grid = Grid_Get(I(args, 0))) grid->Draw();
}
MP_BUILTIN(F_MpGridToDsGrid)
{
    const int32_t handle = I(args, 0), ds_grid = I(args, 1);
    // Both handles go on as numbers; unlike the routines above, this one does no Grid_Get of its
    // own and leaves the look-up to Grid_ToDSGrid.
    Grid_ToDSGrid(handle, ds_grid);
}
