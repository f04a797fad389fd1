// The device transforms: the five kept matrices (view, projection, world and
// the world-view and world-view-projection products), the stack of 51 saved
// world matrices, the 3D-mode switch, the depth of 2D vertices, and the
// projection setters of the legacy 3D built-ins.
#pragma once

#include "gfx/pipeline/matrix.h"

enum TransformIndex : int {
    kTransformView = 0,
    kTransformProjection = 1,
    kTransformWorld = 2,
    kTransformWorldView = 3,
    kTransformWorldViewProjection = 4,
};

constexpr int kTransformStackSize = 51;

void GR_Transform_Get(int index, Matrix* out);
// index 0..2. The stored projection keeps the half-pixel offset while it is on.
void GR_Transform_Set(int index, const Matrix& matrix);
// The half-pixel offset of stored projections (on by default).
void GR_Transform_SetHalfPixelOffset(bool on);
bool GR_Transform_GetHalfPixelOffset();

bool GR_3D_SetMode(bool on);
bool GR_3D_GetMode();
void GR_Draw_SetDepth(float z);
float GR_Draw_GetDepth();

void GR_Transform_SetIdentity();
void GR_Transform_SetTranslation(float x, float y, float z);
void GR_Transform_SetScaling(float x, float y, float z);
void GR_Transform_SetRotationX(float angle);
void GR_Transform_SetRotationY(float angle);
void GR_Transform_SetRotationZ(float angle);
void GR_Transform_SetRotationAxis(float x, float y, float z, float angle);
void GR_Transform_AddTranslation(float x, float y, float z);
void GR_Transform_AddScaling(float x, float y, float z);
void GR_Transform_AddRotationX(float angle);
void GR_Transform_AddRotationY(float angle);
void GR_Transform_AddRotationZ(float angle);
void GR_Transform_AddRotationAxis(float x, float y, float z, float angle);

void GR_Transform_StackClear();
bool GR_Transform_StackEmpty();
bool GR_Transform_StackPush();
bool GR_Transform_StackPop();
bool GR_Transform_StackTop();
bool GR_Transform_StackDiscard();

void GR_Transform_Vertex(float* x, float* y, float* z);

void GR_3D_SetView(float from_x, float from_y, float from_z, float to_x, float to_y, float to_z, float up_x, float up_y,
                   float up_z);
void GR_3D_SetProjectionExt(float from_x, float from_y, float from_z, float to_x, float to_y, float to_z, float up_x,
                            float up_y, float up_z, float angle, float aspect, float near_z, float far_z);
void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle);

// Kept matrices zero, stack empty, 2D mode, depth 0, offset on (tests).
void Transform_Reset();
