// The debug overlay's drawing, at the end of every scene: timing bars of the
// frame's stages, a frame-rate line with the frame's texture changes and
// draw calls, and an information panel with a small menu, all in the
// runner's built-in bitmap font; plus the pointer gestures that open the
// panel. The bookkeeping it draws is core/debug_timings.h. The print calls
// serve the other debug displays too.
#pragma once

#include <cstdint>

// Overlay flag bits.
enum : uint32_t {
    kOverlayPanel = 1,
    kOverlayTimings = 2,
    kOverlayMenu = 8,
    kOverlayAudio = 16,
    kOverlayAudioSync = 32,
};

// What the overlay needs from the layers above; null entries answer nothing.
struct DebugOverlayHooks {
    uint32_t (*get_flags)() = nullptr;
    void (*set_flags)(uint32_t flags) = nullptr;
    // The pointer in room (or first view port) units; true when mouse
    // button 1 was released in the last step.
    bool (*pointer)(float* x, float* y) = nullptr;
    // The game's name and version; false when the data file has no game entry.
    bool (*game_info)(const char** name, int* major, int* minor) = nullptr;
    // Whether any object record of the data file carried its marker bit.
    bool (*object_marker)() = nullptr;
    // The audio debug display of flag bit 16 or 32.
    void (*audio_display)(uint32_t bit) = nullptr;
};
DebugOverlayHooks& DebugOverlay_Hooks();

// The glyph boxes {x, y, width, height} of codes first..last on the 256 x 128
// font image (the runner's image 15, made into a texture on first use).
void DebugOverlay_Init(const uint8_t (*boxes)[4], int first, int last);
// Scene begin: a new frame of timings and the frame's counters from 0.
void DebugOverlay_SceneBegin();
// Scene end: closes the frame's timings, handles the pointer and draws what
// the flags ask for.
void DebugOverlay_Draw();

void DebugOverlay_BeginDraw();
void DebugOverlay_EndDraw();
// Draws up to count characters (count < 0: all); answers the advance.
float DebugOverlay_Print(float x, float y, float scale_x, float scale_y, uint32_t colour, const char* text,
                         int count);
float DebugOverlay_Printf(float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
float DebugOverlay_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
float DebugOverlay_PrintCentred(float y, int width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int DebugOverlay_TextWidth(const char* text, int count);
void DebugOverlay_DrawRect(float x, float y, float w, float h, uint32_t colour);
// The height of a text line (glyph 64's height plus 2).
int DebugOverlay_LineHeight();

// Writes the run's minimum, maximum and average frame rates to the error console.
void Display_LogFPSSummary();

// The texture table was emptied: the font texture is made again on next use.
void DebugOverlay_ForgetFont();
// Hooks, font and gesture progress back to their start values.
void DebugOverlay_Reset();
