// The stand-in art generator: what each drawing module offers the program
// that walks the manifest. A module answers false for an asset it does not
// draw; the program then falls back to the next module and finally to a
// flat shape of the asset's exact size.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "canvas.h"

// One sprite of the manifest, as the generators see it.
struct SpriteJob {
    std::string name;
    int32_t index = -1;
    int32_t width = 1, height = 1, frame_count = 1;
    int32_t origin_x = 0, origin_y = 0;
    std::array<int32_t, 4> bbox{0, 0, 0, 0};  // left, top, right, bottom (inclusive)
    int32_t bbox_mode = 0;
    bool precise = false;
};

// Fighter poses, costume families, strokes and body parts (fighter.cpp).
bool Art_DrawFighterFrame(const SpriteJob& job, int32_t frame, Canvas& canvas);
// Every other sprite: effects, weather, scenery props, menu and pause art (effects.cpp).
bool Art_DrawEffectFrame(const SpriteJob& job, int32_t frame, Canvas& canvas);
// Stage backgrounds, overlays and foregrounds (scenery.cpp).
bool Art_DrawBackground(const std::string& name, Canvas& canvas);
// Mono 16-bit samples at kArtSampleRate for a sound of the given length (sounds.cpp).
constexpr int32_t kArtSampleRate = 44100;
bool Art_SynthSound(const std::string& name, double seconds, std::vector<int16_t>& samples);
