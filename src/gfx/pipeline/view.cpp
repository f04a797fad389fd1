/*
 * Holds the viewport, the view area and the visible rectangle, and turns a view area into view and
 * projection matrices. GR_View_SetProjection records the area, derives the visible rectangle and
 * passes both matrices to GR_Transform_Set. The rectangle's bounds under the world transform are
 * worked out lazily: changes only set a dirty flag, and GR_UpdateVisibleBounds must run before
 * GR_GetVisibleBounds gives current values.
 */
#include "gfx/pipeline/view.h"

#include <cmath>

#include "core/values/number_convert.h"
#include "gfx/device/graphics_device.h"
#include "gfx/pipeline/batch.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/pipeline/matrix.h"
#include "gfx/pipeline/transform.h"

namespace {

struct ViewState {
    DeviceViewport viewport{0, 0, 0, 0, 0.0f, 1.0f};
    float view_x = 0, view_y = 0, view_w = 0, view_h = 0, view_angle = 0;
    VisibleRect visible;
    VisibleRect bounds;
    bool bounds_dirty = true;
    ProjectionRange range;
};

ViewState g_view;

}  // namespace

// Without a device the stored viewport stays as it was. Queued drawing is flushed first because it
// belongs to the old viewport.
void GR_Viewport_Set(int x, int y, int width, int height)
{
    GfxDevice* device = GR_Device();
    if (!device) return;
    GraphicsFlush();
    const DeviceViewport vp{(uint32_t)x, (uint32_t)y, (uint32_t)width, (uint32_t)height, 0.0f, 1.0f};
    g_view.viewport = vp;
    device->SetViewport(vp);
}

const DeviceViewport& GR_Viewport_Get() { return g_view.viewport; }

void GR_View_SetProjection(float x, float y, float w, float h, float angle)
{
    g_view.view_x = x;
    g_view.view_y = y;
    g_view.view_w = w;
    g_view.view_h = h;
    g_view.view_angle = angle;
    GR_SetVisibleRect(x, y, w, h, angle);

    const float cx = x + w / 2.0f, cy = y + h / 2.0f;
    const double a = -(double)angle * 0.017453292;
    const Vec3 up{(float)std::sin(a), (float)std::cos(a), 0.0f};
    const RenderSettings& s = GR_RenderSettings();
    Matrix view, projection;
    // Perspective needs both flags. With 3D mode on but perspective off the orthographic branch is
    // used with a positive height, so the vertical axis is not flipped as it is in 2D.
    if (s.mode_3d && s.perspective) {
        view = Matrix_BuildLookAt({cx, cy, -w}, {cx, cy, 0.0f}, up);
        projection = Matrix_BuildPerspective(1.0f, h / w, 1.0f, 32000.0f);
        g_view.range.orthographic = false;
    } else {
        view = Matrix_BuildLookAt({cx, cy, -16000.0f}, {cx, cy, 0.0f}, up);
        projection = Matrix_BuildOrtho(w, s.mode_3d ? h : -h, 1.0f, 32000.0f);
        g_view.range.orthographic = true;
    }
    // Written before the projection is stored, because GR_Transform_Set calls GR_3D_UpdateFogRange
    // for it.
    g_view.range.near_z = 1.0f;
    g_view.range.far_z = 32000.0f;
    GR_Transform_Set(kTransformView, view);
    GR_Transform_Set(kTransformProjection, projection);
}

void GR_View_GetArea(float* x, float* y, float* w, float* h, float* angle)
{
    *x = g_view.view_x;
    *y = g_view.view_y;
    *w = g_view.view_w;
    *h = g_view.view_h;
    *angle = g_view.view_angle;
}

// A view a script placed at NaN or past the int range gets the 32-bit
// conversion's INT32_MIN edges, never undefined behaviour.
void GR_SetVisibleRect(float x, float y, float w, float h, float angle)
{
    VisibleRect& r = g_view.visible;
    // Padding by 0.999 before truncation takes in partly covered pixels: x = 10.5 with w = 100
    // gives left 9 and right 111.
    if (std::fabs(angle) < 0.001f) {
        r.left = Number_TruncInt32(x - 0.999f);
        r.top = Number_TruncInt32(y - 0.999f);
        r.right = Number_TruncInt32(x + w + 0.999f);
        r.bottom = Number_TruncInt32(y + h + 0.999f);
    } else {
        const double a = (double)angle * 0.017453292;
        const float s = (float)std::fabs(std::sin(a)), c = (float)std::fabs(std::cos(a));
        // Size of the upright box around the turned area, centred on the same point. An area of
        // 200 by 100 at 90 degrees gives 100 by 200, so left is x + 50 and top is y - 50.
        const float bw = c * w + s * h, bh = s * w + c * h;
        r.left = Number_TruncInt32(x + (w - bw) / 2.0f);
        r.top = Number_TruncInt32(y + (h - bh) / 2.0f);
        r.right = Number_TruncInt32(x + (w + bw) / 2.0f);
        r.bottom = Number_TruncInt32(y + (h + bh) / 2.0f);
    }
    g_view.bounds_dirty = true;
}

void GR_SetVisibleRectEdges(const VisibleRect& rect)
{
    g_view.visible = rect;
    g_view.bounds_dirty = true;
}

const VisibleRect& GR_GetVisibleRect() { return g_view.visible; }
// GR_Transform_Set does not call this, so code that changes the world through it must do so, or
// the old bounds stay in use.
void GR_Transform_MarkDirty() { g_view.bounds_dirty = true; }

void GR_UpdateVisibleBounds()
{
    if (!g_view.bounds_dirty) return;
    // The inverse takes the visible corners back to coordinates before the world transform: with a
    // world translation of x = 100, a visible range of 0 to 640 becomes -100 to 540.
    Matrix inv;
    GR_Transform_Get(kTransformWorld, &inv);
    Matrix_Inverse(&inv);  // a singular world keeps the uninverted matrix
    const VisibleRect& r = g_view.visible;
    const float xs[4] = {(float)r.left, (float)r.right, (float)r.right, (float)r.left};
    const float ys[4] = {(float)r.top, (float)r.top, (float)r.bottom, (float)r.bottom};
    VisibleRect& b = g_view.bounds;
    for (int i = 0; i < 4; ++i) {
        const int32_t X = Number_TruncInt32(xs[i] * inv.m[0] + ys[i] * inv.m[4] + inv.m[12]);
        const int32_t Y = Number_TruncInt32(xs[i] * inv.m[1] + ys[i] * inv.m[5] + inv.m[13]);
        // The first corner replaces the old bounds and the others widen them. All four are needed
        // because a rotated world can put an extreme at any corner.
        if (i == 0 || X < b.left) b.left = X;
        if (i == 0 || X > b.right) b.right = X;
        if (i == 0 || Y < b.top) b.top = Y;
        if (i == 0 || Y > b.bottom) b.bottom = Y;
    }
    g_view.bounds_dirty = false;
}

const VisibleRect& GR_GetVisibleBounds() { return g_view.bounds; }
// A writable reference: the projection setters in transform.cpp change the range through it.
ProjectionRange& GR_Projection_Range() { return g_view.range; }

void View_Reset() { g_view = ViewState{}; }
