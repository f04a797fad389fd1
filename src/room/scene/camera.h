// Cameras: a view and a projection matrix with a rectangle in room space,
// able to follow an instance. All cameras belong to one CCameraManager that
// numbers them from 0 without reuse, keeps them in id order and knows the
// camera being applied. Matrices are row-major for row vectors.
#pragma once

#include <cstdint>

#include "gfx/pipeline/matrix.h"

struct CInstance;
struct IBuffer;
struct RoomView;

struct CCamera {
    CCamera();

    void SetProjMat(const Matrix& m);
    void SetViewMat(const Matrix& m);
    Matrix GetViewProjMatrix() const { return view_projection; }
    Matrix GetInverseViewProjMatrix() const { return inverse_view_projection; }
    bool Is2D() const { return is_2d; }
    bool HasPerspective() const { return projection.at(2, 3) != 0.0f; }
    // Orthographic (2D) or perspective (3D) camera looking at (x, y).
    void LookAt2D(float x, float y);
    void LookAt3D(float x, float y);
    // Makes the camera the device's view and projection and sets the visible rectangle.
    void Apply();
    // Follows the target (or re-points a changed camera) once a frame; a
    // camera with an update script runs only that script.
    void Update();
    // Camera scripts, with event_object = the camera id (nothing for -1).
    void RunScript(int32_t script);
    void RunBeginScript() { RunScript(begin_script); }
    void RunEndScript() { RunScript(end_script); }
    // The saved-game record (room/saving/room_save.cpp); false when cut short.
    void Serialise(IBuffer* buffer) const;
    bool Deserialise(IBuffer* buffer);

    int32_t id = -1;
    Matrix projection, view, view_projection;
    Matrix inverse_projection, inverse_view, inverse_view_projection;
    float view_x = 0.0f, view_y = 0.0f, view_width = 0.0f, view_height = 0.0f;
    float speed_x = 0.0f, speed_y = 0.0f;
    float border_x = 0.0f, border_y = 0.0f;
    float angle = 0.0f;
    int32_t target = -1;
    int32_t begin_script = -1, end_script = -1, update_script = -1;
    bool is_2d = true;
    bool changed = false;

private:
    void Recompute();
};

struct CCameraManager {
    CCamera* CreateCamera();
    CCamera* CreateFromView(const RoomView& view);
    CCamera* CloneCamera(int32_t id);
    int32_t FindIndex(int32_t id);
    // After ids were set from outside (a saved game's): notes whether they
    // still ascend.
    void NoteIds();
    CCamera* GetCamera(int32_t id);
    void DestroyCamera(int32_t id);
    void SetActiveCamera(int32_t id);
    CCamera* GetActiveCamera() const { return active; }
    // Frees every camera and the placeholder; ids start again from 0.
    void Clear();
    // The instance camera scripts run as, from room start to room end.
    void CreatePlaceholder();
    void DeletePlaceholder();

    int32_t next_id = 0;
    CCamera* active = nullptr;
    CCamera** cameras = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t hint = 0;
    bool ascending = true;  // ids strictly ascend: a look-up halves the array
    // The collector's root source does not exist yet; once it does, this
    // instance must be one of its roots.
    CInstance* placeholder = nullptr;
    int32_t default_id = -1;  // the camera drawing without views
};

CCameraManager& Camera_Manager();
// At data-file load: the default camera, its id kept in the manager.
void Camera_CreateDefault();
CCamera* Camera_GetDefault();
// The room corners camera `id` shows (clip-space corners through its inverse
// view-projection, updated first when changed); false when it does not exist.
bool Camera_ViewCorners(int32_t id, double x[4], double y[4]);
