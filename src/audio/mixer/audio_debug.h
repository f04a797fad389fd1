// The two audio overlays drawn over the game picture: the mixer's playing
// sources with their buffer queues (overlay bit 16, audio_debug) and the
// chosen sync group's state (bit 32, audio_sync_group_debug). They draw
// through the debug font the overlay pass offers.
#pragma once

#include <cstdint>

struct AudioDebugFont {
    int (*text_width)(const char* text) = nullptr;
    int (*line_height)() = nullptr;
    void (*print_outlined)(float x, float y, uint32_t outline, uint32_t colour, const char* text) = nullptr;
    void (*draw_rect)(float x, float y, float width, float height, uint32_t colour) = nullptr;
};
void AudioDebug_SetFont(const AudioDebugFont& font);
const AudioDebugFont& AudioDebug_GetFont();  // [for tests]

// The source overlay. The sources are copied under the context's lock and
// drawn after it is released, so drawing never holds up the mixing thread.
void ALu_DrawDebug();
// The overlay pass's hook: bit 16 draws the source overlay, bit 32 the sync
// group overlay (COggAudio::DrawSyncDebug).
void AudioDebug_Draw(uint32_t bit);
