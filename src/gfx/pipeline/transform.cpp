/*
 * Keeps the view, projection and world matrices and sends each change to the device. Every matrix
 * setter ends in GR_Transform_Set, which flushes queued drawing, stores the matrix, rebuilds the
 * two products and marks the shader matrices dirty. It does not mark the visible bounds in
 * view.cpp as stale, so the callers here follow it with GR_Transform_MarkDirty. The saved-world
 * stack and the 2D depth share the same state object. Vectors are rows, so products read left to
 * right: world, then view, then projection.
 */
#include "gfx/pipeline/transform.h"

#include <cmath>

#include "gfx/pipeline/batch.h"
#include "gfx/frame/frame.h"
#include "gfx/device/gpu_state.h"
#include "gfx/device/graphics_device.h"
#include "gfx/pipeline/shader.h"

namespace {

struct TransformState {
    // Indexed by TransformIndex: 0 to 2 are set by callers, 3 and 4 are derived from them in
    // GR_Transform_Set.
    Matrix kept[5] = {};
    Matrix stack[kTransformStackSize] = {};
    // Index of the last saved world, -1 when the stack is empty.
    int top = -1;
    float depth = 0.0f;
    bool half_pixel = true;
};

TransformState g_tf;

void set_world(const Matrix& m)
{
    GR_Transform_Set(kTransformWorld, m);
    GR_Transform_MarkDirty();
}

// Camera up direction for a view turned by the angle: 0 gives (0, 1, 0) and 90 gives about (-1, 0,
// 0). The factor is a parameter because the orthographic and perspective callers use constants of
// different precision.
Vec3 up_vector(float angle_degrees, double to_radians)
{
    const double a = -(double)angle_degrees * to_radians;
    return {(float)std::sin(a), (float)std::cos(a), 0.0f};
}

}  // namespace

// An index outside 0 to 4 or a null pointer leaves *out untouched.
void GR_Transform_Get(int index, Matrix* out)
{
    if (index >= 0 && index < 5 && out) *out = g_tf.kept[index];
}

void GR_Transform_Set(int index, const Matrix& matrix)
{
    GfxDevice* device = GR_Device();
    if (!device || index < 0 || index > 2) return;
    // Vertices already queued belong to the old matrix, so they must be drawn before it is
    // replaced.
    GraphicsFlush();
    Matrix stored = matrix;
    // Clip space is 2 units wide, so 1 / width is half a pixel: 1/640 for a 640 wide viewport. In
    // an orthographic projection this moves the picture half a pixel left and up. The viewport
    // size is read now, so a later viewport change takes effect only when a projection is set
    // again. An empty viewport is skipped to avoid dividing by zero.
    if (index == kTransformProjection && g_tf.half_pixel) {
        const DeviceViewport& vp = GR_Viewport_Get();
        if (vp.width > 0 && vp.height > 0) {
            stored.m[12] -= 1.0f / (float)vp.width;
            stored.m[13] += 1.0f / (float)vp.height;
        }
    }
    g_tf.kept[index] = stored;
    g_tf.kept[kTransformWorldView] = Matrix_Multiply(g_tf.kept[kTransformWorld], g_tf.kept[kTransformView]);
    g_tf.kept[kTransformWorldViewProjection] =
        Matrix_Multiply(g_tf.kept[kTransformWorldView], g_tf.kept[kTransformProjection]);
    device->SetTransform((DeviceTransform)index, stored.m);
    Shader_MarkMatricesDirty();
    // Runs after the matrix is stored. The projection setters also fill in GR_Projection_Range
    // before calling here, so the range is already current at this point.
    if (index == kTransformProjection) GR_3D_UpdateFogRange();
}

void GR_Transform_SetHalfPixelOffset(bool on) { g_tf.half_pixel = on; }
bool GR_Transform_GetHalfPixelOffset() { return g_tf.half_pixel; }

// Does nothing when the mode is unchanged. The matrices are not rebuilt here:
// GR_View_SetProjection reads the mode the next time it is called.
bool GR_3D_SetMode(bool on)
{
    RenderSettings& s = GR_RenderSettings();
    if (s.mode_3d != on) {
        GraphicsFlush();
        s.mode_3d = on;
        GR_3D_SetPerspective(on);
        GR_3D_SetHidden(on);
    }
    return true;
}

bool GR_3D_GetMode() { return GR_RenderSettings().mode_3d; }

void GR_Draw_SetDepth(float z)
{
    if (!GR_RenderSettings().mode_3d && !GR_Graphics().second_generation) {
        g_tf.depth = 0.0f;
        return;
    }
    // The orthographic camera sits at z = -16000 with its far plane 32000 away, so a depth of
    // 20000 is clamped to 16000, exactly on the far plane.
    g_tf.depth = z < -16000.0f ? -16000.0f : z > 16000.0f ? 16000.0f : z;
}

float GR_Draw_GetDepth() { return g_tf.depth; }

void GR_Transform_SetIdentity() { set_world(Matrix_Identity()); }
void GR_Transform_SetTranslation(float x, float y, float z) { set_world(Matrix_BuildTranslation(x, y, z)); }
void GR_Transform_SetScaling(float x, float y, float z) { set_world(Matrix_BuildScaling(x, y, z)); }
void GR_Transform_SetRotationX(float angle) { set_world(Matrix_BuildRotationX(angle)); }
void GR_Transform_SetRotationY(float angle) { set_world(Matrix_BuildRotationY(angle)); }
void GR_Transform_SetRotationZ(float angle) { set_world(Matrix_BuildRotationZ(angle)); }
// The angle is negated here and in GR_Transform_AddRotationAxis, unlike the X, Y and Z forms; keep
// the two alike.
void GR_Transform_SetRotationAxis(float x, float y, float z, float angle)
{
    set_world(Matrix_BuildRotationAxis({x, y, z}, -angle));
}

