/*
 * Counts the shown buttons, reserves one run of triangle vertices for them, and fills it with a
 * rectangle per button. Button corners are in GUI units and are scaled into the area that the
 * application surface covers in the window. The debug overlay's begin and end calls bracket the
 * drawing, so an early return has to come before the first of them.
 */
#include "draw/gui/virtual_buttons_draw.h"

#include "draw/gui/gui_space.h"
#include "gfx/pipeline/batch.h"
#include "gfx/frame/debug_overlay.h"
#include "gfx/device/gpu_state.h"
#include "gfx/device/graphics_device.h"
#include "gfx/pipeline/matrix.h"
#include "gfx/pipeline/transform.h"
#include "gfx/frame/window_map.h"
#include "input/virtual_buttons.h"

namespace {

constexpr int kTriangleList = 4;

// The window's client size; the back buffer stands in when there is no
// window (headless runs and tests).
void ClientSize(int* width, int* height)
{
    if (GR_Graphics().window != nullptr) {
        *width = GR_Window_GetWidth();
        *height = GR_Window_GetHeight();
    } else {
        *width = GR_Graphics().backbuffer_width;
        *height = GR_Graphics().backbuffer_height;
    }
}

}  // namespace

void IO_DrawVirtualButtons()
{
    const VirtualButtonTable& table = IO_VirtualButtons();
    int shown = 0;
    // Counted first because the allocation below must match exactly what the second loop writes:
    // six vertices per shown button. Both loops must test the same flag.
    for (int32_t i = 0; i < table.count; ++i)
        if (table.entries[i].flags & VIRTUAL_BUTTON_SHOWN) ++shown;
    if (shown == 0) return;

    int client_w = 0, client_h = 0;
    ClientSize(&client_w, &client_h);
    // An unset GUI size falls back to the client size here, not to the back buffer as in
    // Gui_GetWidth.
    const int gui_w = Gui_Space().width >= 0 ? Gui_Space().width : client_w;
    const int gui_h = Gui_Space().height >= 0 ? Gui_Space().height : client_h;
    DebugOverlay_BeginDraw();
    auto* v = static_cast<VertexColourTex*>(GR_Batch_AllocVertices(kTriangleList, nullptr, kLayoutColourTex, 6 * shown));
    int left = 0, top = 0, right = 0, bottom = 0;
    GR_AppSurface_GetPosition(&left, &top, &right, &bottom);
    // The borders are taken as equal on both sides. With a client width of 1280 and left at 160,
    // the span is 960; in a GUI 320 wide, x1 = 80 lands at 80 / 320 * 960 + 160 = 400.
    const float span_x = float(client_w - 2 * left), span_y = float(client_h - 2 * top);
    // A null allocation skips the loop but still reaches DebugOverlay_EndDraw.
    for (int32_t i = 0; i < table.count && v != nullptr; ++i) {
        const VirtualButton& b = table.entries[i];
        if ((b.flags & VIRTUAL_BUTTON_SHOWN) == 0) continue;
        const float sx = float(b.x1) / float(gui_w) * span_x + float(left);
        const float sy = float(b.y1) / float(gui_h) * span_y + float(top);
        const float ex = float(b.x2) / float(gui_w) * span_x + float(left);
        const float ey = float(b.y2) / float(gui_h) * span_y + float(top);
        // Two triangles that share the diagonal from (sx, sy) to (ex, ey).
        const float corners[6][2] = {{sx, sy}, {ex, sy}, {ex, ey}, {ex, ey}, {sx, ey}, {sx, sy}};
        for (const auto& c : corners) *v++ = VertexColourTex{c[0], c[1], 0.5f, 0xFFFFFFFFu, 0.0f, 0.0f};
    }
    DebugOverlay_EndDraw();
}
