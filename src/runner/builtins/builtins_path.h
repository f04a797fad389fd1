// draw_path's routine: the drawing family registers the name and takes this
// routine for it, since the path code lives here.
#pragma once

#include "core/values/builtin_function.h"

// (path, x, y, absolute): the path through Path_SetDrawing's line strip.
void F_DrawPath(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
