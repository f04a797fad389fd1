// An absolute drawing passes (0, 0): the path's own coordinates.
#include "runner/builtins/builtins_path.h"

#include "core/system/error.h"
#include "core/values/fetch.h"
#include "runner/motion/path.h"

// Looks up a path by its index and draws it, either at its own coordinates or placed by x and y;
// an index without a path reports a runtime error and draws nothing.
void F_DrawPath(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = KXGetInt32(args, 0);
    const float x = KXGetFloat(args, 1), y = KXGetFloat(args, 2);
    const bool absolute = KXGetBool(args, 3);
    const CPath* path = Path_Get(index);
    if (path == nullptr) {
        Error_ReportRuntime("Trying to drawn non-existing path.", false);
        return;
    }
    if (absolute) path->Draw(0.0f, 0.0f, true);
    else path->Draw(x, y, false);
}
