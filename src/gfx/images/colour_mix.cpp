// Channel mixing rounds half to even (nearbyint in the default rounding mode);
// the HSV steps are single precision as the script built-ins expect.
#include "gfx/images/colour_mix.h"

#include <cmath>

namespace {

// Each result is masked to 8 bits, not clamped, so the weights should stay within 0 to 1: 255 at
// weight 2 gives 510, which is stored as 254.
uint32_t mix_channels(uint32_t c1, uint32_t c2, double keep, double take)
{
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double a = double((c1 >> shift) & 0xFF);
        const double b = double((c2 >> shift) & 0xFF);
        const long v = std::lrint(a * keep + b * take);
        out |= (uint32_t(v) & 0xFF) << shift;
    }
    return out;
}

// Truncates, so callers add 0.5 first to round to the nearest byte.
int to_byte(float x)
{
    const int v = int(x);
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

}  // namespace

uint32_t Colour_Merge(uint32_t colour1, uint32_t colour2, float amount)
{
    const float keep = 1.0f - amount;
    return mix_channels(colour1, colour2, double(keep), double(amount));
}

uint32_t Colour_Mix(uint32_t colour1, uint32_t colour2, float fraction)
{
    return mix_channels(colour1, colour2, 1.0 - double(fraction), double(fraction));
}

void Colour_SetBytes(ColourTriple* triple, uint8_t a, uint8_t b, uint8_t c)
{
    triple->b[0] = a;
    triple->b[1] = b;
    triple->b[2] = c;
}

void Colour_SetRGBTriple(ColourTriple* triple, uint8_t red, uint8_t green, uint8_t blue)
{
    Colour_SetBytes(triple, blue, green, red);
}

// The first byte lands in bits 16-23, so a triple in blue, green, red order becomes a script
// colour: {0, 0, 255} gives 0x0000FF, red.
uint32_t Colour_FromTriple(const ColourTriple& t)
{
    return (uint32_t(t.b[0]) << 16) | (uint32_t(t.b[1]) << 8) | uint32_t(t.b[2]);
}

void Colour_RGBToHSV(ColourTriple* hsv, uint32_t colour)
{
    const float r = float(colour & 0xFF) / 255.0f;
    const float g = float((colour >> 8) & 0xFF) / 255.0f;
    const float b = float((colour >> 16) & 0xFF) / 255.0f;
    float max = r > g ? r : g;
    if (b > max) max = b;
    float min = r < g ? r : g;
    if (b < min) min = b;
    float hue = 0.0f, sat = 0.0f;
    // Black skips the division by max, and greys skip the division by d below; both keep hue 0.
    if (max != 0.0f) {
        const float d = max - min;
        sat = d / max;
        if (sat != 0.0f) {
            if (r == max) hue = (g - b) * 60.0f / d;
            else if (g == max) hue = (b - r) * 60.0f / d + 120.0f;
            else hue = (r - g) * 60.0f / d + 240.0f;
            // Red as the largest channel with more blue than green gives a negative angle:
            // 0xFF00FF yields -60, which becomes 300 and is stored as 213.
            if (hue < 0.0f) hue += 360.0f;
        }
    }
    Colour_SetBytes(hsv, uint8_t(to_byte(hue * 255.0f / 360.0f + 0.5f)), uint8_t(to_byte(sat * 255.0f + 0.5f)),
                    uint8_t(to_byte(max * 255.0f + 0.5f)));
}

// Splits the hue circle into six sectors of 60 degrees, with f the position inside one. Hue byte
// 85 is 120 degrees, so i = 2 and f = 0, and full saturation and value give pure green.
uint32_t Colour_HSVToRGB(const ColourTriple& hsv)
{
    const float s = float(hsv.b[1]) / 255.0f;
    const float v = float(hsv.b[2]) / 255.0f;
    float r = v, g = v, b = v;
    if (s != 0.0f) {
        float h = float(hsv.b[0]) * 360.0f / 255.0f;
        // Hue 255 means the full circle, which is red again. Left at 360 it would make i = 6 and
        // fall into the default case as magenta.
        if (h == 360.0f) h = 0.0f;
        h /= 60.0f;
        const int i = int(h);
        const float f = h - float(i);
        const float p = (1.0f - s) * v;
        const float q = (1.0f - f * s) * v;
        const float t = (1.0f - (1.0f - f) * s) * v;
        switch (i) {
        case 0: r = v; g = t; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        default: r = v; g = p; b = q; break;
        }
    }
    ColourTriple rgb;
    Colour_SetRGBTriple(&rgb, uint8_t(to_byte(r * 255.0f + 0.5f)), uint8_t(to_byte(g * 255.0f + 0.5f)),
                        uint8_t(to_byte(b * 255.0f + 0.5f)));
    return Colour_FromTriple(rgb);
}
