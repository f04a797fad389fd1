// Changing the GUI space while its events run takes effect at once, so the
// rest of the GUI draw already uses the new matrices.
#include "draw/gui/gui_space.h"

#include "gfx/device/graphics_device.h"
#include "gfx/frame/window_map.h"

namespace {

GuiSpace g_gui;
AppSurfaceSettings g_app;
void (*g_update)() = nullptr;

// Outside the GUI events, or with no updater set, a setter only stores its values.
void update_now()
{
    if (g_gui.drawing_gui && g_update) g_update();
}

// Call this after any change to either switch, as the window mapping holds its own answer: enabled
// without auto_draw counts as not drawn.
void tell_window_map() { GR_AppSurface_SetDrawn(g_app.enabled && g_app.auto_draw); }

}  // namespace

GuiSpace& Gui_Space() { return g_gui; }
AppSurfaceSettings& AppSurface_Settings() { return g_app; }
void Gui_SetMatrixUpdater(void (*update)()) { g_update = update; }
bool Gui_HasMatrixUpdater() { return g_update != nullptr; }

void Gui_SetSize(int32_t width, int32_t height)
{
    g_gui.width = width;
    g_gui.height = height;
    g_gui.x_offset = g_gui.y_offset = kGuiOffsetUnset;
    g_gui.x_scale = g_gui.y_scale = 1.0f;
    g_gui.maximise = false;
    update_now();
}

void Gui_SetMaximise(int count, const float* values)
{
    // Defaults go in first because the caller may pass fewer than four values: with 2 and 3 alone,
    // the scales become 2 and 3 and the offsets stay unset. The width and height of -1 make the
    // getters answer with the back buffer's size.
    g_gui.x_offset = g_gui.y_offset = kGuiOffsetUnset;
    g_gui.maximise = true;
    g_gui.x_scale = g_gui.y_scale = 1.0f;
    g_gui.width = g_gui.height = -1;
    float* fields[4] = {&g_gui.x_scale, &g_gui.y_scale, &g_gui.x_offset, &g_gui.y_offset};
    for (int i = 0; i < count && i < 4; ++i) *fields[i] = values[i];
    update_now();
}

int32_t Gui_GetWidth() { return g_gui.width >= 0 ? g_gui.width : Display_GetBackBufferWidth(); }
int32_t Gui_GetHeight() { return g_gui.height >= 0 ? g_gui.height : Display_GetBackBufferHeight(); }

void AppSurface_Enable(bool on)
{
    // The size is remembered only if the surface was on, so switching it off twice keeps the first
    // remembered size.
    if (g_app.enabled) {
        g_app.previous_width = g_app.width;
        g_app.previous_height = g_app.height;
    }
    g_app.enabled = on;
    tell_window_map();
}

void AppSurface_SetAutoDraw(bool on)
{
    g_app.auto_draw = on;
    tell_window_map();
}

void Gui_ResetSettings()
{
    // The flag survives because a reset may come during the GUI events, and update_now needs it
    // for later changes.
    const bool drawing = g_gui.drawing_gui;
    g_gui = GuiSpace{};
    g_gui.drawing_gui = drawing;
}

void AppSurface_ResetSettings()
{
    g_app = AppSurfaceSettings{};
    tell_window_map();
}

void GuiSpace_Reset()
{
    g_gui = GuiSpace{};
    g_app = AppSurfaceSettings{};
    g_update = nullptr;
}
