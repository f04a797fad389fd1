// Drawing for the game's native code: thin calls to the runner's drawing
// routines (draw state, shapes, texts, sprites, surfaces). While a recorder
// is set each call is also appended to it with its arguments, so a test can
// check what a draw event drew without reading pixels; the drawing itself
// happens either way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CInstance;

enum class DrawOp {
    Colour,            // colour
    Alpha,             // alpha
    Font,              // font
    HAlign,            // align
    BlendMode,         // mode
    AlphaBlend,        // on
    Rectangle,         // x1, y1, x2, y2, outline
    Text,              // x, y; text
    TextOutlined,      // x, y, colour, outline colour; text
    Sprite,            // sprite, frame, x, y
    SpriteExt,         // sprite, frame, x, y, xscale, yscale, angle, colour, alpha
    ClearAlpha,        // colour, alpha
    SurfaceTarget,     // surface
    SurfaceReset,      // -
    Surface,           // surface, x, y
    SurfaceStretched,  // surface, x, y, width, height
    SurfacePartExt,    // surface, left, top, width, height, x, y, xscale, yscale, colour, alpha
};

struct DrawCall {
    DrawOp op;
    std::vector<double> args;  // single-precision arguments as the runner got them
    std::string text;
};

// Starts recording into `calls` (null stops).
void GameDraw_SetRecorder(std::vector<DrawCall>* calls);

void GameDraw_SetColour(uint32_t colour);
uint32_t GameDraw_GetColour();
void GameDraw_SetAlpha(float alpha);
void GameDraw_SetFont(int32_t font);
void GameDraw_SetHAlign(int32_t align);
void GameDraw_SetBlendMode(int32_t mode);
void GameDraw_EnableAlphaBlend(bool on);
void GameDraw_Rectangle(float x1, float y1, float x2, float y2, bool outline);

void GameDraw_Text(float x, float y, const char* text);
// The game's draw_text_outlined script, called through the code table.
void GameDraw_TextOutlined(CInstance* self, float x, float y, const char* text, uint32_t colour, uint32_t outline);

// A negative frame takes the instance's image_index.
void GameDraw_Sprite(CInstance* self, int32_t sprite, int32_t frame, float x, float y);
void GameDraw_SpriteExt(CInstance* self, int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha);

void GameDraw_ClearAlpha(uint32_t colour, float alpha);
bool GameDraw_SurfaceSetTarget(int32_t surface);
bool GameDraw_SurfaceResetTarget();
// A surface that does not exist is reported as the built-ins report it and
// not drawn.
void GameDraw_Surface(int32_t surface, float x, float y);
void GameDraw_SurfaceStretched(int32_t surface, float x, float y, float width, float height);
void GameDraw_SurfacePartExt(int32_t surface, float left, float top, float width, float height, float x, float y,
                             float xscale, float yscale, uint32_t colour, float alpha);