// The Add functions multiply on the right, so the new step acts after the existing world: with a
// scale of 2 in place, adding a translation of 10 takes x = 1 to 12.
void GR_Transform_AddTranslation(float x, float y, float z)
{
    set_world(Matrix_Multiply(g_tf.kept[kTransformWorld], Matrix_BuildTranslation(x, y, z)));
}
void GR_Transform_AddScaling(float x, float y, float z)
{
    set_world(Matrix_Multiply(g_tf.kept[kTransformWorld], Matrix_BuildScaling(x, y, z)));
}
void GR_Transform_AddRotationX(float angle)
{
    set_world(Matrix_Multiply(g_tf.kept[kTransformWorld], Matrix_BuildRotationX(angle)));
}
void GR_Transform_AddRotationY(float angle)
{
    set_world(Matrix_Multiply(g_tf.kept[kTransformWorld], Matrix_BuildRotationY(angle)));
}
void GR_Transform_AddRotationZ(float angle)
{
    set_world(Matrix_Multiply(g_tf.kept[kTransformWorld], Matrix_BuildRotationZ(angle)));
}
void GR_Transform_AddRotationAxis(float x, float y, float z, float angle)
{
    set_world(Matrix_Multiply(g_tf.kept[kTransformWorld], Matrix_BuildRotationAxis({x, y, z}, -angle)));
}

void GR_Transform_StackClear() { g_tf.top = -1; }
bool GR_Transform_StackEmpty() { return g_tf.top < 0; }

bool GR_Transform_StackPush()
{
    // Full at top = 50, that is 51 entries; the push is then refused and nothing changes.
    if (g_tf.top == kTransformStackSize - 1) return false;
    ++g_tf.top;
    g_tf.stack[g_tf.top] = g_tf.kept[kTransformWorld];
    return true;
}

bool GR_Transform_StackPop()
{
    if (g_tf.top < 0) return false;
    GR_Transform_Set(kTransformWorld, g_tf.stack[g_tf.top]);
    GR_Transform_MarkDirty();
    --g_tf.top;
    return true;
}

// Restores the last saved world but keeps it on the stack, while GR_Transform_StackDiscard drops
// it and leaves the world alone.
bool GR_Transform_StackTop()
{
    if (g_tf.top < 0) return false;
    GR_Transform_Set(kTransformWorld, g_tf.stack[g_tf.top]);
    GR_Transform_MarkDirty();
    return true;
}

bool GR_Transform_StackDiscard()
{
    if (g_tf.top < 0) return false;
    --g_tf.top;
    return true;
}

// Works in place with the world matrix only; the three pointers must not be null.
void GR_Transform_Vertex(float* x, float* y, float* z)
{
    const Vec3 p = Matrix_TransformPoint(g_tf.kept[kTransformWorld], {*x, *y, *z});
    *x = p.x;
    *y = p.y;
    *z = p.z;
}

void GR_3D_SetView(float from_x, float from_y, float from_z, float to_x, float to_y, float to_z, float up_x, float up_y,
                   float up_z)
{
    GR_Transform_Set(kTransformView, Matrix_BuildLookAt({from_x, from_y, from_z}, {to_x, to_y, to_z}, {up_x, up_y, up_z}));
    GR_Transform_MarkDirty();
}

void GR_3D_SetProjectionExt(float from_x, float from_y, float from_z, float to_x, float to_y, float to_z, float up_x,
                            float up_y, float up_z, float angle, float aspect, float near_z, float far_z)
{
    GR_3D_SetView(from_x, from_y, from_z, to_x, to_y, to_z, up_x, up_y, up_z);
    ProjectionRange& range = GR_Projection_Range();
    range.near_z = near_z;
    range.far_z = far_z;
    range.orthographic = false;
    GR_Transform_Set(kTransformProjection,
                     Matrix_BuildPerspectiveFov((float)(angle * 0.01745329238474369), aspect, near_z, far_z));
    GR_Transform_MarkDirty();
}

void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle)
{
    const Vec3 up = up_vector(angle, 3.14159265358979323846 / 180.0);
    const float cx = x + w / 2.0f, cy = y + h / 2.0f;
    GR_Transform_Set(kTransformView, Matrix_BuildLookAt({cx, cy, -16000.0f}, {cx, cy, 0.0f}, up));
    ProjectionRange& range = GR_Projection_Range();
    range.near_z = 1.0f;
    range.far_z = 32000.0f;
    range.orthographic = true;
    // The negative height flips the vertical axis so that larger y lies lower on the screen.
    GR_Transform_Set(kTransformProjection, Matrix_BuildOrtho(w, -h, 1.0f, 32000.0f));
    GR_Transform_MarkDirty();
}

void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle)
{
    const Vec3 up = up_vector(angle, 0.017453292);
    const float cx = x + w / 2.0f, cy = y + h / 2.0f;
    // The near window is 1 by h / w at distance 1, so at distance w the view is exactly w by h.
    // For 640 by 480 the plane z = 0 fills the viewport just as in the orthographic case.
    GR_Transform_Set(kTransformView, Matrix_BuildLookAt({cx, cy, -w}, {cx, cy, 0.0f}, up));
    ProjectionRange& range = GR_Projection_Range();
    range.near_z = 1.0f;
    range.far_z = 32000.0f;
    range.orthographic = false;
    GR_Transform_Set(kTransformProjection, Matrix_BuildPerspective(1.0f, h / w, 1.0f, 32000.0f));
    GR_Transform_MarkDirty();
}

void Transform_Reset() { g_tf = TransformState{}; }
