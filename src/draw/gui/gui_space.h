// The GUI layer's space (a fixed size, or the window maximised with scales
// and offsets) and the application-surface switches the room draw reads.
// These are the only copies: the built-ins write them, the room draw reads
// them every frame.
#pragma once

#include <cstdint>

constexpr float kGuiOffsetUnset = 2147483648.0f;

struct GuiSpace {
    int32_t width = -1, height = -1;  // -1: the back-buffer size is used
    float x_offset = kGuiOffsetUnset, y_offset = kGuiOffsetUnset;
    float x_scale = 1.0f, y_scale = 1.0f;
    bool maximise = false;
    bool drawing_gui = false;  // set by the room draw while the GUI events run
};

struct AppSurfaceSettings {
    bool enabled = true;
    bool auto_draw = true;
    int32_t width = 0, height = 0;  // as the room draw last set it
    int32_t previous_width = 0, previous_height = 0;
    // A size asked for by surface_resize, which the room draw applies at the
    // start of its next frame (the surface is never resized mid-frame).
    int32_t resize_width = 0, resize_height = 0;
    bool resize_requested = false;
};

GuiSpace& Gui_Space();
AppSurfaceSettings& AppSurface_Settings();
// The room layer recomputes its GUI matrices through this (null: nothing).
void Gui_SetMatrixUpdater(void (*update)());
bool Gui_HasMatrixUpdater();  // [for tests]

void Gui_SetSize(int32_t width, int32_t height);
// Up to four values: x scale, y scale, x offset, y offset.
void Gui_SetMaximise(int count, const float* values);
int32_t Gui_GetWidth();
int32_t Gui_GetHeight();
// Both switches also tell the window mapping whether the surface is shown
// (its letterbox applies only then).
void AppSurface_Enable(bool on);
void AppSurface_SetAutoDraw(bool on);

// The GUI size, scales, offsets and maximise back to their start values
// (room-system start); the stage flag and the surface settings stay.
void Gui_ResetSettings();
// The application surface's switches and sizes back to theirs (the end of a game).
void AppSurface_ResetSettings();
// Everything, the matrix updater included (tests).
void GuiSpace_Reset();  // [for tests]
