// Shared by the drawing modules: the palette every asset picks from, a
// seeded random source and a few painting helpers on top of Canvas.
#pragma once

#include <cstdint>
#include <string>

#include "canvas.h"

namespace pal {
constexpr Rgba kBloodDark{110, 10, 18, 255}, kBlood{164, 22, 30, 255}, kBloodLight{214, 58, 58, 255};
constexpr Rgba kGrassDark{40, 78, 38, 255}, kGrass{70, 118, 50, 255}, kGrassLight{122, 166, 72, 255};
constexpr Rgba kDarkGrassDark{26, 46, 30, 255}, kDarkGrass{44, 70, 42, 255}, kDarkGrassLight{70, 100, 58, 255};
constexpr Rgba kNightGrassDark{22, 32, 46, 255}, kNightGrass{36, 52, 66, 255}, kNightGrassLight{58, 80, 92, 255};
constexpr Rgba kSnow{236, 242, 250, 255}, kSnowShade{190, 204, 224, 255};
constexpr Rgba kRain{176, 196, 228, 170};
constexpr Rgba kSteel{196, 204, 214, 255}, kSteelDark{120, 128, 140, 255}, kGold{214, 170, 70, 255};
constexpr Rgba kWoodDark{64, 40, 26, 255}, kWood{110, 72, 44, 255}, kWoodLight{150, 104, 64, 255};
constexpr Rgba kStoneDark{70, 70, 80, 255}, kStone{112, 110, 118, 255}, kStoneLight{150, 148, 154, 255};
constexpr Rgba kEarthDark{52, 38, 28, 255}, kEarth{88, 64, 44, 255};
constexpr Rgba kCream{238, 226, 198, 255}, kInk{24, 22, 30, 255}, kNavy{30, 38, 84, 255};
constexpr Rgba kStraw{204, 170, 96, 255}, kStrawDark{150, 116, 58, 255};
constexpr Rgba kWater{58, 100, 150, 255}, kWaterLight{120, 170, 210, 255}, kFoam{220, 236, 248, 255};
}  // namespace pal

// Xorshift with a seed from a name: the same asset always gets the same picture.
struct ArtRandom {
    uint32_t state;
    explicit ArtRandom(const std::string& name, uint32_t salt = 0)
    {
        uint32_t h = 2166136261u ^ salt;
        for (unsigned char c : name) h = (h ^ c) * 16777619u;
        state = h ? h : 1u;
    }
    uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int Range(int lo, int hi) { return hi <= lo ? lo : lo + int(Next() % uint32_t(hi - lo + 1)); }  // inclusive
    float Unit() { return float(Next() & 0xFFFFFF) / float(0x1000000); }
};

inline Rgba Mix(Rgba a, Rgba b, float t)
{
    auto m = [t](uint8_t x, uint8_t y) { return uint8_t(float(x) + (float(y) - float(x)) * t + 0.5f); };
    return Rgba{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}
inline Rgba WithAlpha(Rgba c, int a) { return Rgba{c.r, c.g, c.b, uint8_t(a < 0 ? 0 : a > 255 ? 255 : a)}; }

// Rows from `top` to `bottom` colour, in a few flat bands as pixel art has.
inline void VerticalBands(Canvas& c, int y0, int y1, Rgba top, Rgba bottom, int bands)
{
    for (int y = y0; y < y1; ++y) {
        const float t = y1 - y0 > 1 ? float(y - y0) / float(y1 - y0 - 1) : 0.0f;
        const float q = bands > 1 ? float(int(t * float(bands) - 1e-4f < 0 ? 0 : t * float(bands) - 1e-4f)) / float(bands - 1) : t;
        c.FillRect(0, y, c.width, 1, Mix(top, bottom, bands > 1 ? q : t));
    }
}

// A blended soft disc: alpha falls off towards the edge.
inline void SoftDisc(Canvas& c, float cx, float cy, float r, Rgba col)
{
    for (int y = int(cy - r) - 1; y <= int(cy + r) + 1; ++y)
        for (int x = int(cx - r) - 1; x <= int(cx + r) + 1; ++x) {
            const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
            const float d = std::sqrt(dx * dx + dy * dy) / r;
            if (d < 1.0f) c.Blend(x, y, WithAlpha(col, int(float(col.a) * (1.0f - d * d))));
        }
}
