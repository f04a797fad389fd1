/*
 * Answers questions about the primary display, which is index 0 throughout, and passes on
 * messages, mode changes and cursor moves. Testing a mode and setting one share a single search
 * through the listed modes, and the setters for one property go through Display_SetAll with zeros
 * for the rest. The message handler and the cursor permission are file-wide state that holds until
 * set again.
 */
#include "gfx/frame/display.h"

#include <cstdio>

#include "core/system/console.h"
#include "gfx/device/graphics_device.h"
#include "gfx/frame/device_setup.h"
#include "os/desktop/window.h"

namespace {

// While this is null, messages go to standard error only.
DisplayMessageHandler g_handler = nullptr;
bool g_cursor_move_allowed = true;

bool primary(OSDisplayInfo* info) { return OS_DisplayGetInfo(0, info); }

bool g_windowed_refusal_logged = false;

// The first listed mode matching every value above 0 (24 bits count as 32).
bool find_mode(int width, int height, int frequency, int bits, int* out_w, int* out_h, int* out_refresh)
{
    const int count = OS_DisplayModeCount(0);
    for (int i = 0; i < count; ++i) {
        int w, h, b, r;
        // A mode that can't be read is passed over, and the search goes on.
        if (!OS_DisplayGetMode(0, i, &w, &h, &b, &r)) continue;
        if (b == 24) b = 32;
        // Asking for 1280, 720, 0, 32 takes the first 1280x720 mode of 32 bits at whatever refresh
        // rate it has.
        if ((width <= 0 || w == width) && (height <= 0 || h == height) && (frequency <= 0 || r == frequency) &&
            (bits <= 0 || b == bits)) {
            if (out_w) *out_w = w;
            if (out_h) *out_h = h;
            if (out_refresh) *out_refresh = r;
            return true;
        }
    }
    return false;
}

bool mode_exists(int width, int height, int frequency, int bits)
{
    return find_mode(width, height, frequency, bits, nullptr, nullptr, nullptr);
}

}  // namespace

void Display_SetMessageHandler(DisplayMessageHandler handler) { g_handler = handler; }
DisplayMessageHandler Display_GetMessageHandler() { return g_handler; }

void Display_MessageBox(const char* text)
{
    GR_D3D_LeaveFullscreen();
    std::fprintf(stderr, "%s\n", text ? text : "");
    if (g_handler) g_handler(text ? text : "", false);
}

// Unlike Display_MessageBox this leaves the device and fullscreen alone, so GR_D3D_CreateDevice
// can report a failure through it before a device exists.
void Display_InfoBox(const char* text)
{
    std::fprintf(stderr, "%s\n", text ? text : "");
    if (g_handler) g_handler(text ? text : "", true);
}

int Display_GetWidth()
{
    OSDisplayInfo info;
    return primary(&info) ? info.width : 0;
}

int Display_GetHeight()
{
    OSDisplayInfo info;
    return primary(&info) ? info.height : 0;
}

// An unknown rate answers -1, whereas an unknown width or height answers 0.
int Display_GetFrequency()
{
    OSDisplayInfo info;
    return primary(&info) && info.refresh > 0 ? info.refresh : -1;
}

// GR_D3D_Init accepts only 16 or 32 here, so a 24-bit desktop left as 24, like an unknown depth,
// would stop the start-up.
int Display_GetColourDepth()
{
    OSDisplayInfo info;
    if (!primary(&info) || info.bits_per_pixel <= 0) return -1;
    // An X server's 24-bit visual stores 32 bits a pixel.
    return info.bits_per_pixel == 24 ? 32 : info.bits_per_pixel;
}

bool Display_TestAll(int width, int height, int frequency, int bits)
{
    return mode_exists(width, height, frequency, bits);
}

bool Display_SetAll(int width, int height, int frequency, int bits)
{
    GraphicsDevice& gd = GR_Graphics();
    if (gd.window == nullptr || !gd.fullscreen) {
        // The desktop's mode is never changed for a window.
        if (!g_windowed_refusal_logged)
            ErrorConsole->Output("The display mode is only changed for a fullscreen game; the request is refused\n");
        g_windowed_refusal_logged = true;
        return false;
    }
    // A value not given keeps the display's current one.
    OSDisplayInfo info;
    // One missing side replaces both, so the pair always comes from one source: 1280x0 on a
    // 1920x1080 display becomes 1920x1080. If the display can't be read, a missing side matches
    // any mode in the search.
    if ((width <= 0 || height <= 0) && primary(&info)) {
        width = info.width;
        height = info.height;
    }
    int w = 0, h = 0, refresh = 0;
    if (!find_mode(width, height, frequency, bits, &w, &h, &refresh)) return false;
    // The found rate is passed on only when a rate was asked for; otherwise it would merely be
    // that of the first mode to match.
    return OS_WindowSetDisplayMode(gd.window, w, h, frequency > 0 ? refresh : 0);
}
bool Display_SetSize(int width, int height) { return Display_SetAll(width, height, 0, 0); }
bool Display_SetFrequency(int frequency) { return Display_SetAll(0, 0, frequency, 0); }
bool Display_SetColourDepth(int bits) { return Display_SetAll(0, 0, 0, bits); }

int Display_MouseGetX()
{
    int x = 0;
    OS_MouseGetGlobal(&x, nullptr);
    return x;
}

int Display_MouseGetY()
{
    int y = 0;
    OS_MouseGetGlobal(nullptr, &y);
    return y;
}

void Display_MouseSet(int x, int y)
{
    // A refused move is dropped, not kept for later.
    if (g_cursor_move_allowed) OS_MouseWarpGlobal(x, y);
}

void Display_SetCursorMoveAllowed(bool allowed) { g_cursor_move_allowed = allowed; }

int32_t Display_GetVideoMemory(int adapter, int64_t* bytes)
{
    // Cleared first, so a caller that ignores the result code reads 0 after a failure.
    if (bytes) *bytes = 0;
    const GfxDevice* device = GR_Device();
    if (adapter != 0 || !device) return kDisplayFail;
    const int64_t memory = device->Caps().video_memory;
    if (memory <= 0) return kDisplayFail;
    if (bytes) *bytes = memory;
    return 0;
}
