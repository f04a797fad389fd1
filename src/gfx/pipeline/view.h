// The view of what is drawn: the viewport, the projection of a view area,
// the visible rectangle with its bounds under the world transform, and the
// projection's depth range.
#pragma once

#include <cstdint>

#include "gfx/device/device.h"

struct ProjectionRange {
    float near_z = 1.0f;
    float far_z = 32000.0f;
    bool orthographic = true;
};

struct VisibleRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

void GR_Viewport_Set(int x, int y, int width, int height);
const DeviceViewport& GR_Viewport_Get();
void GR_View_SetProjection(float x, float y, float width, float height, float angle);
// The view area of the last GR_View_SetProjection.
void GR_View_GetArea(float* x, float* y, float* width, float* height, float* angle);
void GR_SetVisibleRect(float x, float y, float width, float height, float angle);
// The visible rectangle given by its edges, as they are.
void GR_SetVisibleRectEdges(const VisibleRect& rect);
const VisibleRect& GR_GetVisibleRect();
void GR_Transform_MarkDirty();
void GR_UpdateVisibleBounds();
const VisibleRect& GR_GetVisibleBounds();
ProjectionRange& GR_Projection_Range();

// View state back to start-up values (does not touch the device).
void View_Reset();
