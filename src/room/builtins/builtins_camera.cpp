// Each routine fetches its arguments, calls the camera or view and sets the
// result. A wrong argument count is reported by name and answers -1; an
// unknown camera makes a setter do nothing and a getter answer -1.
#include "room/builtins/builtins_camera.h"

#include <string>

#include "core/builtins/array_builtins.h"
#include "core/values/builtin_function.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "core/values/rvalue_array.h"
#include "room/scene/camera.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/variables/variables_convert.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Gives a routine the common built-in signature. Every parameter but the unnamed second instance
// is marked maybe_unused, so a body can ignore what it does not need without a warning.
#define CAMERA_BUILTIN(name)                                                                          \
    void name([[maybe_unused]] RValue* result, [[maybe_unused]] CInstance* self, CInstance*,        \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// False (with the report and -1) when argc is not `expected`.
bool CountIs(RValue* result, int argc, int expected, const char* name)
{
    // On a match the result is left alone, so a setter that succeeds leaves whatever the caller
    // had put there.
    if (argc == expected) return true;
    Error_ShowMessage((std::string(name) + "() - wrong number of arguments").c_str(), false);
    RValue_SetReal(result, -1.0);
    return false;
}

// The camera named by argument 0 of a call with `expected` arguments; null
// (result -1) when the count is wrong or the camera does not exist.
CCamera* CameraArg(RValue* result, int argc, RValue* args, int expected, const char* name)
{
    // The count comes first because argument 0 may only be read when it was passed. A call without
    // arguments stops here and never touches args.
    if (!CountIs(result, argc, expected, name)) return nullptr;
    CCamera* c = Camera_Manager().GetCamera(KXGetInt32(args, 0));
    if (c == nullptr) RValue_SetReal(result, -1.0);
    return c;
}

// Turns the view rectangle into the point the camera looks at. It reads position and size from the
// camera, so those four fields must be filled in before the call.
void PointAtCentre(CCamera* c)
{
    // With view_x 100, view_y 50, width 640 and height 480 the camera is pointed at (420, 290).
    const float x = c->view_x + c->view_width / 2.0f, y = c->view_y + c->view_height / 2.0f;
    // A camera with a perspective projection takes the 3D look-at and any other the 2D one, both
    // with the same centre.
    if (c->HasPerspective()) c->LookAt3D(x, y);
    else c->LookAt2D(x, y);
}

// Answers the id of the new camera. Scripts hold this number and not a pointer, and the other
// camera routines look the camera up by it again on each call.
CAMERA_BUILTIN(f_camera_create)
{
    // Checked here and not through CountIs because the message is worded differently; the -1
    // answer is the same.
    if (argc != 0) {
        Error_ShowMessage("camera_create() - doesn't take any arguments", false);
        RValue_SetReal(result, -1.0);
        return;
    }
    RValue_SetReal(result, Camera_Manager().CreateCamera()->id);
}

// Creates a camera and fills in its view in one call: four required arguments for the rectangle,
// then up to six optional ones.
CAMERA_BUILTIN(f_camera_create_view)
{
    // Tested before CreateCamera, so a refused call leaves no camera behind.
    if (argc < 4) {
        Error_ShowMessage("camera_create_view() - must have at least 4 arguments", false);
        RValue_SetReal(result, -1.0);
        return;
    }
    CCamera* c = Camera_Manager().CreateCamera();
    c->view_x = KXGetFloat(args, 0);
    c->view_y = KXGetFloat(args, 1);
    c->view_width = KXGetFloat(args, 2);
    c->view_height = KXGetFloat(args, 3);
    // From here each optional argument tests its own index. A call with six arguments sets angle
    // and target, while both speeds stay at -1 and both borders at 0.
    c->angle = argc > 4 ? KXGetFloat(args, 4) : 0.0f;
    // Without a target argument the field is set to -1, which is also what camera_get_view_target
    // answers for an unknown camera.
    c->target = argc > 5 ? KXGetInt32(args, 5) : -1;
    // The default speeds are -1, so a getter answer of -1 does not by itself prove that the camera
    // is missing.
    c->speed_x = argc > 6 ? KXGetFloat(args, 6) : -1.0f;
    c->speed_y = argc > 7 ? KXGetFloat(args, 7) : -1.0f;
    c->border_x = argc > 8 ? KXGetFloat(args, 8) : 0.0f;
    c->border_y = argc > 9 ? KXGetFloat(args, 9) : 0.0f;
    // Has to follow the assignments of position and size, since the centre is worked out from
    // them.
    PointAtCentre(c);
    RValue_SetReal(result, c->id);
}

CAMERA_BUILTIN(f_camera_destroy)
{
    // Hands the id straight to the manager instead of resolving it through CameraArg, so an
    // unknown id does not set the result to -1 here.
    if (CountIs(result, argc, 1, "camera_destroy")) Camera_Manager().DestroyCamera(KXGetInt32(args, 0));
}

CAMERA_BUILTIN(f_camera_apply)
{
    // Applies the camera at once; on success the result is not written.
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_apply")) c->Apply();
}

CAMERA_BUILTIN(f_camera_get_active)
{
    if (!CountIs(result, argc, 0, "camera_get_active")) return;
    const CCamera* c = Camera_Manager().GetActiveCamera();
    // Having no active camera is not an error: it answers -1 without a message, and so does
    // camera_get_default when there is no default.
    RValue_SetReal(result, c ? c->id : -1);
}

CAMERA_BUILTIN(f_camera_get_default)
{
    if (!CountIs(result, argc, 0, "camera_get_default")) return;
    // Read through Camera_GetDefault, whereas the setter below writes the manager's default_id.
    const CCamera* c = Camera_GetDefault();
    RValue_SetReal(result, c ? c->id : -1);
}

CAMERA_BUILTIN(f_camera_set_default)
{
    // The camera is resolved before its id is stored, so an unknown id leaves the previous default
    // in place.
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_set_default")) Camera_Manager().default_id = c->id;
}

// Shared body of the two matrix setters; kView picks the view or the projection matrix at compile
// time. The camera is changed only after the array has passed both checks, so a bad array leaves
// it as it was.
template <bool kView>
void SetMatrix(RValue* result, int argc, RValue* args, const char* name)
{
    CCamera* c = CameraArg(result, argc, args, 2, name);
    if (c == nullptr) return;
    const RValue& v = args[1];
    // The tests run left to right and each protects the next: pArray is read only for an array
    // value, and its row count and rows only when it is not null.
    if (v.Kind() != VALUE_ARRAY || v.pArray == nullptr || v.pArray->rowCount < 1 || v.pArray->rows == nullptr) {
        Error_ReportRuntime((std::string(name) + "() - array invalid (has it been created properly?)").c_str(), false);
        return;
    }
    // Only the first row is used, so the matrix must be one flat list of 16 numbers. A 4 by 4
    // array has 4 entries in row 0 and is refused below.
    const RValueArrayRow& row = v.pArray->rows[0];
    if (row.count != 16 || row.elements == nullptr) {
        Error_ReportRuntime((std::string(name) + "() - must be 16 entries in array").c_str(), false);
        return;
    }
    // Filled completely before it is handed over. Entry k of the array becomes m[k] with no
    // transposing, the same order GetMatrix writes.
    Matrix m;
    for (int k = 0; k < 16; ++k) m.m[k] = KXGetFloat(row.elements, k);
    // Goes through the camera's own setters rather than assigning the matrix fields directly.
    if (kView) c->SetViewMat(m);
    else c->SetProjMat(m);
}

// Copies the chosen matrix into a new array of 16 reals, so a script that edits the answer does
// not change the camera. For an unknown camera the answer is the number -1 and not an array.
template <bool kView>
void GetMatrix(RValue* result, int argc, RValue* args, const char* name)
{
    const CCamera* c = CameraArg(result, argc, args, 1, name);
    if (c == nullptr) return;
    const Matrix& m = kView ? c->view : c->projection;
    // Makes the result an array first; row 0 below exists only after this call.
    Array_Create(result, 16, nullptr);
    RValueArrayRow& row = result->pArray->rows[0];
    for (int k = 0; k < 16; ++k) row.elements[k] = RValue_MakeReal(m.m[k]);
}

// These four bind the matrix choice and pass the script name that SetMatrix and GetMatrix put into
// their messages.
CAMERA_BUILTIN(f_camera_set_view_mat) { SetMatrix<true>(result, argc, args, "camera_set_view_mat"); }
CAMERA_BUILTIN(f_camera_set_proj_mat) { SetMatrix<false>(result, argc, args, "camera_set_proj_mat"); }
CAMERA_BUILTIN(f_camera_get_view_mat) { GetMatrix<true>(result, argc, args, "camera_get_view_mat"); }
CAMERA_BUILTIN(f_camera_get_proj_mat) { GetMatrix<false>(result, argc, args, "camera_get_proj_mat"); }

// Setters and getters of one or two float fields.
#define CAMERA_SET2(fn, name, a, b, mark)                                                  \
    CAMERA_BUILTIN(fn)                                                                     \
    {                                                                                      \
        if (CCamera* c = CameraArg(result, argc, args, 3, name)) {                         \
            c->a = KXGetFloat(args, 1);                                                    \
            c->b = KXGetFloat(args, 2);                                                    \
            if (mark) c->changed = true;                                                   \
        }                                                                                  \
    }
// The last argument says whether the setter raises the camera's changed flag. Position and size
// do, as they move or resize the view rectangle; speed and border only store their values.
CAMERA_SET2(f_camera_set_view_pos, "camera_set_view_pos", view_x, view_y, true)
CAMERA_SET2(f_camera_set_view_size, "camera_set_view_size", view_width, view_height, true)
CAMERA_SET2(f_camera_set_view_speed, "camera_set_view_speed", speed_x, speed_y, false)
CAMERA_SET2(f_camera_set_view_border, "camera_set_view_border", border_x, border_y, false)

CAMERA_BUILTIN(f_camera_set_view_angle)
{
    // Written out because it sets one field and CAMERA_SET2 needs two; like position and size, a
    // new angle raises the changed flag.
    if (CCamera* c = CameraArg(result, argc, args, 2, "camera_set_view_angle")) {
        c->angle = KXGetFloat(args, 1);
        c->changed = true;
    }
}

// For the whole-number fields, the target and the script indexes. It does not raise the changed
// flag, and the value is stored without checking that such a target or script exists.
#define CAMERA_SET_INT(fn, name, field)                                                            \
    CAMERA_BUILTIN(fn)                                                                             \
    {                                                                                              \
        if (CCamera* c = CameraArg(result, argc, args, 2, name)) c->field = KXGetInt32(args, 1);   \
    }
CAMERA_SET_INT(f_camera_set_view_target, "camera_set_view_target", target)
CAMERA_SET_INT(f_camera_set_update_script, "camera_set_update_script", update_script)
CAMERA_SET_INT(f_camera_set_begin_script, "camera_set_begin_script", begin_script)
CAMERA_SET_INT(f_camera_set_end_script, "camera_set_end_script", end_script)

#define CAMERA_GET(fn, name, field)                                                                \
    CAMERA_BUILTIN(fn)                                                                             \
    {                                                                                              \
        if (const CCamera* c = CameraArg(result, argc, args, 1, name)) RValue_SetReal(result, c->field);  \
    }
CAMERA_GET(f_camera_get_view_x, "camera_get_view_x", view_x)
CAMERA_GET(f_camera_get_view_y, "camera_get_view_y", view_y)
CAMERA_GET(f_camera_get_view_width, "camera_get_view_width", view_width)
CAMERA_GET(f_camera_get_view_height, "camera_get_view_height", view_height)
CAMERA_GET(f_camera_get_view_speed_x, "camera_get_view_speed_x", speed_x)
CAMERA_GET(f_camera_get_view_speed_y, "camera_get_view_speed_y", speed_y)
CAMERA_GET(f_camera_get_view_border_x, "camera_get_view_border_x", border_x)
CAMERA_GET(f_camera_get_view_border_y, "camera_get_view_border_y", border_y)
CAMERA_GET(f_camera_get_view_angle, "camera_get_view_angle", angle)
CAMERA_GET(f_camera_get_view_target, "camera_get_view_target", target)
CAMERA_GET(f_camera_get_update_script, "camera_get_update_script", update_script)
CAMERA_GET(f_camera_get_begin_script, "camera_get_begin_script", begin_script)
CAMERA_GET(f_camera_get_end_script, "camera_get_end_script", end_script)

// View v of the current room; v outside 0..7 is view 0. Null without a room.
RoomView* ViewArg(RValue* args)
{
    RunRoom* room = Run_State().room;
    if (room == nullptr) return nullptr;
    // Out-of-range views are folded, not refused: view 8 or -1 reads and writes view 0. This
    // differs from cameras, where an unknown id is answered with -1.
    int32_t v = KXGetInt32(args, 0);
    if (v < 0 || v >= ROOM_VIEW_COUNT) v = 0;
    return &room->views[v];
}

// As the view variables store: halves to even, a value past int at that end.
int32_t Nearest(RValue* args, int index) { return Var_Round(KXGetReal(args, index)); }

// The field expression is pasted into the body and may use the local name view. It is evaluated
// only when there is a view, so no room gives -1 and no null access.
#define VIEW_GET(fn, name, expr)                                                    \
    CAMERA_BUILTIN(fn)                                                              \
    {                                                                               \
        if (!CountIs(result, argc, 1, name)) return;                                \
        const RoomView* view = ViewArg(args);                                       \
        RValue_SetReal(result, view ? double(expr) : -1.0);                                \
    }
// The statement may use view and args, and runs only after the count check and with a current
// room. Without a room the call does nothing and leaves the result unset.
#define VIEW_SET(fn, name, stmt)                                                    \
    CAMERA_BUILTIN(fn)                                                              \
    {                                                                               \
        if (!CountIs(result, argc, 2, name)) return;                                \
        if (RoomView* view = ViewArg(args)) stmt;                                   \
    }
VIEW_GET(f_view_get_visible, "view_get_visible", view->visible ? 1 : 0)
VIEW_GET(f_view_get_xport, "view_get_xport", view->port_x)
VIEW_GET(f_view_get_yport, "view_get_yport", view->port_y)
VIEW_GET(f_view_get_wport, "view_get_wport", view->port_width)
VIEW_GET(f_view_get_hport, "view_get_hport", view->port_height)
VIEW_GET(f_view_get_surface_id, "view_get_surface_id", view->surface)
VIEW_GET(f_view_get_camera, "view_get_camera", view->camera_id)
VIEW_SET(f_view_set_visible, "view_set_visible", view->visible = Nearest(args, 1) >= 1)
VIEW_SET(f_view_set_xport, "view_set_xport", view->port_x = Nearest(args, 1))
VIEW_SET(f_view_set_yport, "view_set_yport", view->port_y = Nearest(args, 1))
VIEW_SET(f_view_set_wport, "view_set_wport", view->port_width = Nearest(args, 1))
VIEW_SET(f_view_set_hport, "view_set_hport", view->port_height = Nearest(args, 1))
VIEW_SET(f_view_set_surface_id, "view_set_surface_id", view->surface = Nearest(args, 1))
VIEW_SET(f_view_set_camera, "view_set_camera", view->camera_id = Nearest(args, 1))

struct CameraRow {
    // Name and argument count are kept as one part so that Camera_BuiltinNames can copy it without
    // the routine.
    CameraBuiltinName name;
    BuiltinRoutine routine;
};

// The single list behind both registration and the name listing. The count in a row must agree
// with the one its routine checks; camera_create_view takes a range because six of its ten
// arguments are optional.
const CameraRow kCameraRows[] = {
    {{"camera_create", 0}, f_camera_create},
    {{"camera_create_view", BuiltinArgs(4, 10)}, f_camera_create_view},
    {{"camera_destroy", 1}, f_camera_destroy},
    {{"camera_apply", 1}, f_camera_apply},
    {{"camera_get_active", 0}, f_camera_get_active},
    {{"camera_get_default", 0}, f_camera_get_default},
    {{"camera_set_default", 1}, f_camera_set_default},
    {{"camera_set_view_mat", 2}, f_camera_set_view_mat},
    {{"camera_set_proj_mat", 2}, f_camera_set_proj_mat},
    {{"camera_set_update_script", 2}, f_camera_set_update_script},
    {{"camera_set_begin_script", 2}, f_camera_set_begin_script},
    {{"camera_set_end_script", 2}, f_camera_set_end_script},
    {{"camera_set_view_pos", 3}, f_camera_set_view_pos},
    {{"camera_set_view_size", 3}, f_camera_set_view_size},
    {{"camera_set_view_speed", 3}, f_camera_set_view_speed},
    {{"camera_set_view_border", 3}, f_camera_set_view_border},
    {{"camera_set_view_angle", 2}, f_camera_set_view_angle},
    {{"camera_set_view_target", 2}, f_camera_set_view_target},
    {{"camera_get_view_mat", 1}, f_camera_get_view_mat},
    {{"camera_get_proj_mat", 1}, f_camera_get_proj_mat},
    {{"camera_get_update_script", 1}, f_camera_get_update_script},
    {{"camera_get_begin_script", 1}, f_camera_get_begin_script},
    {{"camera_get_end_script", 1}, f_camera_get_end_script},
    {{"camera_get_view_x", 1}, f_camera_get_view_x},
    {{"camera_get_view_y", 1}, f_camera_get_view_y},
    {{"camera_get_view_width", 1}, f_camera_get_view_width},
    {{"camera_get_view_height", 1}, f_camera_get_view_height},
    {{"camera_get_view_speed_x", 1}, f_camera_get_view_speed_x},
    {{"camera_get_view_speed_y", 1}, f_camera_get_view_speed_y},
    {{"camera_get_view_border_x", 1}, f_camera_get_view_border_x},
    {{"camera_get_view_border_y", 1}, f_camera_get_view_border_y},
    {{"camera_get_view_angle", 1}, f_camera_get_view_angle},
    {{"camera_get_view_target", 1}, f_camera_get_view_target},
    {{"view_get_visible", 1}, f_view_get_visible},
    {{"view_get_xport", 1}, f_view_get_xport},
    {{"view_get_yport", 1}, f_view_get_yport},
    {{"view_get_wport", 1}, f_view_get_wport},
    {{"view_get_hport", 1}, f_view_get_hport},
    {{"view_get_surface_id", 1}, f_view_get_surface_id},
    {{"view_get_camera", 1}, f_view_get_camera},
    {{"view_set_visible", 2}, f_view_set_visible},
    {{"view_set_xport", 2}, f_view_set_xport},
    {{"view_set_yport", 2}, f_view_set_yport},
    {{"view_set_wport", 2}, f_view_set_wport},
    {{"view_set_hport", 2}, f_view_set_hport},
    {{"view_set_surface_id", 2}, f_view_set_surface_id},
    {{"view_set_camera", 2}, f_view_set_camera},
};
// Stops the build when a row is added or dropped without updating this number, which the header
// also states.
static_assert(sizeof kCameraRows / sizeof kCameraRows[0] == 47);

// Static storage for the list handed out by Camera_BuiltinNames, sized from the table so the two
// always match.
CameraBuiltinName g_names[sizeof kCameraRows / sizeof kCameraRows[0]];

}  // namespace

// Makes every row callable from scripts under its name.
void Camera_RegisterFunctions()
{
    for (const CameraRow& row : kCameraRows) Builtin_Register(row.name.name, row.routine, row.name.argc, 0);
}

const CameraBuiltinName* Camera_BuiltinNames(size_t* count)
{
    *count = sizeof kCameraRows / sizeof kCameraRows[0];
    // Refilled on each call with the same constant rows, so repeated calls give the same contents.
    for (size_t k = 0; k < *count; ++k) g_names[k] = kCameraRows[k].name;
    // The array is static: the caller must not free it, and the pointer stays valid.
    return g_names;
}
