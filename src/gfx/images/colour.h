// Colour words: script colours (red in the low byte) to the device's ARGB
// words (alpha in bits 24-31, red in bits 16-23), and the small float helpers
// the matrix code shares.
#pragma once

#include <cstdint>

// Red and blue swapped; alpha byte = trunc(alpha x 255) clamped to 0..255.
uint32_t Colour_ToDeviceARGB(uint32_t colour, float alpha);
// Red and blue swapped, the alpha byte as given (not clamped) in bits 24-31.
uint32_t Colour_PackARGB(uint32_t colour, int alpha);
uint32_t Colour_SetAlphaByte(uint32_t word, int alpha);
// Clamped to 0..1, then trunc(x x 255).
int Colour_FloatToByte(float value);
// Exchanges bits 0-7 and 16-23, keeping the others.
uint32_t Colour_SwapRedBlue(uint32_t word);
