/*
 * Converts script colours to device words by exchanging red and blue, then replaces the alpha byte
 * from a float or an integer.
 */
#include "gfx/images/colour.h"

#include <cmath>

uint32_t Colour_SwapRedBlue(uint32_t word)
{
    return (word & 0xFF00FF00u) | ((word & 0xFFu) << 16) | ((word >> 16) & 0xFFu);
}

uint32_t Colour_ToDeviceARGB(uint32_t colour, float alpha)
{
    const float scaled = alpha * 255.0f;
    const int a = scaled >= 255.0f ? 255 : scaled > 0.0f ? (int)scaled : 0;
    return (Colour_SwapRedBlue(colour) & 0x00FFFFFFu) | ((uint32_t)a << 24);
}

uint32_t Colour_PackARGB(uint32_t colour, int alpha)
{
    return (Colour_SwapRedBlue(colour) & 0x00FFFFFFu) | ((uint32_t)alpha << 24);
}

uint32_t Colour_SetAlphaByte(uint32_t word, int alpha) { return (word & 0x00FFFFFFu) | ((uint32_t)alpha << 24); }

int Colour_FloatToByte(float value)
{
    // Written as a negated test so that NaN, which fails every ordered comparison, also becomes 0.
    if (!(value > 0.0f)) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    return (int)(value * 255.0f);
}
