// A camera's derived matrices (view-projection and the inverses) are kept in
// step by the two setters; "is 2D" is recomputed with them. Following uses
// the same border, clamp and speed rules as the legacy views.
#include "room/scene/camera.h"

#include <algorithm>
#include <cmath>

#include "core/system/current_event.h"
#include "core/memory/memory.h"
#include "gfx/frame/frame.h"
#include "gfx/pipeline/transform.h"
#include "room/scene/layer_draw.h"
#include "room/scene/room_views.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "script/code/script_object.h"

namespace {

CCameraManager g_manager;

constexpr double kPi = 3.14159265358979323846;

// When Matrix_Inverse fails, as for a singular matrix, identity is stored, so the inverse fields
// never hold a half-made result.
Matrix Inverse(const Matrix& m)
{
    Matrix r = m;
    if (!Matrix_Inverse(&r)) r = Matrix_Identity();
    return r;
}

// Values above 99999 are looked up as instance ids and the rest as object indexes: 100000 means
// one instance, 99999 an object. For an object, the first instance in its list that is neither
// destroyed nor deactivated is followed; null means there is nothing to follow.
CInstance* CameraTarget(int32_t target)
{
    if (target > 99999) {
        CInstance* i = Instance_Find(target);
        return i != nullptr && !i->destroyed && !i->deactivated ? i : nullptr;
    }
    CObject* o = Object_Get(target);
    if (o == nullptr) return nullptr;
    for (auto* n = o->instances.head; n != nullptr; n = n->next)
        if (!n->item->destroyed && !n->item->deactivated) return n->item;
    return nullptr;
}

}  // namespace

CCamera::CCamera()
{
    projection = view = view_projection = Matrix_Identity();
    inverse_projection = inverse_view = inverse_view_projection = Matrix_Identity();
}

// Rebuilds what depends on both matrices, so each setter calls it after storing its own. View
// comes first in the product because points are row vectors here, with translation in row 3.
void CCamera::Recompute()
{
    view_projection = Matrix_Multiply(view, projection);
    inverse_view_projection = Inverse(view_projection);
    const Matrix& p = projection;
    // A zero at (2, 3) means depth does not change w, so nothing shrinks with distance. The two
    // view terms being zero mean that depth does not vary with world x or y.
    is_2d = p.at(0, 1) == 0.0f && p.at(0, 2) == 0.0f && p.at(1, 0) == 0.0f && p.at(1, 2) == 0.0f &&
            p.at(2, 0) == 0.0f && p.at(2, 1) == 0.0f && p.at(2, 3) == 0.0f && view.at(0, 2) == 0.0f &&
            view.at(1, 2) == 0.0f;
}

void CCamera::SetProjMat(const Matrix& m)
{
    projection = m;
    inverse_projection = Inverse(m);
    Recompute();
}

void CCamera::SetViewMat(const Matrix& m)
{
    view = m;
    inverse_view = Inverse(m);
    Recompute();
}

// Takes the centre of the view, not its corner. Angle 0 gives the up vector (0, 1, 0); angle 90
// makes a = -pi/2 and up (-1, 0, 0). With the eye at z -16000 and planes at 1 and 32000, world
// depths from -15999 to 16000 are covered.
void CCamera::LookAt2D(float x, float y)
{
    const double a = -double(angle) * kPi / 180.0;
    SetViewMat(Matrix_BuildLookAt({x, y, -16000.0f}, {x, y, 0.0f}, {float(std::sin(a)), float(std::cos(a)), 0.0f}));
    SetProjMat(Matrix_BuildOrtho(view_width, view_height, 1.0f, 32000.0f));
}

// The eye stands view_width in front of the z = 0 plane, so a wider view is seen from further
// back. A 1024 by 768 view passes -0.75 as the height.
void CCamera::LookAt3D(float x, float y)
{
    const double a = -double(angle) * kPi / 180.0;
    SetViewMat(
        Matrix_BuildLookAt({x, y, -view_width}, {x, y, 0.0f}, {float(std::sin(a)), float(std::cos(a)), 0.0f}));
    SetProjMat(Matrix_BuildPerspective(1.0f, -view_height / view_width, 1.0f, 32000.0f));
}

