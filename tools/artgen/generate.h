// Walks a manifest and writes every asset the generator draws: sprite
// strips, backgrounds, sounds, font pages and (when asked) contact sheets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "art.h"

struct ArtgenOptions {
    std::string manifest;
    std::string out_dir;
    std::string font_dir = "/usr/share/fonts/truetype/dejavu";
    std::string sheets_dir;  // empty: no contact sheets
    int threads = 0;         // 0: the machine's cores
};

struct ArtgenStats {
    int32_t written = 0, unchanged = 0;
    int32_t sprites = 0, backgrounds = 0, sounds = 0, fonts = 0, sheets = 0;
    int32_t fallbacks = 0;  // assets no module drew
};

// False with a message naming the asset on bad input or a failed write.
bool Artgen_Run(const ArtgenOptions& options, ArtgenStats& stats, std::string& error);

// One sprite's strip: frame_count frames of width x height side by side,
// drawn by the fighter module, else the effect module, else a flat shape.
// `module` receives "fighter", "effect" or "fallback".
Canvas Artgen_DrawStrip(const SpriteJob& job, std::string* module = nullptr);
// A background of the given size: the scenery module, else a flat picture.
Canvas Artgen_DrawBackground(const std::string& name, int width, int height, bool* fallback = nullptr);
// Exactly round(seconds * kArtSampleRate) samples: the sound module, else a tone.
std::vector<int16_t> Artgen_SynthSound(const std::string& name, double seconds, bool* fallback = nullptr);
