// The GUI layer's space (a fixed size, or the window maximised with scales
// and offsets) and the application-surface switches the room draw reads.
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
    int32_t width = 0, height = 0;
    int32_t previous_width = 0, previous_height = 0;
};

GuiSpace& Gui_Space();
AppSurfaceSettings& AppSurface_Settings();
// The room layer recomputes its GUI matrices through this (null: nothing).
void Gui_SetMatrixUpdater(void (*update)());
bool Gui_HasMatrixUpdater();

void Gui_SetSize(int32_t width, int32_t height);
// Up to four values: x scale, y scale, x offset, y offset.
void Gui_SetMaximise(int count, const float* values);
int32_t Gui_GetWidth();
int32_t Gui_GetHeight();
void AppSurface_Enable(bool on);

void GuiSpace_Reset();