void CCamera::Apply()
{
    float x = 0.0f, y = 0.0f, w = 1.0f, h = 1.0f, degrees = 0.0f;
    if (!HasPerspective()) {
        // Without perspective the visible rectangle is measured by carrying clip-space points back
        // to the world: the distance between x = -1 and x = 1 is the width, and likewise for the
        // height. This also works for matrices set directly, where view_width may not match.
        const Matrix& m = inverse_view_projection;
        Vec3 r = Matrix_TransformPoint(m, {1.0f, 0.0f, 0.0f}), l = Matrix_TransformPoint(m, {-1.0f, 0.0f, 0.0f});
        Vec3 d = Matrix_TransformPoint(m, {0.0f, 1.0f, 0.0f}), u = Matrix_TransformPoint(m, {0.0f, -1.0f, 0.0f});
        const double wx = double(r.x) - l.x, wy = double(r.y) - l.y;
        const double hx = double(d.x) - u.x, hy = double(d.y) - u.y;
        const double width = std::sqrt(wx * wx + wy * wy), height = std::sqrt(hx * hx + hy * hy);
        w = float(width);
        h = float(height);
        // Row 3 of the inverse view is the eye's world position, taken as the centre: an eye at x
        // 512 with width 1024 gives a left edge of 0.
        x = float(double(inverse_view.at(3, 0)) - width / 2.0);
        y = float(double(inverse_view.at(3, 1)) - height / 2.0);
        // The clamp keeps rounding from pushing acos out of its domain, and a zero height skips
        // the division. Since acos covers only half a turn, the sign of hx picks the other half:
        // hx = -100, hy = 0 gives 90 degrees, turned into 270.
        double radians = height > 0.0 ? std::acos(std::fmax(-1.0, std::fmin(1.0, hy / height))) : 0.0;
        if (hx < 0.0) radians = 2.0 * kPi - radians;
        degrees = float(radians * 360.0 / (2.0 * kPi));
    } else if (const RunRoom* room = Run_State().room) {
        w = float(room->width);
        h = float(room->height);
    }
    GR_SetVisibleRect(x, y, w, h, degrees);
    GR_Transform_Set(kTransformView, view);
    Matrix flip = Matrix_Identity();
    flip.at(1, 1) = -1.0f;
    GR_Transform_Set(kTransformProjection, Matrix_Multiply(projection, flip));
}

// The script finds the camera's id in CurrentEvent.objectIndex; the old value is put back so an
// event in progress sees its own again.
void CCamera::RunScript(int32_t script)
{
    if (script == -1) return;
    const int32_t saved = CurrentEvent.objectIndex;
    CurrentEvent.objectIndex = id;
    Room_RunScriptAs(script, ObjectRuntime_IsOn() ? nullptr : Camera_Manager().placeholder);
    CurrentEvent.objectIndex = saved;
}

// An update script replaces the built-in following entirely. Otherwise a camera with a target
// rebuilds its matrices on every call, one whose target is gone keeps its last matrices, and one
// without a target rebuilds only when marked changed.
void CCamera::Update()
{
    if (update_script >= 0) {
        RunScript(update_script);
        return;
    }
    float x = view_x, y = view_y;
    if (target >= 0) {
        CInstance* i = CameraTarget(target);
        if (i == nullptr) return;
        if (i->bbox_dirty) Compute_BoundingBox(i, true);
        const RunRoom* room = Run_State().room;
        // Without a running room, a huge size stands in for the room's.
        const float rw = room ? float(room->width) : 1e30f, rh = room ? float(room->height) : 1e30f;
        x = View_FollowAxis(view_x, view_width, i->x, border_x, speed_x, rw);
        y = View_FollowAxis(view_y, view_height, i->y, border_y, speed_y, rh);
        view_x = x;
        view_y = y;
    } else if (!changed) {
        return;
    }
    // view_x and view_y are the corner, while the look-at calls want the centre: view_x 100 with
    // width 640 gives 420.
    if (HasPerspective()) LookAt3D(x + view_width / 2.0f, y + view_height / 2.0f);
    else LookAt2D(x + view_width / 2.0f, y + view_height / 2.0f);
}

CCameraManager& Camera_Manager() { return g_manager; }

// The default is kept as an id rather than a pointer, so once that camera is destroyed the lookup
// gives null instead of a dangling pointer.
void Camera_CreateDefault() { g_manager.default_id = g_manager.CreateCamera()->id; }

CCamera* Camera_GetDefault() { return g_manager.GetCamera(g_manager.default_id); }

