/*
 * Answers questions about the primary display, display 0, and the mouse, and reports messages to
 * the user. Sizes, rates and modes are asked of the OS layer on each call, so nothing here goes
 * stale. The only state kept is the message handler and the switch that permits moving the cursor.
 * Requests to change the display mode all end in Display_SetAll, which refuses them.
 */
#include "gfx/display.h"

#include <cstdio>

#include "gfx/graphics_device.h"
#include "os/window.h"

namespace {

DisplayMessageHandler g_handler = nullptr;
bool g_cursor_move_allowed = true;

bool primary(OSDisplayInfo* info) { return OS_DisplayGetInfo(0, info); }

// An argument of zero or less matches anything: 1920, 1080, 0, 32 accepts that size at any
// refresh. Modes of 24 bits count as 32.
bool mode_exists(int width, int height, int frequency, int bits)
{
    const int count = OS_DisplayModeCount(0);
    for (int i = 0; i < count; ++i) {
        int w, h, b, r;
        if (!OS_DisplayGetMode(0, i, &w, &h, &b, &r)) continue;
        if (b == 24) b = 32;
        if ((width <= 0 || w == width) && (height <= 0 || h == height) && (frequency <= 0 || r == frequency) &&
            (bits <= 0 || b == bits))
            return true;
    }
    return false;
}

}  // namespace

void Display_SetMessageHandler(DisplayMessageHandler handler) { g_handler = handler; }
DisplayMessageHandler Display_GetMessageHandler() { return g_handler; }

void Display_MessageBox(const char* text)
{
    // Display_InfoBox skips this step and stays fullscreen. The handler tells the two apart by its
    // second argument, false here and true there.
    GR_D3D_LeaveFullscreen();
    std::fprintf(stderr, "%s\n", text ? text : "");
    if (g_handler) g_handler(text ? text : "", false);
}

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

int Display_GetFrequency()
{
    OSDisplayInfo info;
    // An unknown refresh gives -1, whereas an unknown width or height gives 0.
    return primary(&info) && info.refresh > 0 ? info.refresh : -1;
}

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

bool Display_SetAll(int, int, int, int) { return false; }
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
    // The switch blocks only this move; reading the position still works.
    if (g_cursor_move_allowed) OS_MouseWarpGlobal(x, y);
}

void Display_SetCursorMoveAllowed(bool allowed) { g_cursor_move_allowed = allowed; }

int32_t Display_GetVideoMemory(int adapter, int64_t* bytes)
{
    // Zeroed before any check, so every failure leaves 0 in it. The caller may pass null to get
    // just the status.
    if (bytes) *bytes = 0;
    const GfxDevice* device = GR_Device();
    if (adapter != 0 || !device) return kDisplayFail;
    const int64_t memory = device->Caps().video_memory;
    // A device that reports 0 doesn't know its memory, so that counts as failure too.
    if (memory <= 0) return kDisplayFail;
    if (bytes) *bytes = memory;
    return 0;
}
