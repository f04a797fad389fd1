// What instances need of sprites (frame count, size, origin, collision box,
// precise flag, kind), answered by the sprite table once it exists. Until a
// provider is installed no sprite exists; tests install fakes.
#pragma once

#include <cstdint>

constexpr int32_t SPRITE_KIND_SKELETON = 2;

struct SpriteInfo {
    int32_t frames = 0;
    int32_t width = 0, height = 0;
    int32_t xorigin = 0, yorigin = 0;
    // Collision box in sprite pixels, right and bottom inclusive.
    int32_t bbox_left = 0, bbox_top = 0, bbox_right = 0, bbox_bottom = 0;
    bool precise = false;
    int32_t kind = 0;
    // Second-generation image advance: type 1 frames per game frame, 0 per second.
    int32_t playback_speed_type = 1;
    float playback_speed = 1.0f;
};

// Fills `out` for an existing sprite; false when the index names none.
using SpriteLookup = bool (*)(int32_t index, SpriteInfo* out);
void SpriteSeam_SetLookup(SpriteLookup lookup);
SpriteLookup SpriteSeam_GetLookup();  // [for tests]

bool SpriteSeam_Exists(int32_t index);
// The sprite's information; false (and `out` untouched) when it does not exist.
bool SpriteSeam_Get(int32_t index, SpriteInfo* out);
