// Text: the current font and alignment, the line splitter with its word
// wrap, the two measures behind string_width / string_height, and the four
// drawers behind the draw_text family. Texts are UTF-8; with first-generation
// data "#" is a line break and "\#" a plain "#". A maximum width below 0
// means no limit; a separation below 0 means the font's line height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CFontZK;

// The lines of one split text: each line starts at an index of `text` and
// ends at a 0 written into it.
struct TStringList {
    std::vector<uint16_t> text;
    std::vector<uint32_t> lines;
    int Count() const { return (int)lines.size(); }
    const uint16_t* Line(int i) const { return text.data() + lines[(size_t)i]; }
    void Clear();
};

void Text_SetFont(int index);
int Text_GetFont();  // [for tests]
void Text_SetHAlign(int value);
int Text_GetHAlign();  // [for tests]
void Text_SetVAlign(int value);
// The current font when it exists, else the built-in font.
CFontZK* Text_ActiveFont();

void Text_Split(const char* text, int max_width, TStringList& list);
int Text_Width(const char* text, int max_width);
int Text_Height(const char* text, int separation, int max_width);

void Text_Draw(float x, float y, const char* text, int separation, int max_width);
void Text_DrawTransformed(float x, float y, const char* text, int separation, int max_width, float xscale,
                          float yscale, float angle);
void Text_DrawColour(float x, float y, const char* text, int separation, int max_width, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha);
void Text_DrawTransformedColour(float x, float y, const char* text, int separation, int max_width, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha);

// At game end: no font, left/top alignment, draw colour black, draw alpha 1.
void Text_ResetState();
// At the end of the run: also deletes the built-in font.
void Text_Shutdown();
