// Colour arithmetic on script colours (red in the low byte): mixing two
// colours and converting to and from hue, saturation and value bytes.
#pragma once

#include <cstdint>

struct ColourTriple {
    uint8_t b[3];
};

// Per channel round-to-nearest(c1 x (1 - amount) + c2 x amount), 1 - amount
// rounded to a float first; top byte 0.
uint32_t Colour_Merge(uint32_t colour1, uint32_t colour2, float amount);
// The same mix with 1 - fraction kept in double precision.
uint32_t Colour_Mix(uint32_t colour1, uint32_t colour2, float fraction);

void Colour_SetBytes(ColourTriple* triple, uint8_t a, uint8_t b, uint8_t c);
// An RGB triple holds blue, green, red.
void Colour_SetRGBTriple(ColourTriple* triple, uint8_t red, uint8_t green, uint8_t blue);
uint32_t Colour_FromTriple(const ColourTriple& triple);
// HSV triple: hue, saturation, value, each 0..255 (hue 255 stands for 360 degrees).
void Colour_RGBToHSV(ColourTriple* hsv, uint32_t colour);
uint32_t Colour_HSVToRGB(const ColourTriple& hsv);
