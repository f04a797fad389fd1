/*
 * Holds the process's single GraphicsDevice record and the operations on its display table, window
 * and device. Enumeration fills the table from the OS layer, and mode choice and the manual-clear
 * check read only its first entry, so they do nothing useful until it has run. The Display_
 * setters just store a wish in the record; they don't touch a live device.
 */
#include "gfx/device/graphics_device.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/system/console.h"
#include "os/desktop/window.h"

namespace {

GraphicsDevice g_gd;

}  // namespace

GraphicsDevice& GR_Graphics() { return g_gd; }

void GraphicsDevice_Reset()
{
    // The device has to go before the record is overwritten, since the record holds the owning
    // pointer. The window pointer is merely forgotten, not closed.
    delete g_gd.device;
    g_gd = GraphicsDevice{};
}

void GR_D3D_EnumerateAdapters()
{
    // Cleared first, so enumerating again rebuilds the table instead of doubling it.
    g_gd.adapters.clear();
    const int count = OS_DisplayCount();
    for (int i = 0; i < count; ++i) {
        AdapterInfo a;
        a.ordinal = i;
        OSDisplayInfo info;
        if (OS_DisplayGetInfo(i, &info)) {
            a.device_name = info.name;
            a.desktop_x = info.x;
            a.desktop_y = info.y;
            a.desktop_width = info.width;
            a.desktop_height = info.height;
            a.bits_per_pixel = info.bits_per_pixel == 24 ? 32 : info.bits_per_pixel;
            a.refresh = info.refresh > 0 ? info.refresh : 60;
        }
        const int modes = OS_DisplayModeCount(i);
        for (int m = 0; m < modes; ++m) {
            int w, h, bits, refresh;
            if (!OS_DisplayGetMode(i, m, &w, &h, &bits, &refresh)) continue;
            // Done before the filter below, so 24-bit modes stay in the table as 32-bit ones while
            // 8-bit modes are dropped.
            if (bits == 24) bits = 32;
            if (bits != 16 && bits != 32) continue;
            // Stores m, the OS's own mode index, which can differ from the entry's place in the
            // vector once a mode has been skipped.
            a.modes.push_back({(int16_t)w, (int16_t)h, (uint8_t)bits, (uint8_t)refresh, (int16_t)m, i});
        }
        if (a.desktop_width < a.desktop_height) a.flags |= 1;
        g_gd.adapters.push_back(std::move(a));
    }
}

void GR_D3D_DetectManualClears()
{
    if (g_gd.vanilla || g_gd.adapters.empty()) return;
    std::string description = g_gd.adapters[0].description;
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(description.begin(), description.end(), description.begin(),
                   [](unsigned char c) { return (char)std::tolower(c); });
    if (description.find("intel") != std::string::npos) {
        g_gd.manual_clears = true;
        g_gd.batch_workaround = true;
        LogConsole->Output("Switching to manual clears\n");
    }
}

int GR_D3D_GetShaderLevel()
{
    const DeviceCaps& c = g_gd.caps;
    // Both stages must reach version 2: shaders 3 and 3 give 769, vertex 3 with pixel 1 gives 768.
    const bool two = c.vertex_shader_major >= 2 && c.pixel_shader_major >= 2;
    return c.vertex_shader_major * 256 + (two ? 1 : 0);
}

DisplayModeEntry GR_D3D_ChooseDisplayMode(int width, int height)
{
    // Mode -1 marks the answer as no mode at all, returned when there is no adapter or its list is
    // empty.
    DisplayModeEntry none{0, 0, 0, 0, -1, 0};
    if (g_gd.adapters.empty() || g_gd.adapters[0].modes.empty()) return none;
    const std::vector<DisplayModeEntry>& modes = g_gd.adapters[0].modes;
    const DisplayModeEntry* chosen = nullptr;
    long best_h = 999999999, best_w = 999999999;
    for (const DisplayModeEntry& m : modes) {
        if (m.height >= height && m.height - height < best_h) {
            chosen = &m;
            if (m.width >= width && m.width - width < best_w) {
                best_h = m.height - height;
                best_w = m.width - width;
            }
        }
    }
    if (chosen) return *chosen;
    // Reached only when no mode is as tall as asked. The score is the relative difference in area:
    // 1280x720 against 1920x1080 scores about 0.56, and the lowest wins.
    double best = 0;
    for (const DisplayModeEntry& m : modes) {
        const double score = std::fabs(1.0 - ((double)m.width * m.height) / ((double)width * height));
        if (!chosen || score < best) {
            chosen = &m;
            best = score;
        } else if (score == best) {
            // Modes of one size tie on score. A 32-bit mode then beats any other depth, and
            // between two 32-bit modes the refresh nearer 60 wins, the earlier one staying when
            // equally near.
            if (m.bits == 32 && chosen->bits != 32) chosen = &m;
            else if (m.bits == 32 && chosen->bits == 32 && std::abs(m.refresh - 60) < std::abs(chosen->refresh - 60))
                chosen = &m;
        }
    }
    return *chosen;
}

void GR_D3D_Release()
{
    delete g_gd.device;
    // Nulled so that a second release deletes nothing and GR_Device() reports no device. The
    // window and the display table stay.
    g_gd.device = nullptr;
    g_gd.saved_windowed_width = g_gd.saved_windowed_height = -1;
}

bool GR_Window_ShowIfHidden()
{
    // True comes back only from the call that actually shows the window.
    if (g_gd.window_shown || !g_gd.window) return false;
    OS_WindowShow(g_gd.window);
    const int pumps = (g_gd.info_flags & kInfoBorderless) ? 1 : 10;
    for (int i = 0; i < pumps; ++i) OS_WindowPumpEvents(g_gd.window);
    g_gd.window_shown = true;
    return true;
}

void Display_SetAntialias(int samples)
{
    // Other counts, such as 3, turn antialiasing off instead of being rounded.
    g_gd.wanted_multisample = (samples == 2 || samples == 4 || samples == 8 || samples == 16) ? samples : 0;
}

void Display_SetVSync(bool on) { g_gd.vsync = on; }
int Display_GetBackBufferWidth() { return g_gd.backbuffer_width; }
int Display_GetBackBufferHeight() { return g_gd.backbuffer_height; }