// The corners run from (-1, 1) through (1, 1) and (1, -1) to (-1, -1) in clip space. For an
// unknown id the arrays are left untouched.
bool Camera_ViewCorners(int32_t id, double x[4], double y[4])
{
    CCamera* c = g_manager.GetCamera(id);
    if (c == nullptr) return false;
    if (c->changed) c->Update();
    const Matrix m = c->GetInverseViewProjMatrix();
    const float px[4] = {-1.0f, 1.0f, 1.0f, -1.0f}, py[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    for (int k = 0; k < 4; ++k) {
        const Vec3 p = Matrix_TransformPoint(m, {px[k], py[k], 0.0f});
        x[k] = p.x;
        y[k] = p.y;
    }
    return true;
}

void CCameraManager::CreatePlaceholder()
{
    if (placeholder == nullptr) placeholder = Instance_NewStandIn(-1);
}

void CCameraManager::DeletePlaceholder()
{
    // Scripts ran on it and may have kept self as a value.
    if (placeholder != nullptr) Instance_Free(placeholder);
    placeholder = nullptr;
}

CCamera* CCameraManager::CreateCamera()
{
    auto* camera = new CCamera();
    // A saved game may have left the largest int here: the count wraps, as
    // the machine's does, never undefined.
    camera->id = next_id;
    next_id = int32_t(uint32_t(next_id) + 1u);
    if (count > 0 && cameras[count - 1]->id >= camera->id) ascending = false;  // the count wrapped
    // Capacity goes 1, 2, 4, 8. Only the pointer array moves when it grows, so CCamera pointers
    // held elsewhere stay valid.
    if (count == capacity) {
        capacity = capacity == 0 ? 1 : capacity * 2;
        cameras = static_cast<CCamera**>(MM_REALLOC(cameras, sizeof(CCamera*) * size_t(capacity)));
    }
    cameras[count++] = camera;
    return camera;
}

CCamera* CCameraManager::CreateFromView(const RoomView& v)
{
    CCamera* c = CreateCamera();
    c->view_x = v.view_x;
    c->view_y = v.view_y;
    c->view_width = v.view_width;
    c->view_height = v.view_height;
    c->speed_x = float(v.speed_x);
    c->speed_y = float(v.speed_y);
    c->border_x = float(v.border_x);
    c->border_y = float(v.border_y);
    c->target = v.followed;
    // Must follow the field copies, as the matrices are built from the view size.
    c->LookAt2D(c->view_x + c->view_width / 2.0f, c->view_y + c->view_height / 2.0f);
    return c;
}

CCamera* CCameraManager::CloneCamera(int32_t id)
{
    CCamera* source = GetCamera(id);
    if (source == nullptr) return nullptr;
    CCamera* c = CreateCamera();
    c->view_x = source->view_x;
    c->view_y = source->view_y;
    c->view_width = source->view_width;
    c->view_height = source->view_height;
    c->speed_x = source->speed_x;
    c->speed_y = source->speed_y;
    c->border_x = source->border_x;
    c->border_y = source->border_y;
    c->angle = source->angle;
    c->target = source->target;
    c->begin_script = source->begin_script;
    c->end_script = source->end_script;
    c->update_script = source->update_script;
    // Going through the setters derives the inverses and the 2D flag for the copy, which keeps its
    // own new id.
    c->SetViewMat(source->view);
    c->SetProjMat(source->projection);
    return c;
}

// FindIndex trusts this flag for its binary search, so it must be refreshed after ids are changed
// outside CreateCamera. Equal neighbours count as unordered: 3, 5, 5 gives false.
void CCameraManager::NoteIds()
{
    ascending = true;
    for (int32_t k = 1; k < count && ascending; ++k) ascending = cameras[k - 1]->id < cameras[k]->id;
}

int32_t CCameraManager::FindIndex(int32_t id)
{
    // The hint is only a guess, checked against the id, so removals may leave it stale without
    // harm.
    if (hint >= 0 && hint < count && cameras[hint]->id == id) return hint;
    if (ascending) {
        // The scan's answer, found by halving: a scan from the start made
        // every look-up cost as many cameras as were made before.
        CCamera** at =
            std::lower_bound(cameras, cameras + count, id, [](const CCamera* c, int32_t v) { return c->id < v; });
        const int32_t k = int32_t(at - cameras);
        if (k == count || cameras[k]->id != id) return -1;
        hint = k;
        return k;
    }
    for (int32_t k = 0; k < count; ++k) {
        if (cameras[k]->id > id) break;
        if (cameras[k]->id == id) {
            hint = k;
            return k;
        }
    }
    return -1;
}

CCamera* CCameraManager::GetCamera(int32_t id)
{
    int32_t k = FindIndex(id);
    return k < 0 ? nullptr : cameras[k];
}

// Clears the active pointer before the delete so it cannot dangle. Closing the gap by shifting
// keeps the ids in order, which the binary search needs.
void CCameraManager::DestroyCamera(int32_t id)
{
    int32_t k = FindIndex(id);
    if (k < 0) return;
    if (active == cameras[k]) active = nullptr;
    delete cameras[k];
    for (int32_t j = k + 1; j < count; ++j) cameras[j - 1] = cameras[j];
    --count;
}

// -1 clears the active camera, while an unknown id leaves the current one in place.
void CCameraManager::SetActiveCamera(int32_t id)
{
    if (id == -1) {
        active = nullptr;
        return;
    }
    if (CCamera* c = GetCamera(id)) active = c;
}

// Ids start again from 0 afterwards, so ids kept from before may name new cameras. Null array and
// zero capacity let CreateCamera start over.
void CCameraManager::Clear()
{
    for (int32_t k = 0; k < count; ++k) delete cameras[k];
    MM_FREE(cameras);
    cameras = nullptr;
    capacity = count = next_id = hint = 0;
    ascending = true;
    active = nullptr;
    DeletePlaceholder();
    default_id = -1;
}
